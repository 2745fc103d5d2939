/*
 * Time-stamps each setting of one cell's LED, changed or not, into storage that startRecording
 * sizes beforehand, dropping those beyond it.
 */
#include "ProbeTimer.h"

ProbeTimer::ProbeTimer(int x, int y)
    : probeX(x)
    , probeY(y)
{
}

void ProbeTimer::startRecording(int capacity)
{
    times.assign((size_t) capacity, {});
    recorded = 0;
}

void ProbeTimer::ledSet(int x, int y, LedColour, bool)
{
    if (x != probeX || y != probeY)
        return;
    const auto now = Clock::now();
    if (recorded < (int) times.size())
        times[(size_t) recorded++] = now;
}
