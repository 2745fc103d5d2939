#pragma once

#include "zeroconf/ZeroconfClient.h"
#include "zeroconf/ZeroconfService.h"

#include <juce_events/juce_events.h>

struct AvahiEntryGroup;

/** Publishes one service through the zeroconf client while asked to: from announce() to
    withdraw(), and again by itself each time the daemon is ready anew (it starts, restarts, or
    has renamed the host). A name already taken, on this machine or on the network, gives way
    to Avahi's alternative ("KOV on studio #2", then "#3"...); a new registration starts from
    the name asked for again.

    Message thread only. The listener hears every outcome on the message thread, never from
    inside a call into the announcer. */
class ZeroconfAnnouncer : private ZeroconfClient::User, private juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        /** The service is on the network as nameInUse: the name asked for, or the
            alternative that a clash gave. Called each time it is established anew. */
        virtual void zeroconfAnnounced(const juce::String& nameInUse) = 0;

        /** Avahi refused the service; cause says why in a few words (Avahi's). The service
            stays unannounced until the daemon is ready anew or announce() is called. */
        virtual void zeroconfAnnouncementFailed(const juce::String& cause) = 0;

    protected:
        ~Listener() = default;
    };

    /** Announces nothing yet. The client and the listener must outlive the announcer. */
    ZeroconfAnnouncer(ZeroconfClient& client, Listener& listener);

    /** Withdraws the service. */
    ~ZeroconfAnnouncer() override;

    /** Publishes service, in place of any other this announcer has published. A name longer
        than DNS-SD allows (63 bytes of UTF-8) is cut to fit. Without a daemon, the service is
        published as soon as one is ready. */
    void announce(const ZeroconfService& service);

    /** Changes the TXT record of the service announced: in place where Avahi can, else by
        publishing the service anew. Kept for the next announcement when nothing is
        announced. */
    void setTxt(const juce::StringArray& txt);

    /** Takes the service off the network (Avahi sends its goodbye). */
    void withdraw();

    /** Whether announce() has been called since the last withdraw(). */
    bool isAnnouncing() const noexcept { return announcing; }

    /** The name under which the service is established, or empty while it is not. */
    const juce::String& getNameInUse() const noexcept { return nameInUse; }

    /** The longest instance name that DNS-SD allows, in bytes of UTF-8. */
    static constexpr int maxNameBytes = 63;

private:
    struct Callbacks; // Avahi's C callbacks

    void zeroconfRunning(AvahiClient* client) override;
    void zeroconfStopped() override;
    bool announces(const juce::String& name, const juce::String& type) const override;

    void publish(AvahiClient* client);
    /** Adds the service to the empty group under candidate (or, where the name is taken on
        this machine, the next alternative) and commits it. */
    void addAndCommit();
    void groupStateChanged(AvahiEntryGroup* changed, int state);
    void fail(const juce::String& cause);
    void freeGroup();
    void handleAsyncUpdate() override;

    ZeroconfClient& client;
    Listener& listener;
    ZeroconfService wanted;
    bool announcing = false;
    AvahiEntryGroup* group = nullptr;
    juce::String candidate; // the name registered or being registered
    juce::String nameInUse; // candidate once established
    juce::String failure;   // a cause waiting to reach the listener

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZeroconfAnnouncer)
};
