#pragma once

#include <functional>
#include <optional>
#include <vector>

/** The matrix buttons held down towards the sequencer, and the button events that holding and
    letting go of them sends: the button held with the mouse, the Shift button held with the
    space bar, and the buttons latched with Ctrl + click, which stay held until they are
    clicked again, Esc, a layout that hides them or the quit.

    Without latches the mouse and the space bar send what they always did: a press where the
    mouse goes down, the press moving from button to button in a drag, the release where it
    comes up; one press and one release per space bar press. The two are independent hands: a
    click on Shift while the space bar holds it sends a second press and release. A latched
    button is held: a click on it releases it (one release, no press), a drag passes over it
    without sending anything, and the space bar sends nothing while Shift is latched. A hold
    that becomes a latch (a Ctrl + click that comes up where it went down, a Ctrl + click on
    Shift held with the space bar) sends nothing more.

    A plain class, driven by the matrix component on the message thread. */
class HeldButtons
{
public:
    /** A matrix button: its cell (column x 0-17, row y 0-16) and the channel and key of its
        events. */
    struct Button
    {
        int x, y, channel, key;
    };

    /** Receives every button event: velocity 127 for a press, 0 for a release. */
    explicit HeldButtons(std::function<void(int channel, int key, int velocity)> send);

    /** The mouse went down on a button; with latch (Ctrl held) a click that comes up on the
        same button keeps it held. */
    void mouseDown(const Button& button, bool latch);
    /** The mouse moved with its button down, onto a button or, with none, off every button. */
    void mouseDrag(const std::optional<Button>& button);
    /** The mouse came up, on a button or off every button (which changes nothing). */
    void mouseUp(bool onAButton);

    /** The space bar went down or up (its auto-repeat already filtered out). */
    void spaceBar(bool down);

    /** Esc: releases every latched button, in the order they were pressed. */
    void releaseLatched();
    /** After a layout change: releases, in press order, every held button in a cell for which
        isHidden(x, y) is true. */
    void releaseHidden(const std::function<bool(int x, int y)>& isHidden);
    /** The quit: releases everything held, in press order. */
    void releaseAll();

    /** True while the button in cell (x, y) is held by the mouse, the space bar or a latch. */
    bool isHeld(int x, int y) const;

private:
    enum class Holder
    {
        mouse,
        spaceBar,
        latch
    };

    struct Hold
    {
        Button button;
        Holder holder;
    };

    using Holds = std::vector<Hold>;

    Holds::iterator find(Holder holder);
    Holds::iterator findLatch(int x, int y);
    void press(const Button& button, Holder holder);
    /** Sends the release and forgets the hold; returns the hold after it. */
    Holds::iterator release(Holds::iterator hold);
    void releaseMouseButton();
    void releaseWhere(const std::function<bool(const Hold&)>& shouldRelease);

    std::function<void(int, int, int)> send;
    Holds holds; // in press order; at most one held by the mouse and one by the space bar

    bool latchOnMouseUp = false;
    // The mouse went down on a latched button and released it: the rest of that gesture sends
    // nothing.
    bool gestureSpent = false;
};
