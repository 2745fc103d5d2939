#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Keeps the paint buffer of every window it watches for as long as the window is on the
    desktop, so that no paint can close an open pop-up menu or list.

    JUCE 7.0.5 on Linux frees a window's paint buffer once the window has gone 3 s without a
    paint; the paint that creates the buffer again also sets the window's bounds anew, the window
    manager answers that with a ConfigureNotify, and JUCE takes a ConfigureNotify on a window with
    a native title bar for a drag of that title bar and dismisses every pop-up menu and list (the
    panel menu, a combo box's list) that is open. So the first thing painted after a pause (the
    lamp's blink at a keep-alive, an LED) closed the menu the user was reading.

    The buffer is marked as used at every display frame of the window, on the tick that JUCE runs
    for the window anyway: that paints only what is due then in any case, and wakes nothing.

    Message thread. */
class PaintBufferKeeper
{
public:
    PaintBufferKeeper();
    ~PaintBufferKeeper();

    /** Keeps the buffer of the window that holds component (the component itself, or the window
        it is inside), through every native window that it gets, until either is deleted. */
    void watch(juce::Component& component);

private:
    struct Watch;
    std::vector<std::unique_ptr<Watch>> watches;

    JUCE_DECLARE_NON_COPYABLE(PaintBufferKeeper)
};
