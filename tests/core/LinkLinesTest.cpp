/*
 * Runs a KovCore on virtual MIDI devices and a local UDP peer, with LinkLines writing to a trace
 * file that the test reads back. The settings are stored first, then the core starts and the lines
 * follow its links. Devices then appear and vanish while the message loop is pumped.
 */
#include "core/LinkLines.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "support/MessagePump.h"
#include "support/TestSettings.h"
#include "support/TraceFile.h"
#include "support/UdpPeer.h"
#include "support/VirtualMidiDevices.h"

#include "support/ForwardingMidiDevices.h"

#include <gtest/gtest.h>

namespace
{
// One line each time a link comes up or goes missing, none for links that are off, none
// repeated; the OSC link's failures are its own lines, not these.
TEST(LinkLines, EachLinkSaysWhenItComesUpOrGoesMissing)
{
    // Links left over from another test would add lines of their own and break the exact
    // comparison below.
    TestSettings::useFreshStore();
    VirtualMidiDevices devices;
    auto& synth = devices.addOutput("Synth");
    devices.addInput("Pads");
    devices.addOutput("Pads");
    UdpPeer peer;
    const auto localPort = freePort();
    // "Keys" is configured but not yet added as a device, so that link starts out missing.
    for (const auto& [key, value] :
         { std::pair{ SettingsKeys::midiIn, juce::String("Keys") },
           std::pair{ SettingsKeys::midiOut, juce::String("Synth") },
           std::pair{ SettingsKeys::extCtrlMidiIn(2), juce::String("Pads") },
           std::pair{ SettingsKeys::extCtrlMidiOut(2), juce::String("Pads") },
           std::pair{ SettingsKeys::oscRemoteHost, juce::String("127.0.0.1") },
           std::pair{ SettingsKeys::oscPortWrite, juce::String(peer.localPort) },
           std::pair{ SettingsKeys::oscPortRead, juce::String(localPort) } })
        AppSettings::writeValue(key, value);

    // Declared before the core and the lines, so it is destroyed last and its writer outlives
    // both.
    TraceFile output;
    KovCore core(std::make_unique<ForwardingMidiDevices>(devices),
                 KovCore::OscAtStart::whenHostStored);
    LinkLines lines(core, output.writer);
    const auto oscLine = "[OSC] connected to 127.0.0.1:" + juce::String(peer.localPort) +
                         ", local port " + juce::String(localPort);
    ASSERT_TRUE(pumpUntil([&] { return output.lines().contains(oscLine); }));
    // Slot 2 appears twice because its text changed: first with the input alone, then with the
    // output too.
    EXPECT_EQ(output.lines().joinIntoString("\n"),
              juce::StringArray({ "[MIDI] MIDI IN: Keys, missing",
                                  "[MIDI] Slot 2: MIDI IN2 Pads, connected",
                                  "[MIDI] MIDI OUT: Synth, connected",
                                  "[MIDI] Slot 2: MIDI IN2 Pads, MIDI OUT2 Pads, connected" })
                      .joinIntoString("\n") +
                  "\n" + oscLine);

    devices.addInput("Keys");
    // Five lines came before, so this one is the sixth, at index 5.
    ASSERT_TRUE(pumpUntil([&] { return output.lines().size() == 6; }));
    EXPECT_EQ(output.lines()[5], "[MIDI] MIDI IN: Keys, connected");
    synth.vanish();
    ASSERT_TRUE(pumpUntil([&] { return output.lines().size() == 7; }));
    EXPECT_EQ(output.lines()[6], "[MIDI] MIDI OUT: Synth, missing");
    // The wait above ends as soon as the seventh line is there; this gives a repeated line time to
    // show up.
    pumpFor(50);
    EXPECT_EQ(output.lines().size(), 7) << "nothing said twice";
}
} // namespace
