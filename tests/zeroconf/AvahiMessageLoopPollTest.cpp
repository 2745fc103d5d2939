/*
 * Drives AvahiMessageLoopPoll through the C function table that Avahi would use, with real sockets
 * and real time. The probes are the user data of the callbacks: they count or record each call and
 * then run a function of the test, which may change or free the very watch or timeout that called.
 * Callbacks arrive while the message loop is pumped, so a test pumps until the call it expects and
 * then a little longer to catch one too many.
 */
#include "zeroconf/AvahiMessageLoopPoll.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>
// The event loop's own list of the descriptors it watches.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
/** A connected pair of stream sockets, closed at the end. */
struct SocketPair
{
    int fds[2] = { -1, -1 };
    SocketPair() { EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds)); }
    ~SocketPair()
    {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void send() { EXPECT_EQ(1, ::write(fds[1], "x", 1)); }
    // Reads until nothing is left; MSG_DONTWAIT makes recv fail then, where it would otherwise
    // block. A byte left behind would keep the descriptor readable and bring further calls.
    void drain()
    {
        char buffer[64];
        while (::recv(fds[0], buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
        {
        }
    }
    void closePeer()
    {
        ::close(fds[1]);
        // Marks the end as closed, so that the destructor does not close the same number a second
        // time.
        fds[1] = -1;
    }
};

bool isRegistered(int fd)
{
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

/** What Avahi would hand the poll: a callback with its user data, which records each call and
    then runs `then` (the code under a callback that changes the poll). */
struct WatchProbe
{
    std::vector<AvahiWatchEvent> calls;
    std::function<void(AvahiWatch*)> then;

    // A static function, since Avahi takes a plain function pointer; the probe comes back through
    // the user data. The event is recorded first, because `then` may free the watch.
    static void callback(AvahiWatch* watch, int, AvahiWatchEvent event, void* userdata)
    {
        auto& probe = *static_cast<WatchProbe*>(userdata);
        probe.calls.push_back(event);
        if (probe.then)
            probe.then(watch);
    }
};

struct TimeoutProbe
{
    int calls = 0;
    // The time last asked for, set by in() and read by the callback to detect an early call.
    struct timeval due
    {
    };
    bool early = false; // a call before the time asked for
    std::function<void(AvahiTimeout*)> then;

    static void callback(AvahiTimeout* timeout, void* userdata)
    {
        auto& probe = *static_cast<TimeoutProbe*>(userdata);
        ++probe.calls;
        // avahi_age gives the time since `due`, which is negative as long as `due` lies ahead.
        // Once set, the flag stays set through later calls.
        probe.early = probe.early || avahi_age(&probe.due) < 0;
        if (probe.then)
            probe.then(timeout);
    }

    // Sets `due` to so many milliseconds from now and returns its address. avahi_elapse_time takes
    // an unsigned delay, so a negative one counts as 0 there and is added afterwards: -1000
    // becomes -1,000,000 microseconds, a time one second ago.
    const struct timeval* in(int milliseconds)
    {
        avahi_elapse_time(&due, (unsigned) std::max(milliseconds, 0), 0);
        if (milliseconds < 0)
            avahi_timeval_add(&due, (AvahiUsec) milliseconds * 1000);
        return &due;
    }
};

class AvahiMessageLoopPollTest : public ::testing::Test
{
protected:
    // Declared before `api`, which refers to the table that this object provides.
    AvahiMessageLoopPoll poll;
    const AvahiPoll& api = *poll.get();
};
} // namespace

TEST_F(AvahiMessageLoopPollTest, WatchWakesOnlyForWhatItAsksAndOnlyWhileItAsks)
{
    SocketPair pair;
    WatchProbe probe;
    probe.then = [&](AvahiWatch* watch)
    {
        // Inside a callback, watch_get_events tells which event it was called for.
        EXPECT_EQ(AVAHI_WATCH_IN, api.watch_get_events(watch));
        pair.drain();
    };
    auto* watch = api.watch_new(&api, pair.fds[0], AVAHI_WATCH_IN, WatchProbe::callback, &probe);
    EXPECT_TRUE(isRegistered(pair.fds[0]));

    pumpFor(50);
    EXPECT_TRUE(probe.calls.empty()) << "called with nothing to read";
    pair.send();
    ASSERT_TRUE(pumpUntil([&] { return probe.calls.size() == 1; }));
    EXPECT_EQ(AVAHI_WATCH_IN, probe.calls[0]);

    // Asking for nothing takes the descriptor off the event loop.
    api.watch_update(watch, (AvahiWatchEvent) 0);
    EXPECT_FALSE(isRegistered(pair.fds[0]));
    pair.send();
    pumpFor(50);
    EXPECT_EQ(1u, probe.calls.size()) << "called while it asked for nothing";

    api.watch_update(watch, AVAHI_WATCH_IN);
    // The byte sent while the watch was off is still in the socket, so asking again is enough to
    // get the call.
    EXPECT_TRUE(pumpUntil([&] { return probe.calls.size() == 2; })) << "the waiting byte";

    api.watch_free(watch);
    EXPECT_FALSE(isRegistered(pair.fds[0]));
}

TEST_F(AvahiMessageLoopPollTest, WatchesSharingADescriptorEachGetTheirOwnEvents)
{
    // As D-Bus does: one watch for reading, one for writing, on the same socket.
    SocketPair pair;
    WatchProbe reader, writer;
    reader.then = [&](AvahiWatch*) { pair.drain(); };
    // An idle socket is writable all the time, so the writer stops asking after its first call;
    // otherwise it would be called again and again.
    writer.then = [&](AvahiWatch* watch) { api.watch_update(watch, (AvahiWatchEvent) 0); };
    auto* readWatch =
        api.watch_new(&api, pair.fds[0], AVAHI_WATCH_IN, WatchProbe::callback, &reader);
    auto* writeWatch =
        api.watch_new(&api, pair.fds[0], AVAHI_WATCH_OUT, WatchProbe::callback, &writer);

    ASSERT_TRUE(pumpUntil([&] { return writer.calls.size() == 1; }));
    EXPECT_EQ(AVAHI_WATCH_OUT, writer.calls[0]);
    EXPECT_TRUE(reader.calls.empty()) << "the reader woke for the writer's event";
    EXPECT_TRUE(isRegistered(pair.fds[0])) << "the reader still asks";

    pair.send();
    ASSERT_TRUE(pumpUntil([&] { return reader.calls.size() == 1; }));
    EXPECT_EQ(AVAHI_WATCH_IN, reader.calls[0]);
    EXPECT_EQ(1u, writer.calls.size()) << "the writer asked for nothing any more";

    api.watch_free(writeWatch);
    api.watch_free(readWatch);
    EXPECT_FALSE(isRegistered(pair.fds[0]));
}

TEST_F(AvahiMessageLoopPollTest, WatchFreedByAnotherInTheSameDispatchIsNotCalled)
{
    SocketPair pair;
    WatchProbe first, second;
    AvahiWatch* watches[2] = {};
    // Whichever runs first frees both: itself and the other one.
    const auto freeBoth = [&](AvahiWatch*)
    {
        pair.drain();
        // The exchange empties each slot as its watch is freed, so a second run of this function
        // would free nothing twice.
        for (auto*& watch : watches)
            if (watch != nullptr)
                api.watch_free(std::exchange(watch, nullptr));
    };
    first.then = second.then = freeBoth;
    watches[0] = api.watch_new(&api, pair.fds[0], AVAHI_WATCH_IN, WatchProbe::callback, &first);
    watches[1] = api.watch_new(&api, pair.fds[0], AVAHI_WATCH_IN, WatchProbe::callback, &second);

    pair.send();
    ASSERT_TRUE(pumpUntil([&] { return first.calls.size() + second.calls.size() > 0; }));
    pumpFor(50);
    // The sum is checked because either watch may come first; what counts is that the other is not
    // called after being freed.
    EXPECT_EQ(1u, first.calls.size() + second.calls.size());
    EXPECT_FALSE(isRegistered(pair.fds[0]));
}

TEST_F(AvahiMessageLoopPollTest, HangUpReachesAWatchThatAsksOnlyForInput)
{
    SocketPair pair;
    WatchProbe probe;
    // As the D-Bus connection does when the bus goes: the watch is freed on the hang-up.
    probe.then = [&](AvahiWatch* watch) { api.watch_free(watch); };
    // The pointer is not kept, since the callback frees the watch.
    api.watch_new(&api, pair.fds[0], AVAHI_WATCH_IN, WatchProbe::callback, &probe);

    pair.closePeer();
    ASSERT_TRUE(pumpUntil([&] { return !probe.calls.empty(); }));
    // Tested as a bit, because the hang-up may come together with other events.
    EXPECT_NE(0, probe.calls[0] & AVAHI_WATCH_HUP);
    pumpFor(50);
    EXPECT_EQ(1u, probe.calls.size());
}

TEST_F(AvahiMessageLoopPollTest, TimeoutFiresOnceNeverBeforeItsTime)
{
    // One time that has passed, one that is due at once and one still ahead.
    for (const int delayMs : { -1000, 0, 30 })
    {
        SCOPED_TRACE("due in " + std::to_string(delayMs) + " ms");
        TimeoutProbe probe;
        auto* timeout = api.timeout_new(&api, probe.in(delayMs), TimeoutProbe::callback, &probe);
        ASSERT_TRUE(pumpUntil([&] { return probe.calls > 0; }));
        // Longer than the longest delay, so that a timeout which repeats would be counted again.
        pumpFor(80);
        EXPECT_EQ(1, probe.calls);
        EXPECT_FALSE(probe.early);
        api.timeout_free(timeout);
    }
}

TEST_F(AvahiMessageLoopPollTest,
       TimeoutDisarmedOrFreedNeverFiresAndMayBeReArmedOrFreedInItsCallback)
{
    TimeoutProbe disarmed, freed, reArmed, selfFreeing;
    auto* disarmedTimeout =
        api.timeout_new(&api, disarmed.in(20), TimeoutProbe::callback, &disarmed);
    // A null time disarms the timeout but keeps it, so it still has to be freed at the end.
    api.timeout_update(disarmedTimeout, nullptr);
    // Freed before the loop runs, although it was due at once: creating a timeout must not call it
    // directly.
    api.timeout_free(api.timeout_new(&api, freed.in(0), TimeoutProbe::callback, &freed));

    // As D-Bus does with a timeout it keeps: armed again from its own callback.
    reArmed.then = [&](AvahiTimeout* timeout)
    {
        // Arms it again after the first call and not after the second, so exactly two calls are
        // expected. in(10) also moves `due`, so the second call is measured against its own time.
        if (reArmed.calls < 2)
            api.timeout_update(timeout, reArmed.in(10));
    };
    auto* reArmedTimeout = api.timeout_new(&api, reArmed.in(10), TimeoutProbe::callback, &reArmed);
    selfFreeing.then = [&](AvahiTimeout* timeout) { api.timeout_free(timeout); };
    api.timeout_new(&api, selfFreeing.in(0), TimeoutProbe::callback, &selfFreeing);

    EXPECT_TRUE(pumpUntil([&] { return reArmed.calls == 2 && selfFreeing.calls == 1; }));
    pumpFor(80);
    EXPECT_EQ(0, disarmed.calls);
    EXPECT_EQ(0, freed.calls);
    EXPECT_EQ(2, reArmed.calls);
    EXPECT_EQ(1, selfFreeing.calls);
    EXPECT_FALSE(reArmed.early);

    // Just these two are left; the others were freed above or in their own callback.
    api.timeout_free(disarmedTimeout);
    api.timeout_free(reArmedTimeout);
}
