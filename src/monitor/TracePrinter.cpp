/*
 * Drains the monitor's ring to a C stream. The listener callback and any direct call share next,
 * the sequence number to read from, so a record read once is not printed again.
 */
#include "monitor/TracePrinter.h"

#include "monitor/TrafficText.h"

TracePrinter::TracePrinter(TrafficMonitor& trafficMonitor, std::FILE* output)
    : monitor(trafficMonitor)
    , stream(output)
{
    monitor.addListener(this);
}

TracePrinter::~TracePrinter()
{
    monitor.removeListener(this);
}

void TracePrinter::printNew()
{
    TrafficRecord batch[TrafficRing::readBatch];
    bool printed = false;
    // The loop ends on a read that returns no records, so records pushed during the printing come
    // out in the same call.
    for (;;)
    {
        const auto result = monitor.getRing().read(next, batch, TrafficRing::readBatch);
        if (result.overwritten > 0)
            std::fprintf(stream, "[Monitor] %llu lines overwritten before they were printed\n",
                         (unsigned long long) result.overwritten);
        for (std::size_t i = 0; i < result.count; ++i)
        {
            std::fputs(TrafficText::line(batch[i]).toRawUTF8(), stream);
            std::fputc('\n', stream);
        }
        printed |= result.count > 0 || result.overwritten > 0;
        next = result.next;
        if (result.count == 0)
            break;
    }
    // Whole lines only, once per batch: the stream's buffer holds the rest until then.
    if (printed)
        std::fflush(stream);
}
