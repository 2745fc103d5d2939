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
void PadPresses::setDown(int x, int y, bool isDown)
{
    if (down[indexOf(x, y)].exchange(isDown) != isDown)
        triggerAsyncUpdate();
}

bool PadPresses::isDown(int x, int y) const
{
    return down[indexOf(x, y)].load();
}

void PadPresses::handleAsyncUpdate()
{
    onChange();
}
