#pragma once

#include "monitor/TrafficMonitor.h"

#include <cstdint>
#include <cstdio>

/** KOV --trace: prints every Monitor line to a stream (standard output) as the monitor wakes
    its readers, whole lines only, flushed after each batch. Lines that the ring overwrote
    before they could be printed are counted in a line of their own. Message thread. */
class TracePrinter : private TrafficMonitor::Listener
{
public:
    /** Prints from the monitor's first record on; the monitor must outlive this. */
    TracePrinter(TrafficMonitor& monitor, std::FILE* stream);
    ~TracePrinter();

    /** Prints what has been recorded and not yet printed. */
    void printNew();

private:
    void trafficArrived(TrafficLinkMask) override { printNew(); }

    TrafficMonitor& monitor;
    std::FILE* const stream;
    std::uint64_t next = 0;

    JUCE_DECLARE_NON_COPYABLE(TracePrinter)
};
