#include "zeroconf/AvahiMessageLoopPoll.h"

#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include <poll.h>

namespace
{
class MessageLoopWatches;
}

/** One descriptor watch of Avahi's. Freed watches stay (marked) until no dispatch runs. */
struct AvahiWatch
{
    MessageLoopWatches* loop;
    int fd;
    AvahiWatchEvent wanted;
    AvahiWatchCallback callback;
    void* userdata;
    AvahiWatchEvent happened = (AvahiWatchEvent) 0; // the events of the latest dispatch
    bool freed = false;
};

/** One timeout of Avahi's: a one-shot timer, or, when the time has come already, a message
    posted to the message thread (Avahi asks for that after every D-Bus message received). */
struct AvahiTimeout : private juce::Timer, private juce::AsyncUpdater
{
    AvahiTimeout(MessageLoopWatches& owner, AvahiTimeoutCallback timeoutCallback, void* data)
        : loop(owner)
        , callback(timeoutCallback)
        , userdata(data)
    {
    }

    ~AvahiTimeout() override { cancelPendingUpdate(); }

    /** Arms the timeout for the absolute time `when` (gettimeofday's clock, as Avahi's
        avahi_elapse_time gives it), or disarms it when `when` is null. */
    void set(const struct timeval* when)
    {
        stopTimer();
        cancelPendingUpdate();
        if (when == nullptr)
            return;
        due = *when;
        armForDue();
    }

    MessageLoopWatches& loop;

private:
    void armForDue()
    {
        const AvahiUsec late = avahi_age(&due);
        if (late >= 0)
            triggerAsyncUpdate();
        else
            startTimer((int) std::min<AvahiUsec>((-late + 999) / 1000, INT_MAX));
    }

    void timerCallback() override
    {
        stopTimer();
        // A JUCE timer may end a few milliseconds early (it counts from the timer thread's
        // last round); Avahi is never called before its time.
        if (avahi_age(&due) < 0)
            armForDue();
        else
            fire();
    }

    void handleAsyncUpdate() override { fire(); }

    // The callback may free this timeout: nothing touches it afterwards.
    void fire() { callback(this, userdata); }

    const AvahiTimeoutCallback callback;
    void* const userdata;
    struct timeval due
    {
    };
};

namespace
{
/** The watches and timeouts of one AvahiPoll, and the descriptors registered for them. */
class MessageLoopWatches : public std::enable_shared_from_this<MessageLoopWatches>
{
public:
    MessageLoopWatches()
    {
        api.userdata = this;
        api.watch_new = watchNew;
        api.watch_update = watchUpdate;
        api.watch_get_events = watchGetEvents;
        api.watch_free = watchFree;
        api.timeout_new = timeoutNew;
        api.timeout_update = timeoutUpdate;
        api.timeout_free = timeoutFree;
    }

    ~MessageLoopWatches()
    {
        // Avahi's client frees its watches and timeouts before the poll goes; whatever is left
        // must stop reaching this object.
        jassert(timeouts.empty());
        for (const auto& [fd, mask] : registered)
            juce::LinuxEventLoop::unregisterFdCallback(fd);
    }

    AvahiPoll api{};

private:
    static AvahiWatch* watchNew(const AvahiPoll* poll, int fd, AvahiWatchEvent event,
                                AvahiWatchCallback callback, void* userdata)
    {
        auto& self = *static_cast<MessageLoopWatches*>(poll->userdata);
        self.watches.push_back(
            std::make_unique<AvahiWatch>(AvahiWatch{ &self, fd, event, callback, userdata }));
        auto* watch = self.watches.back().get();
        self.updateRegistration(fd);
        return watch;
    }

    static void watchUpdate(AvahiWatch* watch, AvahiWatchEvent event)
    {
        watch->wanted = event;
        watch->loop->updateRegistration(watch->fd);
    }

    static AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->happened; }

    static void watchFree(AvahiWatch* watch)
    {
        // Unregistered at once: Avahi closes the descriptor next, and the number may come back
        // for another socket of the program.
        watch->freed = true;
        watch->loop->updateRegistration(watch->fd);
        watch->loop->sweep();
    }

    static AvahiTimeout* timeoutNew(const AvahiPoll* poll, const struct timeval* when,
                                    AvahiTimeoutCallback callback, void* userdata)
    {
        auto& self = *static_cast<MessageLoopWatches*>(poll->userdata);
        self.timeouts.push_back(std::make_unique<AvahiTimeout>(self, callback, userdata));
        auto* timeout = self.timeouts.back().get();
        timeout->set(when);
        return timeout;
    }

    static void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when)
    {
        timeout->set(when);
    }

    static void timeoutFree(AvahiTimeout* timeout)
    {
        auto& list = timeout->loop.timeouts;
        list.erase(std::find_if(list.begin(), list.end(),
                                [timeout](const auto& t) { return t.get() == timeout; }));
    }

    /** Registers fd for the union of the events its live watches want, or unregisters it when
        they want none (a descriptor registered for nothing would still wake the loop on a
        hang-up, over and over). */
    void updateRegistration(int fd)
    {
        short mask = 0;
        for (const auto& watch : watches)
            if (!watch->freed && watch->fd == fd)
                mask = (short) (mask | watch->wanted);

        const auto found = registered.find(fd);
        if (mask == (found == registered.end() ? 0 : found->second))
            return;
        if (found != registered.end())
        {
            juce::LinuxEventLoop::unregisterFdCallback(fd);
            registered.erase(found);
        }
        if (mask == 0)
            return;
        juce::LinuxEventLoop::registerFdCallback(
            fd,
            [weak = weak_from_this()](int readyFd)
            {
                if (const auto self = weak.lock())
                    self->dispatch(readyFd);
            },
            mask);
        registered[fd] = mask;
    }

    /** Hands the events that fd has now to each watch that wants them. The event loop may call
        this for a descriptor already unregistered in the same round, so the events are asked
        of the descriptor again here. */
    void dispatch(int fd)
    {
        const auto found = registered.find(fd);
        if (found == registered.end())
            return;
        pollfd ready{ fd, found->second, 0 };
        if (::poll(&ready, 1, 0) <= 0 || ready.revents == 0)
            return;

        ++dispatching;
        // Watches that the callbacks add meanwhile wait for the next round.
        const auto count = watches.size();
        for (size_t i = 0; i < count; ++i)
        {
            auto& watch = *watches[i];
            if (watch.freed || watch.fd != fd || watch.wanted == 0)
                continue;
            const auto happened =
                (AvahiWatchEvent) (ready.revents &
                                   (watch.wanted | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP));
            if (happened == 0)
                continue;
            watch.happened = happened;
            watch.callback(&watch, fd, happened, watch.userdata);
        }
        --dispatching;
        sweep();
    }

    void sweep()
    {
        if (dispatching > 0)
            return;
        watches.erase(std::remove_if(watches.begin(), watches.end(),
                                     [](const auto& watch) { return watch->freed; }),
                      watches.end());
    }

    std::vector<std::unique_ptr<AvahiWatch>> watches;
    std::vector<std::unique_ptr<AvahiTimeout>> timeouts;
    std::map<int, short> registered; // fd -> events registered with the event loop
    int dispatching = 0;             // nesting depth of dispatch()
};
} // namespace

struct AvahiMessageLoopPoll::Loop : MessageLoopWatches
{
};

AvahiMessageLoopPoll::AvahiMessageLoopPoll()
    : loop(std::make_shared<Loop>())
{
}

AvahiMessageLoopPoll::~AvahiMessageLoopPoll() = default;

const AvahiPoll* AvahiMessageLoopPoll::get() const noexcept
{
    return &loop->api;
}
