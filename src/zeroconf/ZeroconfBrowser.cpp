/*
 * Turns Avahi's browse and resolve callbacks into one sorted, duplicate-free list of services.
 * Each sighting becomes an Instance with its own resolver, and the resolver's answer marks it
 * resolved or given up. Whatever changes the outcome ends in update(), which rebuilds the public
 * list from the instances and tells the listener when it differs. The Avahi objects belong to the
 * running client, so freeAll() has to run while that client is still valid.
 */
#include "zeroconf/ZeroconfBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>

#include <algorithm>

struct ZeroconfBrowser::Instance
{
    // The resolver's callback receives just the Instance as userdata; this is its way back to the
    // browser.
    ZeroconfBrowser& owner;
    AvahiIfIndex interface;
    AvahiProtocol protocol;
    juce::String name, domain;
    AvahiServiceResolver* resolver = nullptr; // while the address and port are looked up
    // While false, service holds nothing usable and update() passes the instance over.
    bool resolved = false;
    Service service;
};

struct ZeroconfBrowser::Callbacks
{
    static void browse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char*, const char* domain,
                       AvahiLookupResultFlags, void* userdata)
    {
        auto& self = *static_cast<ZeroconfBrowser*>(userdata);
        switch (event)
        {
            case AVAHI_BROWSER_NEW:
                self.serviceAppeared(avahi_service_browser_get_client(browser), interface, protocol,
                                     name, domain);
                break;
            case AVAHI_BROWSER_REMOVE:
                self.serviceGone(interface, protocol, name, domain);
                break;
            // freeAll() leaves browser null, which is what lets the next zeroconfRunning() start a
            // new one.
            case AVAHI_BROWSER_FAILURE:
                self.freeAll();
                self.update();
                break;
            case AVAHI_BROWSER_ALL_FOR_NOW:
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
                break;
        }
    }

    static void resolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol,
                        AvahiResolverEvent event, const char*, const char*, const char*,
                        const char*, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                        AvahiLookupResultFlags flags, void* userdata)
    {
        auto& instance = *static_cast<Instance*>(userdata);
        // Anything but a found address, a timeout included, ends the lookup the same way.
        if (event != AVAHI_RESOLVER_FOUND || address == nullptr)
        {
            instance.owner.instanceLost(instance);
            return;
        }
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof(text), address);
        instance.owner.instanceResolved(instance, text, port, (int) flags);
    }
};

ZeroconfBrowser::ZeroconfBrowser(ZeroconfClient& zeroconfClient, const juce::String& serviceType,
                                 Listener& browserListener)
    : client(zeroconfClient)
    , type(serviceType)
    , listener(browserListener)
{
    client.addUser(*this);
    // A client that is already running does not call zeroconfRunning() for a user added late, so
    // browsing starts here. When it is not running yet, zeroconfRunning() does it later.
    if (auto* running = client.getRunningClient())
        browse(running);
}

ZeroconfBrowser::~ZeroconfBrowser()
{
    // No update() follows, so the listener hears nothing from the destructor.
    freeAll();
    client.removeUser(*this);
}

void ZeroconfBrowser::zeroconfRunning(AvahiClient* running)
{
    // The client may report running again without a stop in between; a second browser would
    // overwrite the pointer to the first and leak it.
    if (browser == nullptr)
        browse(running);
}

void ZeroconfBrowser::zeroconfStopped()
{
    // With the instances gone update() finds an empty list, so the listener is told just when
    // something had been listed.
    freeAll();
    update();
}

void ZeroconfBrowser::browse(AvahiClient* running)
{
    // Every interface and both protocols are browsed, so one service may appear several times: on
    // two interfaces with IPv4 and IPv6, up to four instances. If Avahi returns null, browser
    // stays null and the next zeroconfRunning() tries again.
    browser =
        avahi_service_browser_new(running, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.toRawUTF8(),
                                  nullptr, (AvahiLookupFlags) 0, Callbacks::browse, this);
}

void ZeroconfBrowser::serviceAppeared(AvahiClient* running, int interface, int protocol,
                                      const char* name, const char* domain)
{
    // Held by pointer because the resolver keeps the Instance's address, which must not move when
    // the vector grows.
    auto instance = std::make_unique<Instance>(Instance{ *this,
                                                         interface,
                                                         protocol,
                                                         juce::String::fromUTF8(name),
                                                         juce::String::fromUTF8(domain),
                                                         {},
                                                         {},
                                                         {} });
    // The address the OSC link can reach: IPv4, whichever protocol found the service.
    instance->resolver = avahi_service_resolver_new(
        running, interface, protocol, name, type.toRawUTF8(), domain, AVAHI_PROTO_INET,
        (AvahiLookupFlags) 0, Callbacks::resolve, instance.get());
    // No update() here: an unresolved instance cannot change the list.
    instances.push_back(std::move(instance));
}

void ZeroconfBrowser::serviceGone(int interface, int protocol, const char* name, const char* domain)
{
    const auto serviceName = juce::String::fromUTF8(name);
    const auto serviceDomain = juce::String::fromUTF8(domain);
    // All four values identify a sighting. The same name on another interface or protocol is a
    // separate instance and must stay.
    const auto found = std::find_if(instances.begin(), instances.end(),
                                    [&](const auto& instance)
                                    {
                                        return instance->interface == interface &&
                                               instance->protocol == protocol &&
                                               instance->name == serviceName &&
                                               instance->domain == serviceDomain;
                                    });
    if (found == instances.end())
        return;
    // An instance still being looked up has an open resolver that points at it, so that goes
    // before the Instance does.
    if ((*found)->resolver != nullptr)
        avahi_service_resolver_free((*found)->resolver);
    instances.erase(found);
    // If another instance of the same name is resolved, the name stays listed, perhaps with that
    // one's address.
    update();
}

void ZeroconfBrowser::instanceResolved(Instance& instance, const char* address, uint16_t port,
                                       int flags)
{
    // Done with: a resolver left open on a name keeps avahi-daemon from noticing that this
    // program's own announcement of the same name clashes with the holder's (the program then
    // takes the name from a host that held it first). A service that changes its address or
    // port goes and comes back, and is resolved anew.
    avahi_service_resolver_free(instance.resolver);
    instance.resolver = nullptr;
    instance.resolved = true;
    // The name is the one browsed, not the one resolved, so serviceGone() and update() compare
    // like with like.
    instance.service = { instance.name, juce::String::fromUTF8(address), (int) port,
                         (flags & AVAHI_LOOKUP_RESULT_LOCAL) != 0 };
    update();
}

void ZeroconfBrowser::instanceLost(Instance& instance)
{
    // The resolver has given up (the host did not answer); the service is listed when it goes
    // and comes back, and is found anew.
    avahi_service_resolver_free(instance.resolver);
    instance.resolver = nullptr;
    instance.resolved = false;
    update();
}

void ZeroconfBrowser::update()
{
    std::vector<Service> found;
    for (const auto& instance : instances)
    {
        const auto sameName = [&](const Service& s) { return s.name == instance->name; };
        if (instance->resolved && std::none_of(found.begin(), found.end(), sameName) &&
            !client.isOwnService(instance->name, type))
            found.push_back(instance->service);
    }
    // Natural order puts "KOV 2" before "KOV 10". Sorting also keeps the comparison below from
    // seeing a mere change of order as news.
    std::sort(found.begin(), found.end(),
              [](const Service& a, const Service& b) { return a.name.compareNatural(b.name) < 0; });
    if (found == services)
        return;
    // Stored before the call, so that a listener reading getServices() gets the new list.
    services = std::move(found);
    listener.zeroconfServicesChanged();
}

// Leaves services as it was; callers that want the listener to know call update() afterwards.
void ZeroconfBrowser::freeAll()
{
    for (const auto& instance : instances)
        if (instance->resolver != nullptr)
            avahi_service_resolver_free(instance->resolver);
    instances.clear();
    if (browser != nullptr)
        avahi_service_browser_free(browser);
    browser = nullptr;
}
