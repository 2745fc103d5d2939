#include "core/KovCore.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "support/EngineFixture.h"
#include "support/MessagePump.h"
#include "support/TestSettings.h"
#include "support/UdpPeer.h"
#include "support/VirtualMidiDevices.h"

#include "support/ForwardingMidiDevices.h"

#include <gtest/gtest.h>

namespace
{
/** The core as kov --headless runs it, on virtual devices, with OSC fields stored. */
class HeadlessCore : public ::testing::Test
{
protected:
    void SetUp() override { TestSettings::useFreshStore(); }

    void start()
    {
        core = std::make_unique<KovCore>(std::make_unique<ForwardingMidiDevices>(devices),
                                         KovCore::OscAtStart::whenHostStored);
        ASSERT_TRUE(pumpUntil([this] { return core->hasStartedUp(); }));
    }

    void storeOsc(const juce::String& host)
    {
        AppSettings::writeValue(SettingsKeys::oscRemoteHost, host);
        AppSettings::writeValue(SettingsKeys::oscPortWrite, juce::String(peer.localPort));
        AppSettings::writeValue(SettingsKeys::oscPortRead, juce::String(freePort()));
    }

    void TearDown() override { core.reset(); }

    VirtualMidiDevices devices;
    UdpPeer peer;
    std::unique_ptr<KovCore> core;
};

// Without a window the core stores what the windowed program stores at every start.
TEST_F(HeadlessCore, StoresWhatEveryStartStores)
{
    AppSettings::writeValue(SettingsKeys::rotation(3), "90 Degree");
    AppSettings::writeValue(SettingsKeys::controller, "bogus");
    start();
    const std::pair<juce::String, juce::String> stored[] = {
        { SettingsKeys::layout, "16x16+X" },       { SettingsKeys::controller, "<< none >>" },
        { SettingsKeys::rotation(1), "0 Degree" }, { SettingsKeys::rotation(3), "90 Degree" },
        { SettingsKeys::rotation(4), "0 Degree" },
    };
    for (const auto& [key, value] : stored)
        EXPECT_EQ(AppSettings::readValue(key), value) << key;
}

// kov --headless connects whenever a remote host is stored, whether or not the link was
// connected at the last quit, and then remembers it as connected, as the windowed program does.
TEST_F(HeadlessCore, ConnectsAtStartWhenARemoteHostIsStored)
{
    storeOsc(" 127.0.0.1\t");
    start();
    ASSERT_TRUE(pumpUntil([this] { return core->getOscState() == KovCore::OscState::connected; }));
    EXPECT_EQ(core->getOscFields().host, "127.0.0.1");
    EXPECT_TRUE(core->getOscStatus().port.startsWith("127.0.0.1:"));
    EXPECT_EQ(AppSettings::readValue(SettingsKeys::oscConnected), "1");
    const auto first = peer.receiveNext();
    ASSERT_TRUE(first.has_value()) << "the layout information on the new link";
    EXPECT_EQ(first->size(), 32u);
}

TEST_F(HeadlessCore, StaysDisconnectedWithoutAHostAndShowsAFailedConnectionAsMissing)
{
    start();
    pumpFor(50);
    EXPECT_EQ(core->getOscState(), KovCore::OscState::disconnected);
    EXPECT_EQ(core->getOscStatus().state, LinkStatus::State::off);
    core.reset();

    storeOsc("no-such-host..invalid");
    start();
    ASSERT_TRUE(pumpUntil(
        [this] { return core->getOscStatus().state == LinkStatus::State::missing; }, 10000));
    EXPECT_EQ(core->getOscFailure(), "host \"no-such-host..invalid\" could not be found");
    EXPECT_EQ(core->getOscState(), KovCore::OscState::disconnected);
}
} // namespace
