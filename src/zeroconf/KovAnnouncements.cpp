/*
 * Builds the descriptions of the OSC and web services from host name, port and layout; publishing
 * them is left to the caller.
 */
#include "zeroconf/KovAnnouncements.h"

namespace KovAnnouncements
{
ZeroconfService oscLink(const juce::String& host, int localPort, const juce::String& layout)
{
    return { oscType, "KOV on " + host, localPort, oscTxt(layout) };
}

juce::StringArray oscTxt(const juce::String& layout)
{
    return { "txtvers=1", "layout=" + layout };
}

ZeroconfService webSurface(const juce::String& host, int port)
{
    return { webSurfaceType, "KOV surface on " + host, port, {} };
}

juce::String hostName()
{
    // "studio.local" gives "studio"; a name without a dot stays whole.
    return juce::SystemStats::getComputerName().upToFirstOccurrenceOf(".", false, false);
}
} // namespace KovAnnouncements
