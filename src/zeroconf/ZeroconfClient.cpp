#include "zeroconf/ZeroconfClient.h"

#include <avahi-client/client.h>

#include <algorithm>

namespace
{
constexpr int firstRetryMs = 1000;
constexpr int longestRetryMs = 30000;
} // namespace

struct ZeroconfClient::Callbacks
{
    static void state(AvahiClient* client, AvahiClientState state, void* userdata)
    {
        static_cast<ZeroconfClient*>(userdata)->clientStateChanged(client, (int) state);
    }
};

ZeroconfClient::ZeroconfClient(Listener* statusListener)
    : listener(statusListener)
{
    connect();
    quiet = false;
}

ZeroconfClient::~ZeroconfClient()
{
    jassert(users.isEmpty());
    quiet = true;
    cancelPendingUpdate();
    stopTimer();
    if (client != nullptr)
        avahi_client_free(client);
}

AvahiClient* ZeroconfClient::getRunningClient() const noexcept
{
    return status == Status::running ? client : nullptr;
}

void ZeroconfClient::addUser(User& user)
{
    users.add(&user);
}

void ZeroconfClient::removeUser(User& user)
{
    users.remove(&user);
}

bool ZeroconfClient::isOwnService(const juce::String& name, const juce::String& type) const
{
    const auto& all = users.getListeners();
    return std::any_of(all.begin(), all.end(),
                       [&](const User* user) { return user->announces(name, type); });
}

void ZeroconfClient::ownServicesChanged()
{
    users.call([](User& user) { user.zeroconfOwnServicesChanged(); });
}

void ZeroconfClient::connect()
{
    int error = 0;
    // The state callback runs inside this call already, and sets client.
    auto* created =
        avahi_client_new(poll.get(), AVAHI_CLIENT_NO_FAIL, Callbacks::state, this, &error);
    if (created != nullptr)
    {
        client = created;
        return;
    }
    // Even with AVAHI_CLIENT_NO_FAIL the library gives up when the system bus itself is
    // missing; nothing announces a bus that appears later, so ask again from time to time.
    client = nullptr;
    setStatus(Status::noDaemon);
    retryLater();
}

void ZeroconfClient::retryLater()
{
    retryDelayMs = retryDelayMs == 0 ? firstRetryMs : std::min(retryDelayMs * 2, longestRetryMs);
    startTimer(retryDelayMs);
}

void ZeroconfClient::clientStateChanged(AvahiClient* changed, int state)
{
    client = changed;
    switch (state)
    {
        case AVAHI_CLIENT_S_RUNNING:
            ranSinceFailure = true;
            retryDelayMs = 0;
            setStatus(Status::running);
            usersRunning = true;
            users.call([this](User& user) { user.zeroconfRunning(client); });
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The host's name is being (re)established: services wait for the new one.
            stopUsers();
            setStatus(Status::starting);
            break;
        case AVAHI_CLIENT_CONNECTING:
            stopUsers();
            setStatus(Status::noDaemon);
            break;
        case AVAHI_CLIENT_FAILURE:
        default:
            // Lost the daemon or the bus. The client is freed and made anew outside Avahi's
            // callback, and so are the users' objects, which the library would otherwise free
            // under them.
            setStatus(Status::noDaemon);
            triggerAsyncUpdate();
            break;
    }
}

void ZeroconfClient::setStatus(Status newStatus)
{
    if (status == newStatus)
        return;
    status = newStatus;
    if (listener != nullptr && !quiet)
        listener->zeroconfStatusChanged(status);
}

void ZeroconfClient::stopUsers()
{
    if (!usersRunning)
        return;
    usersRunning = false;
    users.call([](User& user) { user.zeroconfStopped(); });
}

void ZeroconfClient::handleAsyncUpdate()
{
    stopUsers();
    if (client != nullptr)
        avahi_client_free(client);
    client = nullptr;

    // A daemon that was there a moment ago is waited for at once; a client that failed
    // without ever reaching the daemon waits first, so that a failure that repeats itself
    // (a bus that refuses the client) does not spin.
    if (std::exchange(ranSinceFailure, false))
    {
        connect();
        return;
    }
    retryLater();
}

void ZeroconfClient::timerCallback()
{
    stopTimer();
    connect();
}
