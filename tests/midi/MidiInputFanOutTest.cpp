#include "midi/MidiInputFanOut.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
using Bytes = std::vector<juce::uint8>;

Bytes bytesOf(const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

juce::MidiMessage note(int key)
{
    return juce::MidiMessage(0x90, key, 0x64);
}

class RecordingCallback : public juce::MidiInputCallback
{
public:
    // Runs on a MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        received.push_back(bytesOf(message));
    }

    std::vector<Bytes> messages() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

private:
    mutable std::mutex mutex;
    std::vector<Bytes> received;
};

/** Holds its delivery until released, then works on a little, so that a step that does not
    wait for the delivery returns while it still runs. */
class SlowCallback : public juce::MidiInputCallback
{
public:
    // Runs on a MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override
    {
        entered = true;
        while (!released)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++finished; // deliberately not atomic: only the delivery lock orders it with the test
    }

    std::atomic<bool> entered{ false }, released{ false };
    int finished = 0;
};
} // namespace

TEST(MidiInputFanOut, EnabledCallbacksAndStartedPortsEachGetWhatTheyAreFor)
{
    MidiInputFanOut fanOut;
    RecordingCallback enabledCallback, own;
    fanOut.addCallback(&enabledCallback);
    fanOut.addCallback(&enabledCallback); // registering twice still delivers once
    auto port = fanOut.openPort(&own);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(fanOut.openPort(nullptr), nullptr);

    fanOut.handleIncomingMidiMessage(nullptr, note(1)); // neither enabled nor started
    fanOut.setEnabled(true);
    port->start();
    fanOut.handleIncomingMidiMessage(nullptr, note(2));
    fanOut.handleIncomingMidiMessage(nullptr, juce::MidiMessage(0xfe)); // active sensing
    fanOut.setEnabled(false);
    fanOut.handleIncomingMidiMessage(nullptr, note(3));
    port->stop();
    fanOut.setEnabled(true);
    fanOut.removeCallback(&enabledCallback);
    fanOut.handleIncomingMidiMessage(nullptr, note(4));
    port->start();
    port.reset();
    fanOut.handleIncomingMidiMessage(nullptr, note(5));

    EXPECT_EQ(enabledCallback.messages(), std::vector<Bytes>({ bytesOf(note(2)) }));
    EXPECT_EQ(own.messages(), std::vector<Bytes>({ bytesOf(note(2)), { 0xfe }, bytesOf(note(3)) }));
}

TEST(MidiInputFanOutConcurrency, ClosingStepsWaitForTheDeliveryInProgress)
{
    using Port = std::unique_ptr<MidiInputPort>;
    using Step = std::function<void(MidiInputFanOut&, SlowCallback&, Port&)>;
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
        { "stop the port", openPort, [](auto&, auto&, auto& port) { port->stop(); } },
        { "destroy the port", openPort, [](auto&, auto&, auto& port) { port.reset(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiInputFanOut fanOut;
        SlowCallback callback;
        Port port;
        c.start(fanOut, callback, port);

        std::thread midiThread([&] { fanOut.handleIncomingMidiMessage(nullptr, note(1)); });
        EXPECT_TRUE(pumpUntil([&] { return callback.entered.load(); }));
        callback.released = true;
        c.stop(fanOut, callback, port);
        EXPECT_EQ(callback.finished, 1);
        midiThread.join();

        fanOut.handleIncomingMidiMessage(nullptr, note(2));
        EXPECT_EQ(callback.finished, 1);
        port.reset();
    }
}
