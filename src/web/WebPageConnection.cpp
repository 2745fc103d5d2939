/*
 * Tracks what one page is still owed, which cells it holds down and the message it is receiving.
 * Changes only set marks; text is built from the surface's state when the server takes the next
 * message, so it carries the values of that moment. The change methods report the step from
 * nothing waiting to something waiting, on which the server wakes the socket, and hasPending()
 * then tells it whether to ask for another turn.
 */
#include "web/WebPageConnection.h"

#include "web/WebProtocol.h"

#include <algorithm>
#include <iterator>
#include <utility>

WebPageConnection::WebPageConnection(int pageId, std::string peerAddress)
    : id(pageId)
    , peer(std::move(peerAddress))
{
}

bool WebPageConnection::ledChanged(int x, int y)
{
    // Must be read before the mark is set: afterwards hasPending() is true in any case, and the
    // server would never be told to wake the page.
    const bool wasIdle = !hasPending();
    ledsWaiting.set((size_t) WebSurfaceState::cellIndex(x, y));
    return wasIdle;
}

bool WebPageConnection::heldChanged(int x, int y)
{
    const bool wasIdle = !hasPending();
    heldWaiting.set((size_t) WebSurfaceState::cellIndex(x, y));
    return wasIdle;
}

bool WebPageConnection::layoutChanged()
{
    const bool wasIdle = !hasPending();
    layoutWaiting = true;
    return wasIdle;
}

bool WebPageConnection::hasPending() const noexcept
{
    return stateWaiting || layoutWaiting || ledsWaiting.any() || heldWaiting.any();
}

std::string WebPageConnection::takeNextMessage(const WebSurfaceState& state)
{
    if (stateWaiting)
    {
        // The state message holds the layout, all LEDs and the held buttons, so every smaller
        // change is covered by it and would only be sent twice.
        stateWaiting = layoutWaiting = false;
        ledsWaiting.reset();
        heldWaiting.reset();
        return WebProtocol::stateMessage(state);
    }
    if (layoutWaiting)
    {
        layoutWaiting = false;
        return WebProtocol::layoutMessage(state.gridRows);
    }
    if (ledsWaiting.any())
    {
        auto message = WebProtocol::ledsMessage(state, ledsWaiting);
        ledsWaiting.reset();
        return message;
    }
    if (heldWaiting.any())
    {
        auto message = WebProtocol::heldMessage(state, heldWaiting);
        heldWaiting.reset();
        return message;
    }
    return {};
}

bool WebPageConnection::press(int x, int y)
{
    if (std::find(holds.begin(), holds.end(), Cell{ x, y }) != holds.end())
        return false;
    holds.push_back({ x, y });
    return true;
}

bool WebPageConnection::release(int x, int y)
{
    const auto hold = std::find(holds.begin(), holds.end(), Cell{ x, y });
    if (hold == holds.end())
        return false;
    holds.erase(hold);
    return true;
}

std::vector<WebPageConnection::Cell> WebPageConnection::releaseAll()
{
    return std::exchange(holds, {});
}

std::vector<WebPageConnection::Cell> WebPageConnection::releaseHidden(int gridRows)
{
    std::vector<Cell> released;
    const auto hidden = [&](const Cell& cell)
    { return !WebSurfaceState::isShown(cell.x, cell.y, gridRows); };
    // Copied out before erasing, since remove_if leaves the tail unspecified. Both calls keep the
    // press order of what they pass on.
    std::copy_if(holds.begin(), holds.end(), std::back_inserter(released), hidden);
    holds.erase(std::remove_if(holds.begin(), holds.end(), hidden), holds.end());
    return released;
}

WebPageConnection::Received WebPageConnection::receive(const char* data, size_t size, bool last)
{
    // Checked before appending, so the buffer never grows past the limit: with 4000 bytes kept, a
    // piece of 96 fits exactly and one of 97 drops everything.
    if (incoming.size() + size > WebProtocol::maxPageMessageSize)
    {
        incoming.clear();
        return Received::tooLarge;
    }
    incoming.append(data, size);
    return last ? Received::complete : Received::partial;
}

std::string WebPageConnection::takeMessage()
{
    return std::exchange(incoming, {});
}

void WebPageConnection::end(std::string cause)
{
    // An empty cause would leave isEnding() false, so callers must give some text.
    endCause = std::move(cause);
}
