#pragma once

/** JUCE reads X events when its connection's socket becomes readable; an event that Xlib took
    into its queue during another call (a round trip while painting) waits there until the next
    event arrives. On a desktop one always comes soon; on a test's bare X server it may never
    come. Window tests therefore change a dummy property of their window while they wait, as a
    window manager's traffic would.

    Sends that change to the window with this X id, from a connection of its own. */
void nudgeXWindow(unsigned long windowId);
