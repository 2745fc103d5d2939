/*
 * Records each mirrored LED change in one table addressed by matrix cell, mapping the extra
 * columns to x 16 and 17 and the extra row to y 16.
 */
#include "extctrl/MirroredLedState.h"

void MirroredLedState::sendGridLed(int x, int y, LedColour colour)
{
    record(x, y, colour);
}

void MirroredLedState::sendExtraColumnLed(int which, int y, LedColour colour)
{
    record(16 + which, y, colour);
}

void MirroredLedState::sendExtraRowLed(int x, LedColour colour)
{
    record(x, 16, colour);
}

const MirroredLedState::Entry& MirroredLedState::cell(int x, int y) const
{
    return cells[(std::size_t) x][(std::size_t) y];
}

void MirroredLedState::record(int x, int y, LedColour colour)
{
    auto& entry = cells[(std::size_t) x][(std::size_t) y];
    entry.colour = colour;
    // Counts a repeated colour as well.
    ++entry.sends;
    ++total;
}
