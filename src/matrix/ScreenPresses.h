#pragma once

#include "engine/HeldButtons.h"

#include <optional>

/** What the screen's mouse and keys hold of the matrix (PressSource mouse, keyboard, spaceBar
    and latch): the button held with the mouse, the one held with Enter on the keyboard
    cursor, the Shift button held with the space bar, and the buttons latched with Ctrl + click
    or Ctrl + Enter, which stay held until they are clicked again, Esc, a layout that hides
    them or the quit.

    Without latches the mouse and the space bar send what they always did: a press where the
    mouse goes down, the press moving from button to button in a drag, the release where it
    comes up; one press and one release per space bar press. The two are independent hands: a
    click on Shift while the space bar holds it sends a second press and release. A latched
    button is held: a click on it releases it (one release, no press), a drag passes over it
    without sending anything, and the space bar sends nothing while Shift is latched. A hold
    that becomes a latch (a Ctrl + click that comes up where it went down, a Ctrl + click on
    Shift held with the space bar) sends nothing more. Enter is one more hand that holds the
    button it went down on, wherever the cursor goes, until it comes up, with the latches'
    rules of a click.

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

    /** Enter went down on the keyboard cursor's button (its auto-repeat already filtered out);
        with latch (Ctrl held) the button is latched at once, as a Ctrl + click that comes up
        on it is. */
    void enterDown(Cell cell, bool latch);
    /** Enter came up: the button it holds is released. */
    void enterUp();

    /** The space bar went down or up (its auto-repeat already filtered out). */
    void spaceBar(bool down);

    /** Esc: releases every latched button, in the order they were pressed. */
    void releaseLatched();

private:
    /** A press on a latched button releases it; with latch, one on Shift held with the space
        bar hands it to the latch. True when it did either: the press sends nothing more. */
    bool releaseOrLatchHeld(Cell cell, bool latch);

    HeldButtons& held;
    bool latchOnMouseUp = false;
    // The mouse went down on a latched button and released it: the rest of that gesture sends
    // nothing.
    bool gestureSpent = false;
};
