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
    juce::String text;
    for (;;)
    {
        const auto result = monitor.getRing().read(next, batch, TrafficRing::readBatch);
        if (result.overwritten > 0)
            text << "[Monitor] " << juce::String(result.overwritten)
                 << " lines overwritten before they were printed\n";
        for (std::size_t i = 0; i < result.count; ++i)
            text << TrafficText::line(batch[i]) << "\n";
        next = result.next;
        if (result.count == 0)
            break;
    }
    if (text.isNotEmpty())
    {
        std::fputs(text.toRawUTF8(), stream);
        std::fflush(stream);
    }
}
