#pragma once

#include "zeroconf/ZeroconfClient.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

struct AvahiServiceBrowser;

/** Keeps the list of the services of one type on the network, each resolved to the IPv4
    address and port to reach it, while it lives (and again by itself each time the daemon is
    ready anew). The lookups run in avahi-daemon; the answers come over the message loop.

    A service that this program announces itself (through an announcer on the same client) is
    left out: connecting the program to itself is never what a user wants. Other services of
    this machine are listed, flagged onThisMachine.

    Message thread only. The listener hears every change on the message thread, never from
    inside a call into the browser. */
class ZeroconfBrowser : private ZeroconfClient::User
{
public:
    /** One service found. */
    struct Service
    {
        juce::String name; // the instance name, e.g. "KOV on studio"
        juce::String host; // the address, as text: "192.168.1.23"
        int port = 0;      // 1-65535
        bool onThisMachine = false;

        bool operator==(const Service& other) const
        {
            return name == other.name && host == other.host && port == other.port &&
                   onThisMachine == other.onThisMachine;
        }
    };

    class Listener
    {
    public:
        /** getServices() has changed. */
        virtual void zeroconfServicesChanged() = 0;

    protected:
        ~Listener() = default;
    };

    /** Browses for type (e.g. "_osc._udp") from now on. The client and the listener must
        outlive the browser. */
    ZeroconfBrowser(ZeroconfClient& client, const juce::String& type, Listener& listener);
    ~ZeroconfBrowser();

    /** The services resolved so far, one per name, sorted by name. */
    const std::vector<Service>& getServices() const noexcept { return services; }

private:
    struct Callbacks; // Avahi's C callbacks
    struct Instance;  // a service as seen on one interface and protocol

    void zeroconfRunning(AvahiClient* client) override;
    void zeroconfStopped() override;
    void zeroconfOwnServicesChanged() override { update(); }

    void browse(AvahiClient* client);
    void serviceAppeared(AvahiClient* running, int interface, int protocol, const char* name,
                         const char* domain);
    void serviceGone(int interface, int protocol, const char* name, const char* domain);
    void instanceResolved(Instance& instance, const char* address, uint16_t port, int flags);
    void instanceLost(Instance& instance);
    /** Rebuilds the list from the instances, leaving out the program's own services (which
        may have been renamed since they were found); tells the listener when it differs. */
    void update();
    void freeAll();

    ZeroconfClient& client;
    const juce::String type;
    Listener& listener;
    AvahiServiceBrowser* browser = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<Service> services;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZeroconfBrowser)
};
