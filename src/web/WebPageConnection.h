#pragma once

#include "web/WebSurfaceState.h"

#include <string>
#include <vector>

/** One open page of the web surface as the server keeps it, apart from its socket: what it
    still has to be sent, the buttons it holds and the message it is receiving.

    What waits to be sent is kept per cell, not per change: a cell that changes many times
    before the page can take it is sent once, in its latest state. So what a page that reads
    slowly has waiting is bounded by the number of cells, whatever the rate of changes.

    A plain class, used on the message thread. */
class WebPageConnection
{
public:
    using Cell = WebSurfaceState::Cell;

    WebPageConnection(int id, std::string peer);

    int getId() const noexcept { return id; }
    const std::string& getPeer() const noexcept { return peer; }

    /** Each returns true when the page had nothing waiting before. */
    bool ledChanged(int x, int y);
    bool heldChanged(int x, int y);
    bool layoutChanged();

    bool hasPending() const noexcept;

    /** The next message that brings the page up to date with state, and forgets what it
        covers: the whole state first of all, then the layout, the LEDs and the held buttons
        that changed. Empty when nothing waits. */
    std::string takeNextMessage(const WebSurfaceState& state);

    /** The page pressed cell (x, y); false when it holds that cell already. */
    bool press(int x, int y);
    /** The page released cell (x, y); false when it does not hold it. */
    bool release(int x, int y);
    /** Forgets every cell it holds and returns them in the order pressed. */
    std::vector<Cell> releaseAll();
    /** Forgets the cells it holds that the layout with gridRows rows hides, and returns them
        in the order pressed. */
    std::vector<Cell> releaseHidden(int gridRows);

    enum class Received
    {
        partial,  // more of the message is to come
        complete, // takeMessage() returns it
        tooLarge  // the message exceeds WebProtocol::maxPageMessageSize; nothing is kept
    };

    /** Adds one piece of an incoming message; last is true for its final piece. */
    Received receive(const char* data, size_t size, bool last);
    std::string takeMessage();

    /** The surface ends this page, for cause (for people, to tell the listener): nothing more
        is sent to it and its presses are ignored from now on. */
    void end(std::string cause);
    bool isEnding() const noexcept { return !endCause.empty(); }
    const std::string& getEndCause() const noexcept { return endCause; }

private:
    const int id;
    const std::string peer;

    bool stateWaiting = true;
    bool layoutWaiting = false;
    WebSurfaceState::CellSet ledsWaiting, heldWaiting;

    std::vector<Cell> holds; // in press order
    std::string incoming;

    std::string endCause;
};
