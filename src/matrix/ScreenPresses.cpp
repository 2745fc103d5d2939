#include "matrix/ScreenPresses.h"

namespace
{
constexpr PressSource mouse = PressSource::mouse();
constexpr PressSource keyboard = PressSource::keyboard();
constexpr PressSource spaceBarSource = PressSource::spaceBar();
constexpr PressSource latchSource = PressSource::latch();
constexpr MatrixProtocol::Cell shiftButton{ 16, 16 };
} // namespace

ScreenPresses::ScreenPresses(HeldButtons& heldButtons)
    : held(heldButtons)
{
}

bool ScreenPresses::releaseOrLatchHeld(Cell cell, bool latch)
{
    if (held.release(latchSource, cell))
        return true;

    // Shift held with the space bar is latched as it is, pressed once: it stays held when the
    // space bar comes up.
    if (latch && held.isHeldBy(spaceBarSource, cell))
    {
        held.handOver(spaceBarSource, latchSource, cell);
        return true;
    }
    return false;
}

void ScreenPresses::mouseDown(Cell cell, bool latch)
{
    latchOnMouseUp = false;
    gestureSpent = releaseOrLatchHeld(cell, latch);
    if (gestureSpent)
        return;

    if (const auto pressed = held.heldBy(mouse))
    {
        // Reachable only after a mouse-up off every button: a press in the held button's column
        // or row does nothing, one elsewhere takes its place without releasing it.
        if (pressed->x == cell.x || pressed->y == cell.y)
            return;
        held.forget(mouse, *pressed);
    }

    held.press(mouse, cell);
    latchOnMouseUp = latch;
}

void ScreenPresses::mouseDrag(const std::optional<Cell>& cell)
{
    if (gestureSpent)
        return;

    const auto pressed = held.heldBy(mouse);
    if (cell && pressed && pressed->x == cell->x && pressed->y == cell->y)
        return;

    // Off the button it went down on, the gesture is a drag, and a drag latches nothing.
    latchOnMouseUp = false;
    if (pressed)
        held.release(mouse, *pressed);
    if (cell && !held.isHeldBy(latchSource, *cell))
        held.press(mouse, *cell);
}

void ScreenPresses::mouseUp(bool onAButton)
{
    if (!onAButton)
        return;

    if (const auto pressed = held.heldBy(mouse))
    {
        if (latchOnMouseUp)
        {
            held.handOver(mouse, latchSource, *pressed);
            // Shift, pressed with the space bar as well, is now held by the latch alone.
            held.forget(spaceBarSource, *pressed);
        }
        else
        {
            held.release(mouse, *pressed);
        }
    }
    latchOnMouseUp = false;
}

void ScreenPresses::enterDown(Cell cell, bool latch)
{
    if (!releaseOrLatchHeld(cell, latch))
        held.press(latch ? latchSource : keyboard, cell);
}

void ScreenPresses::enterUp()
{
    if (const auto pressed = held.heldBy(keyboard))
        held.release(keyboard, *pressed);
}

void ScreenPresses::spaceBar(bool down)
{
    const auto pressed = held.heldBy(spaceBarSource);
    if (!down)
    {
        if (pressed)
            held.release(spaceBarSource, *pressed);
    }
    else if (!pressed && !held.isHeldBy(latchSource, shiftButton))
    {
        held.press(spaceBarSource, shiftButton);
    }
}

void ScreenPresses::releaseLatched()
{
    held.releaseAll(latchSource);
}
