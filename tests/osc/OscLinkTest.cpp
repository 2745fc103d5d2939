#include "osc/OscLink.h"
#include "traffic/TrafficMonitor.h"

#include "support/MessagePump.h"
#include "support/StdoutCapture.h"
#include "support/UdpPeer.h"

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The link's life cycle on its own, with a host lookup that answers only when the test lets
// it, as a resolver that does not answer would keep it waiting.

namespace
{
/** A host lookup that waits until released, then answers 127.0.0.1 (or nothing). Its state
    is shared with the lookup threads, which may outlive the test's objects. */
class HeldLookup
{
public:
    OscLink::HostLookup function() const
    {
        return [state = state](const std::string&) -> std::optional<UdpLink::Ipv4Address>
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->waiting;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            --state->waiting;
            state->changed.notify_all();
            if (!state->resolves)
                return std::nullopt;
            return UdpLink::Ipv4Address{ 127, 0, 0, 1 };
        };
    }

    void release(bool resolves = true)
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->released = true;
        state->resolves = resolves;
        state->changed.notify_all();
    }

    /** Waits until `count` lookups are waiting; false after 2 s. */
    bool waitForWaiting(int count) const
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        return state->changed.wait_for(lock, std::chrono::seconds(2),
                                       [&] { return state->waiting == count; });
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        bool released = false, resolves = true;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

class RecordingListener : public OscLinkListener
{
public:
    void oscMidiReceived(const juce::MidiMessage&) override { ++received; }
    void oscDatagramsReceived() override {}
    void oscLinkConnected() override { ++connected; }
    void oscLinkFailed(const juce::String& cause) override { causes.add(cause); }

    int received = 0, connected = 0;
    juce::StringArray causes;
};

/** Whether a socket of this process holds the port: a new bind to it fails. */
bool portTaken(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t) port);
    const bool taken = ::bind(fd, (sockaddr*) &a, sizeof a) != 0;
    ::close(fd);
    return taken;
}

TEST(OscLinkLifeCycle, TheAttemptCompletesOnTheMessageThreadWhenTheLookupAnswers)
{
    HeldLookup lookup;
    RecordingListener listener;
    TrafficMonitor traffic;
    OscLink link(listener, traffic, lookup.function());
    const int port = freePort();

    captureStdout();
    link.connect("somewhere", juce::String(port), "10001");
    ASSERT_TRUE(lookup.waitForWaiting(1));
    pumpFor(50); // the message loop runs on while the lookup waits
    EXPECT_EQ(listener.connected + listener.causes.size(), 0);

    lookup.release();
    EXPECT_TRUE(pumpUntil([&] { return listener.connected == 1; }));
    EXPECT_TRUE(portTaken(port));
    EXPECT_EQ(capturedStdout(), "");
    link.disconnect();
    EXPECT_FALSE(portTaken(port));
}

TEST(OscLinkLifeCycle, OutcomesAreNeverReportedFromInsideConnect)
{
    HeldLookup lookup;
    lookup.release(false);
    RecordingListener listener;
    TrafficMonitor traffic;
    OscLink link(listener, traffic, lookup.function());

    captureStdout();
    for (const auto& [local, remote] : { std::pair<juce::String, juce::String>{ "0", "10001" },
                                         { "10000", "65536" },
                                         { juce::String(freePort()), "10001" } })
    {
        const auto before = listener.causes.size();
        link.connect("nowhere", local, remote);
        EXPECT_EQ(listener.causes.size(), before) << local << " " << remote;
        EXPECT_TRUE(pumpUntil([&] { return listener.causes.size() == before + 1; }));
    }
    EXPECT_EQ(capturedStdout(), "[OSC] local port must be 1-65535\n"
                                "[OSC] remote port must be 1-65535\n"
                                "[OSC] host \"nowhere\" could not be found\n");
    EXPECT_EQ(listener.causes[2], "host \"nowhere\" could not be found");
}

TEST(OscLinkLifeCycle, DisconnectWhileTheLookupWaitsAbandonsTheAttempt)
{
    HeldLookup lookup;
    RecordingListener listener;
    TrafficMonitor traffic;
    OscLink link(listener, traffic, lookup.function());
    const int port = freePort();

    link.connect("somewhere", juce::String(port), "10001");
    ASSERT_TRUE(lookup.waitForWaiting(1));
    link.disconnect();
    lookup.release();
    ASSERT_TRUE(lookup.waitForWaiting(0));
    pumpFor(50);
    EXPECT_EQ(listener.connected, 0);
    EXPECT_TRUE(listener.causes.isEmpty());
    EXPECT_FALSE(portTaken(port)) << "the late answer opened the socket";

    // A new attempt after an abandoned one completes as usual.
    link.connect("somewhere", juce::String(port), "10001");
    EXPECT_TRUE(pumpUntil([&] { return listener.connected == 1; }));
}

// The link goes while its lookup still waits (as at quit): the destructor returns at once, and
// the lookup thread's late answer, on its own thread, reaches nothing.
TEST(OscLinkLifeCycle, ConcurrencyTheLinkGoesWhileItsLookupWaits)
{
    HeldLookup lookup;
    RecordingListener listener;
    TrafficMonitor traffic;
    for (int i = 0; i < 20; ++i)
    {
        auto link = std::make_unique<OscLink>(listener, traffic, lookup.function());
        link->connect("somewhere", juce::String(freePort()), "10001");
        link.reset();
    }
    ASSERT_TRUE(lookup.waitForWaiting(20));
    lookup.release();
    ASSERT_TRUE(lookup.waitForWaiting(0));
    pumpFor(20);
    EXPECT_EQ(listener.connected, 0);
    EXPECT_TRUE(listener.causes.isEmpty());
}

TEST(OscLinkLifeCycle, PortTextsAreReadAsAtoiReadsThem)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        { "10000", 10000 },
        { "2000a", 2000 },
        { " 10001", 10001 },
        { "\t\n+42x", 42 },
        { "-5", -5 },
        { "", 0 },
        { "a1", 0 },
        { "+", 0 },
        { "1 2", 1 },
        { "65535", 65535 },
        { "0065536", 65536 },
        { "99999999999999999999", INT_MAX },
        { "-99999999999999999999", INT_MIN },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OscLink::readPortText(c.text), c.value) << "'" << c.text << "'";
}
} // namespace
