/*
 * Checks how one stream of incoming MIDI is passed on to two kinds of receivers. Callbacks
 * registered on the fan-out hear it while the fan-out is enabled; an opened port hears it from its
 * start until it is destroyed, enabled or not. The second test checks that the steps which cut a
 * receiver off wait for a delivery running on another thread, so that the receiver can be
 * destroyed afterwards.
 */
#include "midi/MidiInputFanOut.h"
#include "support/MessagePump.h"
#include "support/RecordingMidiCallback.h"
#include "support/SlowMidiCallback.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
// Status and velocity are fixed, so the key alone tells the messages of a test apart.
juce::MidiMessage note(int key)
{
    return juce::MidiMessage(0x90, key, 0x64);
}

} // namespace

TEST(MidiInputFanOut, EnabledCallbacksAndStartedPortsEachGetWhatTheyAreFor)
{
    MidiInputFanOut fanOut;
    RecordingMidiCallback enabledCallback, own;
    fanOut.addCallback(&enabledCallback);
    fanOut.addCallback(&enabledCallback); // registering twice still delivers once
    auto port = fanOut.openPort(&own);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(fanOut.openPort(nullptr), nullptr);

    fanOut.handleIncomingMidiMessage(nullptr, note(1)); // neither enabled nor started
    fanOut.setEnabled(true);
    port->start();
    fanOut.handleIncomingMidiMessage(nullptr, note(2));
    // Reaches the port but not the shared callback: 0xfe is expected in the port's list only.
    fanOut.handleIncomingMidiMessage(nullptr, juce::MidiMessage(0xfe)); // active sensing
    fanOut.setEnabled(false);
    // The switch is off, yet the started port still gets note 3.
    fanOut.handleIncomingMidiMessage(nullptr, note(3));
    // Switched on again so that note 4 is kept from the callback by its removal alone, not by the
    // switch.
    fanOut.setEnabled(true);
    fanOut.removeCallback(&enabledCallback);
    port.reset();
    fanOut.handleIncomingMidiMessage(nullptr, note(4));

    EXPECT_EQ(enabledCallback.messages(),
              std::vector<std::vector<juce::uint8>>({ midiBytes(note(2)) }));
    EXPECT_EQ(own.messages(), std::vector<std::vector<juce::uint8>>(
                                  { midiBytes(note(2)), { 0xfe }, midiBytes(note(3)) }));
}

TEST(MidiInputFanOutConcurrency, ClosingStepsWaitForTheDeliveryInProgress)
{
    using Port = std::unique_ptr<MidiInputPort>;
    using Step = std::function<void(MidiInputFanOut&, SlowMidiCallback&, Port&)>;
    const Step enable = [](auto& fanOut, auto& callback, auto&)
    {
        fanOut.addCallback(&callback);
        fanOut.setEnabled(true);
    };
    const Step openPort = [](auto& fanOut, auto& callback, auto& port)
    {
        port = fanOut.openPort(&callback);
        port->start();
    };
    const struct
    {
        const char* name;
        Step start, stop;
    } cases[] = {
        { "disable", enable, [](auto& fanOut, auto&, auto&) { fanOut.setEnabled(false); } },
        { "remove the callback", enable,
          [](auto& fanOut, auto& callback, auto&) { fanOut.removeCallback(&callback); } },
        { "destroy the port", openPort, [](auto&, auto&, auto& port) { port.reset(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiInputFanOut fanOut;
        SlowMidiCallback callback;
        Port port;
        c.start(fanOut, callback, port);

        std::thread midiThread([&] { fanOut.handleIncomingMidiMessage(nullptr, note(1)); });
        // Waits until the delivery is inside the callback. Otherwise the step could be over before
        // the message arrived, and its waiting would not be tested.
        EXPECT_TRUE(pumpUntil([&] { return callback.entered.load(); }));
        callback.stopping = true;
        c.stop(fanOut, callback, port);
        // Checked before the join, because joining first would hide a step that returns too early.
        EXPECT_EQ(callback.finished, 1);
        midiThread.join();

        // Sent after the step, so it must not reach the callback, whose count stays at 1.
        fanOut.handleIncomingMidiMessage(nullptr, note(2));
        EXPECT_EQ(callback.finished, 1);
        port.reset();
    }
}
