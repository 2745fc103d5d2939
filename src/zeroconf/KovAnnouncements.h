#pragma once

#include "zeroconf/ZeroconfService.h"

/** The services the program announces, in one place: what peers and sequencers see of it. */
namespace KovAnnouncements
{
inline const juce::String oscType = "_osc._udp";
inline const juce::String webSurfaceType = "_http._tcp";

/** The OSC link's service: "KOV on HOST" of type `_osc._udp` on the link's local port, with
    the TXT strings of oscTxt. */
ZeroconfService oscLink(const juce::String& hostName, int localPort, const juce::String& layout);

/** The OSC service's TXT record for a layout ("16x16+X" or "16x8+X"): "txtvers=1",
    "layout=LAYOUT". */
juce::StringArray oscTxt(const juce::String& layout);

/** The web surface's service: "KOV surface on HOST" of type `_http._tcp` on its port, with no
    TXT record: the page's secret never leaves the machine this way. */
ZeroconfService webSurface(const juce::String& hostName, int port);

/** The host name that the services' names carry: the machine's name up to its first dot. */
juce::String hostName();
} // namespace KovAnnouncements
