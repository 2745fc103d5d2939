#pragma once

#include "console/ConsoleWriter.h"
#include "traffic/TrafficMonitor.h"

#include <cstdint>

/** KOV --trace: prints every Monitor line to a console writer (standard output's) as the
    monitor wakes its readers, and at its end what was recorded since, so that the last
    messages sent at quit are printed too. Lines that the ring overwrote before they could be
    printed are counted in a line of their own. Message thread. */
class TracePrinter : private TrafficMonitor::Listener
{
public:
    /** Prints from the monitor's first record on; the monitor and the writer must outlive
        this. */
    TracePrinter(TrafficMonitor& monitor, ConsoleWriter& output);
    /** Prints what has been recorded and not yet printed. */
    ~TracePrinter();

    /** Prints what has been recorded and not yet printed. */
    void printNew();

private:
    void trafficArrived(TrafficLinkMask) override { printNew(); }

    TrafficMonitor& monitor;
    ConsoleWriter& output;
    std::uint64_t next = 0;

    JUCE_DECLARE_NON_COPYABLE(TracePrinter)
};
