#pragma once

#include "engine/MatrixProtocol.h"
#include "engine/PressSource.h"

#include <functional>
#include <optional>
#include <vector>

/** The matrix buttons held down towards the sequencer, by whom, in the order they were
    pressed, and the button events that holding and letting go send: a press (velocity 127)
    when a source takes a button, a release (velocity 0) when it lets it go. Each source holds
    its buttons apart from the others (see PressSource).

    A plain class on the message thread; the pads of external controllers are held elsewhere
    (PadPresses), on their own threads. */
class HeldButtons
{
public:
    using Cell = MatrixProtocol::Cell;

    /** send receives every button event; changed runs after every change of what is held,
        events or not. */
    HeldButtons(std::function<void(Cell cell, int velocity)> send, std::function<void()> changed);

    /** The source presses the button of cell; nothing when it holds it already. */
    bool press(PressSource source, Cell cell);
    /** The source lets the button go; nothing (false) when it does not hold it. */
    bool release(PressSource source, Cell cell);

    /** What from holds in cell is held by to from now on, in its place in the press order:
        no event. Nothing when from does not hold it. */
    void handOver(PressSource from, PressSource to, Cell cell);
    /** The source no longer holds the button, without a release. */
    void forget(PressSource source, Cell cell);

    /** Releases what the source holds, in press order: a source that goes away. */
    void releaseAll(PressSource source);
    /** Releases, in press order, every hold for which shouldRelease is true. */
    void releaseWhere(const std::function<bool(PressSource source, Cell cell)>& shouldRelease);
    /** Releases everything held, in press order: the quit. */
    void releaseEverything();

    /** The first button the source holds, in press order. */
    std::optional<Cell> heldBy(PressSource source) const;
    bool isHeldBy(PressSource source, Cell cell) const;
    /** True while some source holds the button of cell (x, y). */
    bool isHeld(int x, int y) const;

private:
    struct Hold
    {
        Cell cell;
        PressSource source;
    };
    using Holds = std::vector<Hold>;

    Holds::iterator find(PressSource source, Cell cell);
    Holds::const_iterator find(PressSource source, Cell cell) const;

    std::function<void(Cell, int)> send;
    std::function<void()> changed;
    Holds holds; // in press order
};
