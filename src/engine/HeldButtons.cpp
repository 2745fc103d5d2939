/*
 * Keeps a list of holds, each a cell and the source holding it, and reports presses and releases
 * through two callbacks. A hold is added by press and leaves by release, forget or the
 * releaseWhere family; handOver only changes its source. The list is updated before send and
 * changed run, in that order, so a query made from either sees the new state.
 */
#include "engine/HeldButtons.h"

#include <algorithm>

namespace
{
bool sameCell(const MatrixProtocol::Cell& a, const MatrixProtocol::Cell& b)
{
    return a.x == b.x && a.y == b.y;
}
} // namespace

HeldButtons::HeldButtons(std::function<void(Cell, int)> sender, std::function<void()> onChange)
    : send(std::move(sender))
    , changed(std::move(onChange))
{
}

bool HeldButtons::press(PressSource source, Cell cell)
{
    // Uniqueness is per source and cell: a second source pressing a held cell gets its own hold
    // and sends its own 127.
    if (find(source, cell) != holds.end())
        return false;
    holds.push_back({ cell, source });
    send(cell, 127);
    changed();
    return true;
}

bool HeldButtons::release(PressSource source, Cell cell)
{
    const auto hold = find(source, cell);
    if (hold == holds.end())
        return false;
    holds.erase(hold);
    // Sent even while another source still holds the cell, matching that source's separate press.
    send(cell, 0);
    changed();
    return true;
}

void HeldButtons::handOver(PressSource from, PressSource to, Cell cell)
{
    if (const auto hold = find(from, cell); hold != holds.end())
    {
        hold->source = to;
        changed();
    }
}

void HeldButtons::forget(PressSource source, Cell cell)
{
    if (const auto hold = find(source, cell); hold != holds.end())
    {
        holds.erase(hold);
        changed();
    }
}

void HeldButtons::releaseAll(PressSource source)
{
    releaseWhere([source](PressSource holder, Cell) { return holder == source; });
}

// Neither the predicate nor the callbacks may add or remove holds, since that would invalidate the
// iterator the loop keeps.
void HeldButtons::releaseWhere(const std::function<bool(PressSource, Cell)>& shouldRelease)
{
    for (auto hold = holds.begin(); hold != holds.end();)
    {
        if (!shouldRelease(hold->source, hold->cell))
        {
            ++hold;
            continue;
        }
        // Copied first, because erase destroys the element that send still needs.
        const auto cell = hold->cell;
        hold = holds.erase(hold);
        send(cell, 0);
        changed();
    }
}

void HeldButtons::releaseEverything()
{
    releaseWhere([](PressSource, Cell) { return true; });
}

std::optional<HeldButtons::Cell> HeldButtons::heldBy(PressSource source) const
{
    // New holds are appended, so the first match is the oldest.
    const auto hold = std::find_if(holds.begin(), holds.end(),
                                   [source](const Hold& h) { return h.source == source; });
    if (hold == holds.end())
        return std::nullopt;
    return hold->cell;
}

bool HeldButtons::isHeldBy(PressSource source, Cell cell) const
{
    return find(source, cell) != holds.end();
}

bool HeldButtons::isHeld(int x, int y) const
{
    return std::any_of(holds.begin(), holds.end(),
                       [&](const Hold& h) { return h.cell.x == x && h.cell.y == y; });
}

HeldButtons::Holds::iterator HeldButtons::find(PressSource source, Cell cell)
{
    return std::find_if(holds.begin(), holds.end(),
                        [&](const Hold& h)
                        { return h.source == source && sameCell(h.cell, cell); });
}

HeldButtons::Holds::const_iterator HeldButtons::find(PressSource source, Cell cell) const
{
    return std::find_if(holds.begin(), holds.end(),
                        [&](const Hold& h)
                        { return h.source == source && sameCell(h.cell, cell); });
}
