/*
 * Keeps one byte of slot bits per cell, changed atomically by the input threads, and passes
 * changes on to onChange.
 */
#include "engine/PadPresses.h"

namespace
{
size_t indexOf(int x, int y)
{
    return (size_t) (x * MatrixProtocol::numCellRows + y);
}
} // namespace

PadPresses::PadPresses(std::function<void()> callback)
    : onChange(std::move(callback))
{
}

PadPresses::~PadPresses()
{
    cancelPendingUpdate();
}

// Runs on an external controller's MIDI input thread.
void PadPresses::setDown(int slot, int x, int y, bool down)
{
    jassert(slot >= 0 && slot < maxSlots);
    const auto bit = (std::uint8_t)(1u << slot);
    auto& cell = slotsDown[indexOf(x, y)];
    // Both operations return the bits from before the change, so a repeated press or release wakes
    // nobody.
    const auto before = down ? cell.fetch_or(bit) : cell.fetch_and((std::uint8_t) ~bit);
    if (((before & bit) != 0) != down)
        triggerAsyncUpdate();
}

bool PadPresses::isDown(int x, int y) const
{
    return slotsDown[indexOf(x, y)].load() != 0;
}

void PadPresses::handleAsyncUpdate()
{
    onChange();
}
