// The idle-CPU benchmark's zeroconf figure (bench/zeroconf_idle.py): the floor's empty window
// of the main window's size, while the program holds the OSC announcement and a browse of
// `_osc._udp` open. It prints a line when the service is announced and when the list changes,
// so that the measurement starts once both are in place.

#include "floor/FloorWindowApplication.h"
#include "zeroconf/KovAnnouncements.h"
#include "zeroconf/ZeroconfAnnouncer.h"
#include "zeroconf/ZeroconfBrowser.h"
#include "zeroconf/ZeroconfClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
class ZeroconfContent : public juce::Component,
                        private ZeroconfAnnouncer::Listener,
                        private ZeroconfBrowser::Listener
{
public:
    static inline const juce::String title{ "Zeroconf window" };

    ZeroconfContent()
    {
        setSize(852, 808);
        if (client.getStatus() == ZeroconfClient::Status::noDaemon)
            print(ZeroconfClient::noDaemonLine);
        announcer.announce(
            KovAnnouncements::oscLink(KovAnnouncements::hostName(), 10000, "16x16+X"));
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xffd0d0d0)); }

private:
    static void print(const juce::String& line)
    {
        std::printf("%s\n", line.toRawUTF8());
        std::fflush(stdout);
    }

    void zeroconfAnnounced(const juce::String& name) override { print("announced as " + name); }
    void zeroconfAnnouncementFailed(const juce::String& cause) override
    {
        print("not announced: " + cause);
    }
    void zeroconfServicesChanged() override
    {
        print("services: " + juce::String((int) browser.getServices().size()));
    }

    ZeroconfClient client;
    ZeroconfAnnouncer announcer{ client, *this };
    ZeroconfBrowser browser{ client, KovAnnouncements::oscType, *this };
};
} // namespace

START_JUCE_APPLICATION(FloorWindowApplication<ZeroconfContent>)
