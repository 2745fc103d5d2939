/*
 * Exercises JuceMidiDevices on machines with and without an ALSA sequencer; tests that need one
 * condition skip themselves under the other. Without it, lists stay empty and a reason is given.
 * With it, the own ports head both lists, carry notes in both directions, and listeners hear of
 * ports that come and go.
 */
#include "midi/JuceMidiDevices.h"
#include "support/AlsaPeerPort.h"
#include "support/DeviceChangeRecorder.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
class NullCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override {}
};

// Counts note-ons only, so other traffic on the port does not disturb the expected totals.
class NoteCounter : public juce::MidiInputCallback
{
public:
    // Runs on a MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (message.isNoteOn())
            ++notes;
    }

    // Atomic because the MIDI thread increments it while the test thread polls it in pumpUntil.
    std::atomic<int> notes{ 0 };
};

// The build machines have no MIDI system; where one exists the lists may hold devices.
bool hasMidiSystem()
{
    return juce::File("/dev/snd/seq").exists();
}
} // namespace

TEST(JuceMidiDevices, WithoutAMidiSystemNothingIsListedOrOpened)
{
    JuceMidiDevices devices;
    // Empty lists are demanded only without a sequencer; the unknown identifiers below must fail
    // to open on every machine.
    if (!hasMidiSystem())
    {
        EXPECT_TRUE(devices.getInputDevices().isEmpty());
        EXPECT_TRUE(devices.getOutputDevices().isEmpty());
    }

    NullCallback callback;
    for (const juce::String identifier : { "", "no-such-device" })
    {
        SCOPED_TRACE(identifier);
        EXPECT_EQ(devices.openInput(identifier, &callback), nullptr);
        EXPECT_EQ(devices.openOutput(identifier), nullptr);
    }
}

// In the Debug build a JUCE assertion fails the test (see the test main).
TEST(JuceMidiDevices, UnknownIdentifiersAreIgnoredWhenEnablingInputs)
{
    JuceMidiDevices devices;
    NullCallback callback;
    devices.addMidiInputCallback(&callback);

    for (const juce::String identifier : { "", "no-such-device" })
    {
        SCOPED_TRACE(identifier);
        devices.setMidiInputEnabled(identifier, true);
        devices.setMidiInputEnabled(identifier, false);
    }

    // The callback is declared after devices and so destroyed first; it has to be unregistered
    // before that.
    devices.removeMidiInputCallback(&callback);
}

TEST(JuceMidiDevices, WithoutASequencerTheReasonIsGivenAndNothingIsWatched)
{
    if (hasMidiSystem())
        GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq)";

    JuceMidiDevices devices;
    EXPECT_EQ(devices.getUnavailableReason(),
              "no ALSA sequencer (/dev/snd/seq): MIDI ports are unavailable; OSC works.");
    EXPECT_FALSE(devices.noticesChanges());

    DeviceChangeRecorder recorder;
    devices.addListener(&recorder);
    // A rescan that finds the same lists as before must not call the listener.
    devices.rescan();
    EXPECT_TRUE(recorder.told.empty());
    devices.removeListener(&recorder);
}

#if JUCE_LINUX && JUCE_ALSA
TEST(JuceMidiDevices, WithASequencerOwnPortsComeFirstAndCarryMessagesBothWays)
{
    JuceMidiDevices devices;
    if (devices.noticesChanges() == false)
        GTEST_SKIP() << devices.getUnavailableReason().toStdString();
    EXPECT_TRUE(devices.getUnavailableReason().isEmpty());

    const auto inputs = devices.getInputDevices();
    const auto outputs = devices.getOutputDevices();
    ASSERT_FALSE(inputs.isEmpty());
    ASSERT_FALSE(outputs.isEmpty());
    // Callers can rely on index 0 being the own port, and the rest of this test takes its
    // identifiers from there.
    EXPECT_EQ(inputs[0].name, MidiDevices::ownPortListName);
    EXPECT_EQ(outputs[0].name, MidiDevices::ownPortListName);
    // Each own port once; the own output is no input to choose, nor the own input an output.
    for (const auto& device : inputs)
        EXPECT_TRUE(device.identifier != outputs[0].identifier) << device.name;
    for (const auto& device : outputs)
        EXPECT_TRUE(device.identifier != inputs[0].identifier) << device.name;

    // Another program, here JUCE itself, connects to the own ports as a sequencer would.
    NoteCounter enabled, opened, peer;
    // Two routes are open on the same input: a callback registered with devices plus the enabled
    // flag, and an input opened with its own callback. One note must reach both.
    devices.addMidiInputCallback(&enabled);
    devices.setMidiInputEnabled(inputs[0].identifier, true);
    auto ownInput = devices.openInput(inputs[0].identifier, &opened);
    ASSERT_NE(ownInput, nullptr);
    ownInput->start();
    // Opened through JUCE directly, not through devices, because the own input is a destination
    // when seen from another program.
    auto toOwnInput = juce::MidiOutput::openDevice(inputs[0].identifier);
    ASSERT_NE(toOwnInput, nullptr);
    toOwnInput->sendMessageNow(juce::MidiMessage(0x90, 1, 100));
    EXPECT_TRUE(pumpUntil([&] { return enabled.notes == 1 && opened.notes == 1; }));

    // The reverse direction: the peer listens on the own output and is started before the note
    // goes out, since a note sent earlier would be lost.
    auto fromOwnOutput = juce::MidiInput::openDevice(outputs[0].identifier, &peer);
    ASSERT_NE(fromOwnOutput, nullptr);
    fromOwnOutput->start();
    auto ownOutput = devices.openOutput(outputs[0].identifier);
    ASSERT_NE(ownOutput, nullptr);
    ownOutput->sendMessageNow(juce::MidiMessage(0x90, 2, 100));
    EXPECT_TRUE(pumpUntil([&] { return peer.notes == 1; }));

    // Disabled and unregistered while the counter still exists, so no MIDI thread can call a
    // destroyed object.
    devices.setMidiInputEnabled(inputs[0].identifier, false);
    devices.removeMidiInputCallback(&enabled);
}

TEST(JuceMidiDevices, WithASequencerAPortThatComesAndGoesIsTold)
{
    JuceMidiDevices devices;
    if (devices.noticesChanges() == false)
        GTEST_SKIP() << devices.getUnavailableReason().toStdString();
    DeviceChangeRecorder recorder;
    devices.addListener(&recorder);

    // Held by pointer so that reset() can close the port in the middle of the test while devices
    // keeps running.
    auto peer = std::make_unique<AlsaPeerPort>("KOV test device");
    ASSERT_TRUE(peer->isOpen());
    // Copied now because it is needed after the peer is gone.
    const auto identifier = peer->getIdentifier();
    const auto listed = [&]
    {
        return devices.getInputDevices().contains({ "KOV test device", identifier }) &&
               devices.getOutputDevices().contains({ "KOV test device", identifier });
    };
    ASSERT_TRUE(pumpUntil([&] { return !recorder.told.empty(); }));
    EXPECT_TRUE(listed());

    // Emptied so that the next wait ends on the departure and not on the arrival already recorded.
    recorder.told.clear();
    peer.reset();
    // An ASSERT because told.back() on an empty list would be undefined.
    ASSERT_TRUE(pumpUntil([&] { return !recorder.told.empty(); }));
    EXPECT_TRUE(recorder.told.back().contains(identifier));
    EXPECT_FALSE(listed());
    devices.removeListener(&recorder);
}
#endif
