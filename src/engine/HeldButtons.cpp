#include "engine/HeldButtons.h"

#include "engine/MatrixProtocol.h"

#include <algorithm>

namespace
{
constexpr HeldButtons::Button shiftButton{ 16, 16, MatrixProtocol::shiftChannel,
                                           MatrixProtocol::shiftKey };

bool sameCell(const HeldButtons::Button& a, const HeldButtons::Button& b)
{
    return a.x == b.x && a.y == b.y;
}
} // namespace

HeldButtons::HeldButtons(std::function<void(int, int, int)> sender)
    : send(std::move(sender))
{
}

void HeldButtons::mouseDown(const Button& button, bool latch)
{
    latchOnMouseUp = false;
    gestureSpent = false;

    if (const auto latched = findLatch(button.x, button.y); latched != holds.end())
    {
        release(latched);
        gestureSpent = true;
        return;
    }

    // Shift held with the space bar is latched as it is, pressed once: it stays held when the
    // space bar comes up.
    if (const auto space = find(Holder::spaceBar);
        latch && space != holds.end() && sameCell(space->button, button))
    {
        space->holder = Holder::latch;
        gestureSpent = true;
        return;
    }

    if (const auto mouse = find(Holder::mouse); mouse != holds.end())
    {
        // Reachable only after a mouse-up off every button: a press in the held button's column
        // or row does nothing, one elsewhere takes its place without releasing it.
        if (mouse->button.x == button.x || mouse->button.y == button.y)
            return;
        holds.erase(mouse);
    }

    press(button, Holder::mouse);
    latchOnMouseUp = latch;
}

void HeldButtons::mouseDrag(const std::optional<Button>& button)
{
    if (gestureSpent)
        return;

    const auto mouse = find(Holder::mouse);
    if (button && mouse != holds.end() && sameCell(mouse->button, *button))
        return;

    // Off the button it went down on, the gesture is a drag, and a drag latches nothing.
    latchOnMouseUp = false;
    releaseMouseButton();
    if (button && findLatch(button->x, button->y) == holds.end())
        press(*button, Holder::mouse);
}

void HeldButtons::mouseUp(bool onAButton)
{
    if (!onAButton)
        return;

    const auto mouse = find(Holder::mouse);
    if (latchOnMouseUp && mouse != holds.end())
    {
        const auto button = mouse->button;
        mouse->holder = Holder::latch;
        // Shift, pressed with the space bar as well, is now held by the latch alone.
        holds.erase(std::remove_if(holds.begin(), holds.end(),
                                   [&](const Hold& hold) {
                                       return hold.holder == Holder::spaceBar &&
                                              sameCell(hold.button, button);
                                   }),
                    holds.end());
    }
    else
    {
        releaseMouseButton();
    }
    latchOnMouseUp = false;
}

void HeldButtons::spaceBar(bool down)
{
    const auto space = find(Holder::spaceBar);
    if (!down)
    {
        if (space != holds.end())
            release(space);
    }
    else if (space == holds.end() && findLatch(shiftButton.x, shiftButton.y) == holds.end())
    {
        press(shiftButton, Holder::spaceBar);
    }
}

void HeldButtons::releaseLatched()
{
    releaseWhere([](const Hold& hold) { return hold.holder == Holder::latch; });
}

void HeldButtons::releaseHidden(const std::function<bool(int x, int y)>& isHidden)
{
    releaseWhere([&](const Hold& hold) { return isHidden(hold.button.x, hold.button.y); });
}

void HeldButtons::releaseAll()
{
    releaseWhere([](const Hold&) { return true; });
}

bool HeldButtons::isHeld(int x, int y) const
{
    return std::any_of(holds.begin(), holds.end(),
                       [&](const Hold& hold) { return hold.button.x == x && hold.button.y == y; });
}

HeldButtons::Holds::iterator HeldButtons::find(Holder holder)
{
    return std::find_if(holds.begin(), holds.end(),
                        [&](const Hold& hold) { return hold.holder == holder; });
}

HeldButtons::Holds::iterator HeldButtons::findLatch(int x, int y)
{
    return std::find_if(holds.begin(), holds.end(),
                        [&](const Hold& hold) {
                            return hold.holder == Holder::latch && hold.button.x == x &&
                                   hold.button.y == y;
                        });
}

void HeldButtons::press(const Button& button, Holder holder)
{
    holds.push_back({ button, holder });
    send(button.channel, button.key, 127);
}

HeldButtons::Holds::iterator HeldButtons::release(Holds::iterator hold)
{
    const auto button = hold->button;
    const auto next = holds.erase(hold);
    send(button.channel, button.key, 0);
    return next;
}

void HeldButtons::releaseMouseButton()
{
    if (const auto mouse = find(Holder::mouse); mouse != holds.end())
        release(mouse);
}

void HeldButtons::releaseWhere(const std::function<bool(const Hold&)>& shouldRelease)
{
    for (auto hold = holds.begin(); hold != holds.end();)
        hold = shouldRelease(*hold) ? release(hold) : std::next(hold);
}
