#pragma once

#include "engine/MatrixEngine.h"

#include <chrono>
#include <vector>

/** Notes the moment at which the engine sets each LED of one probe cell, which is the moment
    the message that set it was processed. The engine tells its listeners on the message
    thread only, which is also the thread that reads the times back. */
class ProbeTimer : public MatrixEngine::Listener
{
public:
    using Clock = std::chrono::steady_clock;

    /** The probe is the grid cell (probeX, probeY). */
    ProbeTimer(int probeX, int probeY);

    /** Starts a new recording; probes beyond capacity are not timed. */
    void startRecording(int capacity);

    int numRecorded() const noexcept { return recorded; }
    Clock::time_point timeOf(int index) const { return times[(size_t) index]; }

private:
    void ledSet(int x, int y, LedColour colour, bool changed) override;

    const int probeX, probeY;
    std::vector<Clock::time_point> times;
    int recorded = 0;
};
