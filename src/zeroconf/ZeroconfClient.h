#pragma once

#include "zeroconf/AvahiMessageLoopPoll.h"

#include <juce_events/juce_events.h>

#include <memory>

struct AvahiClient;

/** The program's one connection to the local avahi-daemon (over the D-Bus system bus), through
    Avahi's client library on the message loop (AvahiMessageLoopPoll). It follows the daemon by
    itself: while there is none it waits for it (Avahi's AVAHI_CLIENT_NO_FAIL: the library
    watches the bus for the daemon's name, nothing polls); when the daemon goes away it
    connects anew and waits again; when there is no system bus at all it tries again after
    1 s, then after twice as long each time, up to every 30 s. Each time the daemon is ready,
    its announcers and browsers (its Users) register again.

    Message thread only. Every callback comes on the message thread, never from inside a call
    into this class. */
class ZeroconfClient : private juce::AsyncUpdater, private juce::Timer
{
public:
    enum class Status
    {
        noDaemon, // no avahi-daemon or no system bus: nothing is announced or found
        starting, // the daemon is there and still establishing the host's name
        running   // announcers are announced, browsers browse
    };

    /** What the program prints, once, when the status becomes noDaemon. */
    static constexpr const char* noDaemonLine = "KOV: no zeroconf (avahi-daemon is not "
                                                "running): KOV is not announced; type "
                                                "addresses by hand";

    class Listener
    {
    public:
        /** The status has changed (never called from the constructor). */
        virtual void zeroconfStatusChanged(Status status) = 0;

    protected:
        ~Listener() = default;
    };

    /** An announcer or a browser: what it holds of Avahi's lives between zeroconfRunning and
        zeroconfStopped. */
    class User
    {
    public:
        /** The daemon is ready: create what Avahi's client is to hold (entry groups,
            browsers). */
        virtual void zeroconfRunning(AvahiClient* client) = 0;

        /** The daemon is not ready any more, or gone: free everything created on the client,
            which is still valid during this call. */
        virtual void zeroconfStopped() = 0;

        /** Whether this user has the service `name` of `type` announced (or being announced)
            at the moment. */
        virtual bool announces(const juce::String&, const juce::String&) const { return false; }

        /** The services that the users announce have changed (see ownServicesChanged). */
        virtual void zeroconfOwnServicesChanged() {}

    protected:
        ~User() = default;
    };

    /** Connects at once; the status is known on return. The listener, when given, must
        outlive the client. */
    explicit ZeroconfClient(Listener* listener = nullptr);

    /** Disconnects. Every User must be gone already. */
    ~ZeroconfClient() override;

    Status getStatus() const noexcept { return status; }

    /** The client while the status is running, else null. */
    AvahiClient* getRunningClient() const noexcept;

    /** A user hears of every change from now on; one already running must look at
        getRunningClient() itself. */
    void addUser(User& user);
    void removeUser(User& user);

    /** Whether one of the users has this service announced, i.e. it is the program's own. */
    bool isOwnService(const juce::String& name, const juce::String& type) const;

    /** Called by a user whose announced service or name has changed; tells every user. */
    void ownServicesChanged();

private:
    struct Callbacks; // Avahi's C callbacks

    void connect();
    /** Connects again after the next delay: 1 s, then twice the last, up to 30 s. */
    void retryLater();
    void clientStateChanged(AvahiClient* changed, int state);
    void setStatus(Status newStatus);
    void stopUsers();
    /** Frees a failed client and connects anew. */
    void handleAsyncUpdate() override;
    void timerCallback() override;

    Listener* const listener;
    AvahiMessageLoopPoll poll; // outlives the client, which is freed in the destructor's body
    AvahiClient* client = nullptr;
    Status status = Status::noDaemon;
    bool quiet = true;            // the listener hears nothing (construction, destruction)
    bool usersRunning = false;    // the users hold objects on the client
    bool ranSinceFailure = false; // the client reached the running state since the last failure
    int retryDelayMs = 0;         // the last delay before connecting again; 0 after running
    juce::ListenerList<User> users;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZeroconfClient)
};
