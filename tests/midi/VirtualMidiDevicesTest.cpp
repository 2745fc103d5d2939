/*
 * Checks simulated MIDI devices that a test can feed, make vanish and bring back. Messages enter
 * through deliver, or through post on the device's own thread, and reach shared callbacks or the
 * callback of an opened port; what is sent to an output is recorded there. Devices are opened and
 * enabled by identifier, since names may repeat. Steps that cut a receiver off must wait for a
 * delivery in progress, and changes in the lists reach listeners through the message loop or a
 * rescan.
 */
#include "support/VirtualMidiDevices.h"
#include "support/DeviceChangeRecorder.h"
#include "support/MessagePump.h"
#include "support/RecordingMidiCallback.h"
#include "support/SlowMidiCallback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace
{
using Bytes = std::vector<juce::uint8>;

// Comparing raw bytes keeps the messages' timestamps out of the comparison.
Bytes bytesOf(const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

// Status 0x90 and velocity 0x64 stay fixed, so a message is recognised by its key. Callers keep
// the key within 0 to 127, the range of a data byte.
juce::MidiMessage note(int key)
{
    return juce::MidiMessage(0x90, key, 0x64);
}

/** Polls condition until it holds or timeoutMs has passed. */
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 2000)
{
    // The steady clock doesn't jump when the system time is set, so the timeout keeps its length.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        // At the deadline the condition is tried once more, as it may have come true since the
        // check that opened this round.
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        // This sleeps without running the message loop, so it suits conditions that other threads
        // bring about. Change notices need pumpUntil instead.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using RecordingCallback = RecordingMidiCallback;

using SlowCallback = SlowMidiCallback;
} // namespace

TEST(VirtualMidiDevices, EnabledInputsReachEveryCallbackWithNullSource)
{
    VirtualMidiDevices devices;
    auto& a = devices.addInput("A");
    auto& b = devices.addInput("B");
    RecordingCallback first, second;
    devices.addMidiInputCallback(&first);
    devices.addMidiInputCallback(&second);
    devices.addMidiInputCallback(&first); // registering twice still delivers once

    devices.setMidiInputEnabled(a.getIdentifier(), true);
    EXPECT_TRUE(a.isEnabled());
    EXPECT_TRUE(a.isOpen());
    EXPECT_FALSE(b.isEnabled());

    a.deliver(note(1));
    // b was never enabled, so note 2 must be missing from both lists below.
    b.deliver(note(2));
    a.deliver(juce::MidiMessage(0xfe)); // active sensing never reaches the callbacks
    EXPECT_EQ(first.messages(), std::vector<Bytes>({ bytesOf(note(1)) }));
    EXPECT_EQ(second.messages(), std::vector<Bytes>({ bytesOf(note(1)) }));
    // With a null source, a callback registered for several inputs can't tell from it which one a
    // message came from.
    EXPECT_FALSE(first.receivedSource());

    devices.removeMidiInputCallback(&second);
    a.deliver(note(3));
    EXPECT_EQ(first.messages(), std::vector<Bytes>({ bytesOf(note(1)), bytesOf(note(3)) }));
    EXPECT_EQ(second.messages().size(), 1u);

    devices.setMidiInputEnabled(a.getIdentifier(), false);
    a.deliver(note(4));
    EXPECT_EQ(first.messages().size(), 2u);
    EXPECT_FALSE(a.isOpen());
    // Enabling opened the device once, not once for each registered callback.
    EXPECT_EQ(a.getOpenCount(), 1);
    EXPECT_EQ(a.getCloseCount(), 1);

    // Inputs are enabled by identifier only; a name or an empty text enables nothing.
    devices.setMidiInputEnabled("A", true);
    devices.setMidiInputEnabled({}, true);
    EXPECT_FALSE(a.isOpen());
    EXPECT_FALSE(b.isOpen());
}

TEST(VirtualMidiDevices, OpenedInputDeliversToItsOwnCallbackOnlyWhileStarted)
{
    VirtualMidiDevices devices;
    auto& input = devices.addInput("Pad");
    RecordingCallback shared, own;
    devices.addMidiInputCallback(&shared);

    auto port = devices.openInput(input.getIdentifier(), &own);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(input.isOpen());
    // Opening a port opens the device without enabling it, which is why the shared callback hears
    // nothing in this test.
    EXPECT_FALSE(input.isEnabled());

    // Comes before start and is lost: it isn't kept and handed over later, as the list with only
    // note 2 shows.
    input.deliver(note(1));
    port->start();
    input.deliver(note(2));
    EXPECT_EQ(own.messages(), std::vector<Bytes>({ bytesOf(note(2)) }));
    EXPECT_TRUE(shared.messages().empty());

    // The port is all that holds the device open here, so destroying it closes the device.
    port.reset();
    input.deliver(note(5));
    EXPECT_EQ(own.messages().size(), 1u);
    EXPECT_FALSE(input.isOpen());
    EXPECT_EQ(input.getCloseCount(), 1);
}

TEST(VirtualMidiDevicesConcurrency, StoppingWaitsForTheDeliveryInProgress)
{
    using Port = std::unique_ptr<MidiInputPort>;
    using Step = std::function<void(VirtualMidiDevices&, VirtualMidiInput&, SlowCallback&, Port&)>;
    // start connects the slow callback and stop is the closing step under test. Both take the same
    // four arguments, used or not, so that one loop can run every case.
    struct Case
    {
        const char* name;
        Step start, stop;
    };
    const Step enable = [](auto& devices, auto& input, auto& callback, auto&)
    {
        devices.addMidiInputCallback(&callback);
        devices.setMidiInputEnabled(input.getIdentifier(), true);
    };
    const Case cases[] = {
        { "disable the input", enable,
          [](auto& devices, auto& input, auto&, auto&)
          { devices.setMidiInputEnabled(input.getIdentifier(), false); } },
        { "remove the callback", enable,
          [](auto& devices, auto&, auto& callback, auto&)
          { devices.removeMidiInputCallback(&callback); } },
        { "destroy the opened port",
          [](auto& devices, auto& input, auto& callback, auto& port)
          {
              port = devices.openInput(input.getIdentifier(), &callback);
              port->start();
          },
          [](auto&, auto&, auto&, auto& port) { port.reset(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VirtualMidiDevices devices;
        auto& input = devices.addInput("Sequencer");
        SlowCallback callback;
        Port port;
        c.start(devices, input, callback, port);

        // post leaves the delivery to the device's thread, so this thread is free to run the
        // closing step while the callback is still busy.
        input.post(note(1));
        // The step must not begin before the callback has been entered, or there would be no
        // delivery for it to wait for.
        ASSERT_TRUE(waitFor([&] { return callback.entered.load(); }));
        callback.stopping = true;
        c.stop(devices, input, callback, port);
        // The count is read as soon as the step returns, so a step that didn't wait could be
        // caught with the count still at 0.
        EXPECT_EQ(callback.finished, 1);

        input.post(note(2));
        // Without waiting for the queue to empty, the check below could pass simply because note 2
        // had not been handled yet.
        ASSERT_TRUE(input.waitUntilIdle());
        EXPECT_EQ(callback.finished, 1);
    }
}

TEST(VirtualMidiDevicesConcurrency, PostedMessagesArriveInOrderOnTheDeviceThread)
{
    VirtualMidiDevices devices;
    auto& input = devices.addInput("Sequencer");
    RecordingCallback callback;
    devices.addMidiInputCallback(&callback);
    devices.setMidiInputEnabled(input.getIdentifier(), true);

    std::vector<Bytes> expected;
    for (int i = 0; i < 300; ++i)
    {
        // i = 299 gives 9B 2B 2E: channel nibble 11, key 43, velocity 46. The velocity runs from 1
        // to 127 and is never 0, which would make a Note On mean Note Off. No pair of key and
        // velocity repeats within 300 messages, so a lost or swapped one shows.
        const juce::MidiMessage message(0x90 | (i % 16), i % 128, 1 + i % 127);
        input.post(message);
        expected.push_back(bytesOf(message));
    }
    // The queue has to be empty before the list is compared, since the messages arrive on another
    // thread.
    ASSERT_TRUE(input.waitUntilIdle(5000));
    EXPECT_EQ(callback.messages(), expected);

    const auto threads = callback.threadIds();
    ASSERT_FALSE(threads.empty());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // A set keeps equal ids once, so a size of 1 means that one thread delivered all the messages.
    EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
}

TEST(VirtualMidiDevicesConcurrency, SendsFromManyThreadsAreAllRecorded)
{
    VirtualMidiDevices devices;
    auto& output = devices.addOutput("Synth");
    // Two ports are open on the same output at once, and what either sends has to end up in that
    // output's one record.
    auto first = devices.openOutput(output.getIdentifier());
    auto second = devices.openOutput(output.getIdentifier());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back(
            [&]
            {
                for (int i = 0; i < 100; ++i)
                {
                    first->sendMessageNow(note(i));
                    second->sendMessageNow(note(i));
                }
            });
    for (auto& sender : senders)
        sender.join();

    // 4 threads, 100 rounds and 2 ports make 800 messages.
    EXPECT_TRUE(output.waitForCount(800));
    // The exact size is checked as well, so that a message recorded twice would show.
    EXPECT_EQ(output.messages().size(), 800u);
}

TEST(VirtualMidiDevices, DuplicateNamesListInOrderWithDistinctIdentifiers)
{
    VirtualMidiDevices devices;
    devices.addInput("Launchpad");
    devices.addInput("Synth");
    auto& secondLaunchpad = devices.addInput("Launchpad");
    devices.addOutput("Launchpad");
    devices.addOutput("Launchpad");

    const auto inputs = devices.getInputDevices();
    const auto outputs = devices.getOutputDevices();
    ASSERT_EQ(inputs.size(), 3);
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_EQ(inputs[0].name, "Launchpad");
    EXPECT_EQ(inputs[1].name, "Synth");
    EXPECT_EQ(inputs[2].name, "Launchpad");

    std::set<juce::String> identifiers;
    for (const auto& device : inputs)
        identifiers.insert(device.identifier);
    for (const auto& device : outputs)
        identifiers.insert(device.identifier);
    // Three inputs and two outputs give 5, so an input and an output of the same name don't share
    // an identifier either.
    EXPECT_EQ(identifiers.size(), 5u);
    EXPECT_EQ(identifiers.count("Launchpad"), 0u);

    // The first device of a name is the one a remembered name opens; names compare exactly.
    EXPECT_EQ(MidiDevices::findDeviceByName(inputs, "Launchpad").identifier, inputs[0].identifier);
    // A name that isn't found, here for its lower-case l, gives a device with an empty identifier.
    // An empty name does the same.
    EXPECT_EQ(MidiDevices::findDeviceByName(inputs, "launchpad").identifier, juce::String());
    EXPECT_EQ(MidiDevices::findDeviceByName(inputs, {}).identifier, juce::String());

    // The second of two inputs with one name is enabled and the first must stay off, which a
    // choice by name would get wrong.
    devices.setMidiInputEnabled(secondLaunchpad.getIdentifier(), true);
    EXPECT_TRUE(secondLaunchpad.isEnabled());
    EXPECT_FALSE(devices.findInput(inputs[0].identifier)->isEnabled());
}

TEST(VirtualMidiDevices, SetOpenFailsKeepsTheDeviceListedButClosed)
{
    for (const bool byName : { false, true })
    {
        SCOPED_TRACE(byName ? "by name" : "by identifier");
        VirtualMidiDevices devices;
        auto& input = devices.addInput("Broken");
        auto& output = devices.addOutput("Broken");
        // The two devices share a name, so one call by name covers both. Their identifiers differ,
        // so by identifier each needs its own call.
        const auto fail = [&](bool fails)
        {
            devices.setOpenFails(byName ? "Broken" : input.getIdentifier(), fails);
            if (!byName)
                devices.setOpenFails(output.getIdentifier(), fails);
        };

        fail(true);
        EXPECT_EQ(devices.getInputDevices().size(), 1);
        EXPECT_EQ(devices.getOutputDevices().size(), 1);
        devices.setMidiInputEnabled(input.getIdentifier(), true);
        // A failed opening has to leave the input disabled, not enabled and silent.
        EXPECT_FALSE(input.isEnabled());
        RecordingCallback callback;
        EXPECT_EQ(devices.openInput(input.getIdentifier(), &callback), nullptr);
        EXPECT_EQ(devices.openOutput(output.getIdentifier()), nullptr);
        EXPECT_FALSE(input.isOpen());
        EXPECT_FALSE(output.isOpen());
        // Failed attempts don't count as openings, neither the enabling nor the two direct ones.
        EXPECT_EQ(input.getOpenCount() + output.getOpenCount(), 0);

        fail(false);
        // The port returned here is a temporary, gone at the end of the statement; the test asks
        // only whether opening works again.
        EXPECT_NE(devices.openInput(input.getIdentifier(), &callback), nullptr);
        EXPECT_NE(devices.openOutput(output.getIdentifier()), nullptr);
    }
}

TEST(VirtualMidiDevices, OutputPortsRecordOnTheirDevice)
{
    VirtualMidiDevices devices;
    auto& x = devices.addOutput("X");
    auto& y = devices.addOutput("Y");
    // An unknown identifier gives a null port, and so does the empty one below, so callers have to
    // check the result before sending.
    EXPECT_EQ(devices.openOutput("no such device"), nullptr);
    EXPECT_EQ(devices.openOutput({}), nullptr);

    auto portX = devices.openOutput(x.getIdentifier());
    auto portY = devices.openOutput(y.getIdentifier());
    ASSERT_NE(portX, nullptr);
    ASSERT_NE(portY, nullptr);
    EXPECT_TRUE(x.isOpen());
    portX->sendMessageNow(note(1));
    portY->sendMessageNow(note(2));
    EXPECT_EQ(x.sentBytes(), std::vector<Bytes>({ bytesOf(note(1)) }));
    EXPECT_EQ(y.sentBytes(), std::vector<Bytes>({ bytesOf(note(2)) }));
    // With a timeout of 0 there is no time to wait, so the message must already be recorded when
    // sendMessageNow returns.
    EXPECT_TRUE(y.waitForCount(1, 0));
    // Just one message was sent to y, so waiting for two has to give up after 10 ms and return
    // false.
    EXPECT_FALSE(y.waitForCount(2, 10));

    portX.reset();
    EXPECT_FALSE(x.isOpen());
    EXPECT_EQ(x.getOpenCount(), 1);
    EXPECT_EQ(x.getCloseCount(), 1);
    x.clear();
    EXPECT_TRUE(x.messages().empty());
    portY.reset();
}

// As on ALSA, one client lock covers every input: opening or closing anything waits for a
// delivery in progress on any input, not only on the device concerned.
TEST(VirtualMidiDevicesConcurrency, OpeningAndClosingWaitForADeliveryOnAnyInput)
{
    using Step = std::function<void(VirtualMidiDevices&)>;
    // The steps pick devices by position, which follows the order of adding: input 1 is "Other"
    // and output 0 is "Synth". The port from openOutput isn't kept, so that case also closes it at
    // once.
    const std::pair<const char*, Step> cases[] = {
        { "enable another input", [](auto& devices)
          { devices.setMidiInputEnabled(devices.getInputDevices()[1].identifier, true); } },
        { "open an output",
          [](auto& devices) { devices.openOutput(devices.getOutputDevices()[0].identifier); } },
    };

    for (const auto& [name, step] : cases)
    {
        SCOPED_TRACE(name);
        VirtualMidiDevices devices;
        auto& busy = devices.addInput("Busy");
        devices.addInput("Other");
        devices.addOutput("Synth");
        SlowCallback callback;
        devices.addMidiInputCallback(&callback);
        devices.setMidiInputEnabled(busy.getIdentifier(), true);

        busy.post(note(1));
        ASSERT_TRUE(waitFor([&] { return callback.entered.load(); }));
        callback.stopping = true;
        step(devices);
        // Neither step touches "Busy", yet its delivery must be over when the step returns.
        EXPECT_EQ(callback.finished, 1);
        // The callback is destroyed before the devices, so the device's thread must have nothing
        // left to deliver by the end of the round.
        ASSERT_TRUE(busy.waitUntilIdle());
    }
}

TEST(VirtualMidiDevices, ComingAndGoingIsToldThroughTheMessageLoop)
{
    VirtualMidiDevices devices;
    DeviceChangeRecorder recorder;
    devices.addListener(&recorder);
    EXPECT_TRUE(devices.noticesChanges());

    auto& first = devices.addInput("Launchpad");
    auto& second = devices.addInput("Launchpad");
    auto& output = devices.addOutput("Launchpad");
    EXPECT_TRUE(recorder.told.empty()); // told by the message loop, not by the call
    // Three devices were added before the loop ran, and they are told together in one notice.
    ASSERT_TRUE(pumpUntil([&] { return recorder.told.size() == 1; }));
    EXPECT_TRUE(recorder.told[0].isEmpty());

    // Of two devices of one name, the one left is the one a remembered name now opens.
    first.vanish();
    output.vanish();
    // Repeating vanish on a device that is already gone must add nothing: the notice below names
    // first once.
    first.vanish();
    ASSERT_TRUE(pumpUntil([&] { return recorder.told.size() == 2; }));
    EXPECT_EQ(recorder.told[1], juce::StringArray(first.getIdentifier(), output.getIdentifier()));
    EXPECT_EQ(MidiDevices::findDeviceByName(devices.getInputDevices(), "Launchpad").identifier,
              second.getIdentifier());
    EXPECT_EQ(devices.getInputDevices().size(), 1);
    EXPECT_TRUE(devices.getOutputDevices().isEmpty());

    first.reappear();
    ASSERT_TRUE(pumpUntil([&] { return recorder.told.size() == 3; }));
    EXPECT_TRUE(recorder.told[2].isEmpty());
    // first is back under its old identifier and ahead of second in the list, so a lookup by name
    // finds it again.
    EXPECT_EQ(MidiDevices::findDeviceByName(devices.getInputDevices(), "Launchpad").identifier,
              first.getIdentifier());

    // Gone and back before the loop runs: the lists look the same, the event still names it.
    second.vanish();
    second.reappear();
    ASSERT_TRUE(pumpUntil([&] { return recorder.told.size() == 4; }));
    EXPECT_EQ(recorder.told[3], juce::StringArray(second.getIdentifier()));

    // Gives a surplus notice 20 ms to arrive before the count is checked.
    pumpFor(20);
    EXPECT_EQ(recorder.told.size(), 4u);
    EXPECT_TRUE(recorder.onMessageThread);
    devices.removeListener(&recorder);
}

TEST(VirtualMidiDevices, WithoutChangeNoticesOnlyRescanTells)
{
    VirtualMidiDevices devices;
    devices.setNoticesChanges(false);
    devices.setUnavailableReason("no MIDI here");
    DeviceChangeRecorder recorder;
    devices.addListener(&recorder);
    EXPECT_FALSE(devices.noticesChanges());
    EXPECT_EQ(devices.getUnavailableReason(), "no MIDI here");

    auto& input = devices.addInput("Synth");
    // The loop runs for a while so that a notice, had one been sent, would be recorded here.
    pumpFor(20);
    EXPECT_TRUE(recorder.told.empty());
    devices.rescan();
    // No pumping comes before this check: rescan tells its listeners before it returns.
    ASSERT_EQ(recorder.told.size(), 1u);
    // The lists are the same as at the rescan before, so nothing more is told.
    devices.rescan();
    EXPECT_EQ(recorder.told.size(), 1u);

    input.vanish();
    input.reappear();
    // The lists look as they did at the last rescan, but the departure in between is remembered
    // and its identifier named.
    devices.rescan();
    ASSERT_EQ(recorder.told.size(), 2u);
    EXPECT_EQ(recorder.told[1], juce::StringArray(input.getIdentifier()));
    devices.removeListener(&recorder);
}

TEST(VirtualMidiDevices, WhatWasOpenedOnAVanishedDeviceStaysSilentUntilOpenedAgain)
{
    VirtualMidiDevices devices;
    auto& input = devices.addInput("Pad");
    auto& output = devices.addOutput("Pad");
    RecordingCallback shared, own;
    devices.addMidiInputCallback(&shared);
    devices.setMidiInputEnabled(input.getIdentifier(), true);
    // The input is now held twice, by being enabled and by this port. Each hold ends separately
    // further down.
    auto inPort = devices.openInput(input.getIdentifier(), &own);
    inPort->start();
    auto outPort = devices.openOutput(output.getIdentifier());

    input.vanish();
    output.vanish();
    EXPECT_FALSE(input.isPresent());
    EXPECT_FALSE(output.isPresent());
    input.deliver(note(1));
    // The queued way is tried as well as the direct one; neither may get through while the device
    // is gone.
    input.post(note(1));
    ASSERT_TRUE(input.waitUntilIdle());
    outPort->sendMessageNow(note(1));
    EXPECT_EQ(devices.openInput(input.getIdentifier(), &own), nullptr);
    EXPECT_EQ(devices.openOutput(output.getIdentifier()), nullptr);

    input.reappear();
    output.reappear();
    // The device is present again, but what was opened before it vanished stays cut off, for the
    // input as well as the output.
    input.deliver(note(2));
    outPort->sendMessageNow(note(2));
    EXPECT_TRUE(shared.messages().empty());
    EXPECT_TRUE(own.messages().empty());
    EXPECT_TRUE(output.messages().empty());
    EXPECT_TRUE(input.isOpen()); // the program still holds what it opened
    EXPECT_TRUE(output.isOpen());

    // Closing and opening again reaches the device; enabling it again alone does not.
    devices.setMidiInputEnabled(input.getIdentifier(), true);
    // The input was never disabled, so asking for it to be enabled once more doesn't open it anew,
    // and note 3 is lost.
    input.deliver(note(3));
    EXPECT_TRUE(shared.messages().empty());
    devices.setMidiInputEnabled(input.getIdentifier(), false);
    devices.setMidiInputEnabled(input.getIdentifier(), true);
    // The new port is opened before the assignment destroys the old one, so both exist for a
    // moment. Closing the old one must not silence the new one.
    inPort = devices.openInput(input.getIdentifier(), &own);
    inPort->start();
    outPort = devices.openOutput(output.getIdentifier());
    input.deliver(note(4));
    outPort->sendMessageNow(note(4));
    EXPECT_EQ(shared.messages(), std::vector<Bytes>({ bytesOf(note(4)) }));
    EXPECT_EQ(own.messages(), std::vector<Bytes>({ bytesOf(note(4)) }));
    EXPECT_EQ(output.sentBytes(), std::vector<Bytes>({ bytesOf(note(4)) }));
    // One close comes from disabling and one from the replaced port. The output had only its port
    // replaced, hence 1 below.
    EXPECT_EQ(input.getCloseCount(), 2);
    EXPECT_EQ(output.getCloseCount(), 1);
}

// The system takes a device away without the client lock: a delivery in progress runs to its
// end, and the program's closing, on the change event, waits for it as on ALSA.
TEST(VirtualMidiDevicesConcurrency, VanishingDuringADeliveryLetsItEndAndDeliversNothingMore)
{
    VirtualMidiDevices devices;
    auto& input = devices.addInput("Sequencer");
    SlowCallback callback;
    devices.addMidiInputCallback(&callback);
    devices.setMidiInputEnabled(input.getIdentifier(), true);
    DeviceChangeRecorder recorder;
    devices.addListener(&recorder);
    // Lets the notice about the added input arrive, so that it can be cleared and the count below
    // starts from zero.
    pumpFor(10);
    recorder.told.clear();

    input.post(note(1));
    ASSERT_TRUE(waitFor([&] { return callback.entered.load(); }));
    input.vanish(); // returns while the delivery is held
    // Queued behind the held delivery but after the device vanished, so it must be dropped when
    // its turn comes.
    input.post(note(2));
    callback.stopping = true;

    ASSERT_TRUE(pumpUntil([&] { return recorder.told.size() == 1; }));
    // This is what a program would do on the change notice. Disabling waits for the held delivery,
    // so note 1 has been counted when it returns.
    devices.setMidiInputEnabled(input.getIdentifier(), false);
    EXPECT_EQ(callback.finished, 1);
    ASSERT_TRUE(input.waitUntilIdle());
    // The queue is empty now and the count is still 1, so note 2 was not delivered.
    EXPECT_EQ(callback.finished, 1);
    devices.removeListener(&recorder);
}

TEST(VirtualMidiDevicesConcurrency, VanishingWhileThreadsSendRecordsNothingAfterwards)
{
    VirtualMidiDevices devices;
    auto& output = devices.addOutput("Synth");
    auto port = devices.openOutput(output.getIdentifier());
    // Both are atomic because this thread and the senders use them at the same time.
    std::atomic<bool> stop{ false };
    std::atomic<int> sends{ 0 };

    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back(
            [&]
            {
                for (int i = 0; !stop; ++i)
                {
                    // The loop has no fixed end, so the remainder keeps the key within 0 to 127.
                    port->sendMessageNow(note(i % 128));
                    ++sends;
                }
            });
    // Makes sure that the senders are running and being recorded before the device goes away.
    ASSERT_TRUE(output.waitForCount(100));
    output.vanish();
    // Taken as soon as vanish has returned: a send that still recorded after this point would fail
    // the comparison at the end.
    const auto recorded = output.messages().size();
    const auto sentBefore = sends.load();
    // More than 1000 further sends show that the threads kept using the port. Without this, an
    // unchanged record could just mean that they had stood still.
    EXPECT_TRUE(waitFor([&] { return sends.load() > sentBefore + 1000; }));
    stop = true;
    for (auto& sender : senders)
        sender.join();

    EXPECT_EQ(output.messages().size(), recorded);
    // The senders use port by reference, so it is destroyed only after they have all been joined.
    port.reset();
    // Vanishing alone doesn't close what the program opened; the device counts as closed once its
    // port is gone.
    EXPECT_FALSE(output.isOpen());
}
