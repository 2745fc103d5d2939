#pragma once

#include "engine/HeldButtons.h"

#include <optional>

/** What the screen's mouse and space bar hold of the matrix (PressSource mouse, spaceBar and
    latch): the button held with the mouse, the Shift button held with the space bar, and the
    buttons latched with Ctrl + click, which stay held until they are clicked again, Esc, a
    layout that hides them or the quit.

    Without latches the mouse and the space bar send what they always did: a press where the
    mouse goes down, the press moving from button to button in a drag, the release where it
    comes up; one press and one release per space bar press. The two are independent hands: a
    click on Shift while the space bar holds it sends a second press and release. A latched
    button is held: a click on it releases it (one release, no press), a drag passes over it
    without sending anything, and the space bar sends nothing while Shift is latched. A hold
    that becomes a latch (a Ctrl + click that comes up where it went down, a Ctrl + click on
    Shift held with the space bar) sends nothing more.

    A plain class, driven by the matrix view on the message thread. */
class ScreenPresses
{
public:
    using Cell = HeldButtons::Cell;

    /** held must outlive this. */
    explicit ScreenPresses(HeldButtons& held);

    /** The mouse went down on a button; with latch (Ctrl held) a click that comes up on the
        same button keeps it held. */
    void mouseDown(Cell cell, bool latch);
    /** The mouse moved with its button down, onto a button or, with none, off every button. */
    void mouseDrag(const std::optional<Cell>& cell);
    /** The mouse came up, on a button or off every button (which changes nothing). */
    void mouseUp(bool onAButton);

    /** The space bar went down or up (its auto-repeat already filtered out). */
    void spaceBar(bool down);

    /** Esc: releases every latched button, in the order they were pressed. */
    void releaseLatched();

private:
    HeldButtons& held;
    bool latchOnMouseUp = false;
    // The mouse went down on a latched button and released it: the rest of that gesture sends
    // nothing.
    bool gestureSpent = false;
};
