#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The zeroconf tests' independent peer: avahi-utils inside the private zeroconf network that
    tests/e2e/zeroconf_ns.py makes (the tests skip elsewhere). Each call runs its tool to the
    end while pumping the message loop, so that the code under test keeps answering; each is
    bounded in time. */
namespace AvahiPeer
{
/** Whether the test runs inside the private zeroconf network. */
bool insideNamespace();

/** Runs one action of the network's control script ("up", "start-avahi", "stop-avahi",
    "kill-avahi", "start-bus", "stop-bus"); false when it failed or did not finish. */
bool control(const juce::String& action);

/** A service as avahi-browse resolves it. */
struct Browsed
{
    juce::String name, hostName, address;
    int port = 0;
    juce::StringArray txt; // sorted
};

/** The resolved services of type that avahi-browse finds now. */
std::vector<Browsed> browse(const juce::String& type);

/** The service of that name in browse(type), or null. */
std::unique_ptr<Browsed> find(const juce::String& type, const juce::String& name);

/** Where a peer runs: on this machine (a client of the same daemon), or on the network's
    other host, which has a daemon of its own. */
enum class Host
{
    thisMachine,
    peerHost
};

/** The host's IPv4 address on the private network, as text. */
juce::String address(Host host);

/** A service that avahi-publish announces while the object lives; it ends as a killed
    program does (SIGKILL), leaving its daemon to withdraw the service. */
class Publisher
{
public:
    Publisher(Host host, const juce::String& name, const juce::String& type, int port,
              const juce::StringArray& txt = {});
    ~Publisher();

    void end();

private:
    juce::ChildProcess process;
};
} // namespace AvahiPeer
