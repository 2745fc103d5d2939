// The announcer and the browser against a real avahi-daemon, with avahi-utils as the peer.
// These run inside the private zeroconf network (ctest's zeroconf.daemon entry runs them
// through tests/e2e/zeroconf_ns.py) and skip anywhere else.

#include "zeroconf/KovAnnouncements.h"
#include "zeroconf/ZeroconfAnnouncer.h"
#include "zeroconf/ZeroconfBrowser.h"
#include "zeroconf/ZeroconfClient.h"

#include "support/AvahiPeer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr int daemonTimeoutMs = 15000; // a daemon's start and the probing of a name

using Status = ZeroconfClient::Status;

/** Everything the three listeners hear. */
struct Recorder : ZeroconfClient::Listener, ZeroconfAnnouncer::Listener, ZeroconfBrowser::Listener
{
    // Kept in the order heard, because the restart test compares the whole sequence and not just
    // the last status.
    std::vector<Status> statuses;
    juce::StringArray announced, failures;
    int servicesChanges = 0;

    // The listener calls only note what they are told. The tests read these fields between and
    // after their pumped waits, so a check made without pumping sees what has been delivered so
    // far.
    void zeroconfStatusChanged(Status status) override { statuses.push_back(status); }
    void zeroconfAnnounced(const juce::String& name) override { announced.add(name); }
    void zeroconfAnnouncementFailed(const juce::String& cause) override { failures.add(cause); }
    void zeroconfServicesChanged() override { ++servicesChanges; }
};

/** The statuses without `starting`, which a daemon that has just started may or may not
    show before it is ready. */
std::vector<Status> withoutStarting(std::vector<Status> statuses)
{
    // std::remove only moves the kept statuses to the front, and erase then drops the tail. The
    // vector is a copy, so the recorder's own history stays whole.
    statuses.erase(std::remove(statuses.begin(), statuses.end(), Status::starting), statuses.end());
    return statuses;
}

} // namespace

// What gtest prints of a Service.
void PrintTo(const ZeroconfBrowser::Service& service, std::ostream* out)
{
    *out << service.name << " " << service.host << ":" << service.port
         << (service.onThisMachine ? " (this machine)" : "");
}

namespace
{
// Text for the failure messages: the services as "name host:port", joined by commas, or an empty
// string when the browser lists none.
juce::String listed(const ZeroconfBrowser& browser)
{
    juce::StringArray names;
    for (const auto& service : browser.getServices())
        names.add(service.name + " " + service.host + ":" + juce::String(service.port));
    return names.joinIntoString(", ");
}

// Returns the first service whose name matches exactly, or nullptr. The pointer goes to an element
// of what getServices() returns, so the callers use it at once and don't keep it across pumping,
// during which the list may change.
const ZeroconfBrowser::Service* findListed(const ZeroconfBrowser& browser, const juce::String& name)
{
    for (const auto& service : browser.getServices())
        if (service.name == name)
            return &service;
    return nullptr;
}

class ZeroconfDaemon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so the control
        // commands below are not run on an ordinary machine.
        if (!AvahiPeer::insideNamespace())
        {
            GTEST_SKIP() << "runs inside the private zeroconf network only (ctest -R "
                            "zeroconf.daemon)";
        }
        ASSERT_TRUE(AvahiPeer::control("up"));
    }

    // gtest calls this after a skipped or failed SetUp too, hence the same namespace check again.
    void TearDown() override
    {
        // The next test finds the bus and the daemon running, whatever this one stopped.
        if (AvahiPeer::insideNamespace())
        {
            EXPECT_TRUE(AvahiPeer::control("up"));
        }
    }

    /** The client of the test, once the daemon is ready for it. */
    std::unique_ptr<ZeroconfClient> runningClient()
    {
        // The client gets a pointer to the fixture's recorder, which outlives it: the client is a
        // local of the test body, while the recorder goes with the fixture.
        auto client = std::make_unique<ZeroconfClient>(&recorder);
        // EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void.
        // After a timeout the failure is recorded and the test goes on with a client that is not
        // running.
        EXPECT_TRUE(
            pumpUntil([&] { return client->getStatus() == Status::running; }, daemonTimeoutMs));
        return client;
    }

    /** Waits until what the peer sees of the service `name` satisfies `holds`. */
    static bool peerSees(const juce::String& type, const juce::String& name,
                         const std::function<bool(const AvahiPeer::Browsed*)>& holds)
    {
        // Asks the peer anew on every check of the condition. The result of find() is a temporary
        // that lives until `holds` has returned, so `holds` must not keep the pointer. It is null
        // when the peer does not see the service, which lets a test wait for a disappearance as
        // well.
        return pumpUntil([&] { return holds(AvahiPeer::find(type, name).get()); }, daemonTimeoutMs);
    }

    static bool peerSees(const juce::String& type, const juce::String& name)
    {
        return peerSees(type, name, [](const auto* service) { return service != nullptr; });
    }

    // One recorder serves the client, the announcers and the browsers of a test. gtest builds a
    // new fixture for each test, so counts start at zero there, but a test that loops has to clear
    // what its next round counts.
    Recorder recorder;
    const juce::String host = KovAnnouncements::hostName();
};
} // namespace

TEST_F(ZeroconfDaemon, TheTwoAnnouncementsAppearWithPortAndTxtAndGoWhenWithdrawn)
{
    const ZeroconfService services[] = { KovAnnouncements::oscLink(host, 9123, "16x16+X"),
                                         KovAnnouncements::webSurface(host, 8016) };
    auto client = runningClient();
    for (const auto& service : services)
    {
        SCOPED_TRACE(service.type + " " + service.name);
        // Without this the second round would start with the first round's name, and the wait for
        // a size of 1 would be over before anything was announced.
        recorder.announced.clear();
        // Declared after the client it refers to, so it is destroyed first. The other tests keep
        // the same order.
        ZeroconfAnnouncer announcer(*client, recorder);
        announcer.announce(service);
        ASSERT_TRUE(pumpUntil([&] { return recorder.announced.size() == 1; }, daemonTimeoutMs));
        EXPECT_EQ(service.name, recorder.announced[0]);
        EXPECT_EQ(service.name, announcer.getNameInUse());

        // Sorted, with case respected, so that the comparison with the peer's entries does not
        // depend on the order in which the announcement lists them.
        auto expectedTxt = service.txt;
        expectedTxt.sort(false);
        // Port, TXT and host are judged together inside the wait, so a record that is not complete
        // yet is looked at again instead of failing the test.
        EXPECT_TRUE(peerSees(service.type, service.name,
                             [&](const AvahiPeer::Browsed* seen)
                             {
                                 return seen != nullptr && seen->port == service.port &&
                                        seen->txt == expectedTxt &&
                                        seen->hostName == host + ".local";
                             }));

        announcer.withdraw();
        EXPECT_TRUE(peerSees(service.type, service.name,
                             [](const AvahiPeer::Browsed* seen) { return seen == nullptr; }));
        EXPECT_TRUE(announcer.getNameInUse().isEmpty());
    }
    // The failures are not cleared between the rounds, so this covers both services.
    EXPECT_TRUE(recorder.failures.isEmpty()) << recorder.failures.joinIntoString("; ");
}

TEST_F(ZeroconfDaemon, NameTooLongForDnsSdIsCutAtACharacter)
{
    // "KOV surface on " and 47 more bytes, the last character of two bytes across the limit.
    const auto longHost =
        juce::String::repeatedString("h", 47) + juce::String::fromUTF8("\xc3\xa9");
    auto client = runningClient();
    ZeroconfAnnouncer announcer(*client, recorder);
    announcer.announce(KovAnnouncements::webSurface(longHost, 8017));
    ASSERT_TRUE(pumpUntil([&] { return !recorder.announced.isEmpty(); }, daemonTimeoutMs))
        << recorder.failures.joinIntoString("; ");
    // The prefix has 15 bytes, and 15 + 47 + 2 = 64 is one more than the 63 that a DNS label can
    // hold. A cut at byte 63 would leave half of the last character, so the whole character has to
    // go and 62 bytes remain.
    EXPECT_EQ("KOV surface on " + juce::String::repeatedString("h", 47), recorder.announced[0]);
}

TEST_F(ZeroconfDaemon, LayoutChangeUpdatesTheTxtRecordWithoutAnnouncingAgain)
{
    auto client = runningClient();
    ZeroconfAnnouncer announcer(*client, recorder);
    const auto service = KovAnnouncements::oscLink(host, 9124, "16x16+X");
    announcer.announce(service);
    ASSERT_TRUE(pumpUntil([&] { return recorder.announced.size() == 1; }, daemonTimeoutMs));

    announcer.setTxt(KovAnnouncements::oscTxt("16x8+X"));
    // The announcement began with layout 16x16+X, so finding the 16x8+X entry shows that the new
    // record has reached the peer and is not the first one seen again.
    EXPECT_TRUE(peerSees(service.type, service.name,
                         [](const AvahiPeer::Browsed* seen)
                         { return seen != nullptr && seen->txt.contains("layout=16x8+X"); }));
    // A second announcement would arrive as a later message. The extra 200 ms give it time to be
    // counted before the size is checked.
    pumpFor(200);
    EXPECT_EQ(1, recorder.announced.size())
        << "announced anew: " << recorder.announced.joinIntoString(", ");
    EXPECT_EQ(service.name, announcer.getNameInUse());
}

TEST_F(ZeroconfDaemon, PeerAppearsInTheBrowserWithItsAddressAndGoesWhenItEnds)
{
    auto client = runningClient();
    ZeroconfBrowser browser(*client, KovAnnouncements::oscType, recorder);
    // The program's own service is never offered, though the peers can see it.
    ZeroconfAnnouncer own(*client, recorder);
    own.announce(KovAnnouncements::oscLink(host, 9125, "16x16+X"));
    // The program's own service has to be visible on the network first. Otherwise its absence from
    // the browser below could just mean that it was not published yet.
    ASSERT_TRUE(peerSees(KovAnnouncements::oscType, "KOV on " + host));

    for (const auto where : { AvahiPeer::Host::thisMachine, AvahiPeer::Host::peerHost })
    {
        const bool local = where == AvahiPeer::Host::thisMachine;
        const juce::String name = local ? "Sequencer here" : "Sequencer over there";
        SCOPED_TRACE(name);
        AvahiPeer::Publisher peer(where, name, KovAnnouncements::oscType, 9000, { "txtvers=1" });
        ASSERT_TRUE(
            pumpUntil([&] { return findListed(browser, name) != nullptr; }, daemonTimeoutMs))
            << listed(browser);
        const ZeroconfBrowser::Service expected{ name, AvahiPeer::address(where), 9000, local };
        // Compares the whole list, not just the peer's entry, so the own service on port 9125
        // would fail this if it were offered.
        EXPECT_EQ(std::vector<ZeroconfBrowser::Service>{ expected }, browser.getServices())
            << listed(browser);

        // Ended explicitly, while the browser is still watched. The empty list is also what the
        // next round needs, since it expects exactly one entry.
        peer.end();
        EXPECT_TRUE(pumpUntil([&] { return browser.getServices().empty(); }, daemonTimeoutMs))
            << listed(browser);
    }
}

TEST_F(ZeroconfDaemon, NameTakenGivesAvahisAlternativeName)
{
    // Taken by another program of this machine (the daemon refuses it at once), then by
    // another host (the daemon finds out while it probes the network for the name).
    const auto name = "KOV on " + host;
    for (const auto where : { AvahiPeer::Host::thisMachine, AvahiPeer::Host::peerHost })
    {
        const bool local = where == AvahiPeer::Host::thisMachine;
        SCOPED_TRACE(local ? "taken here" : "taken over there");
        recorder.announced.clear();
        AvahiPeer::Publisher holder(where, name, KovAnnouncements::oscType, 9001);
        // The holder's own record, not one that an earlier holder left in the caches.
        ASSERT_TRUE(peerSees(KovAnnouncements::oscType, name,
                             [&](const AvahiPeer::Browsed* seen) {
                                 return seen != nullptr && seen->port == 9001 &&
                                        local == (seen->hostName == host + ".local");
                             }));

        // Created once the holder is visible, so that the announcement below meets a name already
        // taken.
        auto client = runningClient();
        ZeroconfBrowser browser(*client, KovAnnouncements::oscType, recorder);
        ZeroconfAnnouncer announcer(*client, recorder);
        announcer.announce(KovAnnouncements::oscLink(host, 9126, "16x16+X"));
        ASSERT_TRUE(pumpUntil([&] { return recorder.announced.size() == 1; }, daemonTimeoutMs));
        // The first name reported must be the alternative. Had the taken name been reported before
        // it, that name would stand at index 0.
        EXPECT_EQ(name + " #2", recorder.announced[0]);
        EXPECT_TRUE(peerSees(KovAnnouncements::oscType, name + " #2",
                             [](const AvahiPeer::Browsed* seen)
                             { return seen != nullptr && seen->port == 9126; }));

        // The holder of the name is offered; the program's own "#2" is not.
        ASSERT_TRUE(
            pumpUntil([&] { return findListed(browser, name) != nullptr; }, daemonTimeoutMs));
        // The pointer can be used without a check: the wait above has just found the name, and
        // nothing is pumped in between.
        EXPECT_EQ(local, findListed(browser, name)->onThisMachine);
        EXPECT_EQ(nullptr, findListed(browser, name + " #2")) << listed(browser);
    }
    // A taken name is settled by renaming and must not be reported as a failure, in either round.
    EXPECT_TRUE(recorder.failures.isEmpty()) << recorder.failures.joinIntoString("; ");
}

TEST_F(ZeroconfDaemon, KilledDaemonComesBackAndEverythingRegistersAgain)
{
    auto client = runningClient();
    ZeroconfAnnouncer announcer(*client, recorder);
    ZeroconfBrowser browser(*client, KovAnnouncements::oscType, recorder);
    const auto service = KovAnnouncements::oscLink(host, 9127, "16x16+X");
    announcer.announce(service);
    ASSERT_TRUE(pumpUntil([&] { return recorder.announced.size() == 1; }, daemonTimeoutMs));
    {
        AvahiPeer::Publisher peer(AvahiPeer::Host::thisMachine, "Before the crash",
                                  KovAnnouncements::oscType, 9002);
        // The list must hold something before the kill, or finding it empty afterwards would prove
        // nothing.
        ASSERT_TRUE(pumpUntil([&] { return !browser.getServices().empty(); }, daemonTimeoutMs));

        ASSERT_TRUE(AvahiPeer::control("kill-avahi"));
        ASSERT_TRUE(
            pumpUntil([&] { return client->getStatus() == Status::noDaemon; }, daemonTimeoutMs));
    }
    // Checked without further pumping: by the time the client shows noDaemon, the browser's list
    // and the announcer's name must already be gone.
    EXPECT_TRUE(browser.getServices().empty()) << listed(browser);
    EXPECT_TRUE(announcer.getNameInUse().isEmpty());

    ASSERT_TRUE(AvahiPeer::control("start-avahi"));
    // The test does not call announce() again, so the second entry has to come from the announcer
    // itself once the daemon is back.
    ASSERT_TRUE(pumpUntil([&] { return recorder.announced.size() == 2; }, daemonTimeoutMs));
    EXPECT_EQ(service.name, recorder.announced[1]);
    // The list starts with noDaemon, so the running state that runningClient() waited for must not
    // have been reported as a change. The extra parentheses keep the comma in the braces from
    // splitting the macro's arguments.
    EXPECT_EQ((std::vector<Status>{ Status::noDaemon, Status::running }),
              withoutStarting(recorder.statuses));
    EXPECT_TRUE(peerSees(service.type, service.name));

    AvahiPeer::Publisher peer(AvahiPeer::Host::peerHost, "After the crash",
                              KovAnnouncements::oscType, 9003);
    // The browser is the one made before the kill, so finding a service published after it shows
    // that browsing has resumed.
    EXPECT_TRUE(pumpUntil([&] { return findListed(browser, "After the crash") != nullptr; },
                          daemonTimeoutMs))
        << listed(browser);
    EXPECT_TRUE(recorder.failures.isEmpty()) << recorder.failures.joinIntoString("; ");
}

TEST_F(ZeroconfDaemon, WithoutDaemonNothingHappensUntilOneStarts)
{
    // First without avahi-daemon (the bus is there), then without the system bus at all.
    for (const bool withBus : { true, false })
    {
        SCOPED_TRACE(withBus ? "no avahi-daemon" : "no system bus");
        // Resets all the lists and the counter. The client, announcer and browser of the previous
        // round ended with its loop body, so nothing is reporting to the recorder here.
        recorder = {};
        ASSERT_TRUE(AvahiPeer::control("stop-avahi"));
        if (!withBus)
        {
            ASSERT_TRUE(AvahiPeer::control("stop-bus"));
        }

        ZeroconfClient client(&recorder);
        // Read straight after construction, with no pumping: the missing daemon must be known by
        // then. The empty status list below adds that this first state is not reported to the
        // listener.
        EXPECT_EQ(Status::noDaemon, client.getStatus());
        ZeroconfAnnouncer announcer(client, recorder);
        ZeroconfBrowser browser(client, KovAnnouncements::oscType, recorder);
        const auto service = KovAnnouncements::oscLink(host, 9128, "16x8+X");
        // Asked for once, while there is no daemon. The announcer has to hold on to the service,
        // because the wait after "up" expects it to be announced without another call.
        announcer.announce(service);
        // Gives a stray status, failure or list change 300 ms to arrive, so that the four checks
        // below mean more than that no message was handled yet.
        pumpFor(300);
        EXPECT_TRUE(recorder.statuses.empty());
        EXPECT_TRUE(recorder.announced.isEmpty());
        EXPECT_TRUE(recorder.failures.isEmpty()) << recorder.failures.joinIntoString("; ");
        EXPECT_EQ(0, recorder.servicesChanges);

        ASSERT_TRUE(AvahiPeer::control("up"));
        ASSERT_TRUE(pumpUntil([&] { return recorder.announced.size() == 1; }, daemonTimeoutMs));
        EXPECT_EQ(std::vector<Status>{ Status::running }, withoutStarting(recorder.statuses));
        EXPECT_TRUE(peerSees(service.type, service.name));
    }
}
