/*
 * Copies the monitor's ring to the writer in batches, with next as the reading position kept
 * between calls.
 */
#include "traffic/TracePrinter.h"

#include "traffic/TrafficText.h"

TracePrinter::TracePrinter(TrafficMonitor& trafficMonitor, ConsoleWriter& writer)
    : monitor(trafficMonitor)
    , output(writer)
{
    monitor.addListener(this);
}

TracePrinter::~TracePrinter()
{
    // Unregisters first, then prints the rest directly.
    monitor.removeListener(this);
    printNew();
}

void TracePrinter::printNew()
{
    TrafficRecord batch[TrafficRing::readBatch];
    for (;;)
    {
        const auto result = monitor.getRing().read(next, batch, TrafficRing::readBatch);
        if (result.overwritten > 0)
            output.writeLine("[Monitor] " + std::to_string(result.overwritten) +
                             " lines overwritten before they were printed");
        for (std::size_t i = 0; i < result.count; ++i)
            output.writeLine(TrafficText::line(batch[i]).toStdString());
        next = result.next;
        // Only an empty batch ends the loop, so records that arrive during printing are still
        // picked up.
        if (result.count == 0)
            break;
    }
}
