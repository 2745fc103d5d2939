#include "extctrl/ExtCtrl.h"
#include "extctrl/ExtCtrlWindow.h"
#include "launchpad/LaunchpadDetection.h"
#include "launchpad/LaunchpadMapping.h"
#include "settings/SettingsKeys.h"
#include "support/EngineFixture.h"
#include "support/PanelFixture.h"
#include "support/VirtualLaunchpad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using LaunchpadDetection::LaunchpadModel;
using LaunchpadMapping::LaunchpadFamily;
using Events = std::vector<std::vector<int>>;

const std::vector<int> inquiryBytes(std::begin(LaunchpadDetection::inquiryRequest),
                                    std::end(LaunchpadDetection::inquiryRequest));

LedColour dark(int, int)
{
    return LedColours::off;
}

void append(Events& events, const std::vector<LaunchpadMapping::MidiBytes>& messages)
{
    for (const auto& bytes : messages)
        events.emplace_back(bytes.begin(), bytes.end());
}

Events concat(std::initializer_list<Events> parts)
{
    Events all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/** What a slot sends when it begins to drive family: the enter messages, all LEDs off, the
    quadrant as colours has it. */
Events opening(LaunchpadFamily family, const LaunchpadMapping::CellColours& colours = dark,
               int slot = 0, int rotation = 0)
{
    Events events;
    append(events, LaunchpadMapping::enterMessages(family));
    append(events, LaunchpadMapping::clearMessages(family));
    append(events, LaunchpadMapping::quadrantFrame(slot, rotation, colours, family));
    return events;
}

/** What a slot sends when it stops driving family: all LEDs off, then the leave messages. */
Events closing(LaunchpadFamily family)
{
    Events events;
    append(events, LaunchpadMapping::clearMessages(family));
    append(events, LaunchpadMapping::leaveMessages(family));
    return events;
}

juce::MidiMessage message(const std::vector<int>& bytes)
{
    std::vector<juce::uint8> data(bytes.begin(), bytes.end());
    return juce::MidiMessage(data.data(), (int) data.size(), 0.0);
}

/** Stamps every message sent through its outputs with the time it was sent, from
    juce::Time::getMillisecondCounterHiRes. */
class StampingMidiDevices : public ForwardingMidiDevices
{
public:
    using ForwardingMidiDevices::ForwardingMidiDevices;

    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& id) override
    {
        auto port = ForwardingMidiDevices::openOutput(id);
        return port != nullptr ? std::make_unique<StampingPort>(std::move(port)) : nullptr;
    }

private:
    class StampingPort : public MidiOutputPort
    {
    public:
        explicit StampingPort(std::unique_ptr<MidiOutputPort> p)
            : port(std::move(p))
        {
        }

        void sendMessageNow(const juce::MidiMessage& message) override
        {
            auto stamped = message;
            stamped.setTimeStamp(juce::Time::getMillisecondCounterHiRes());
            port->sendMessageNow(stamped);
        }

    private:
        std::unique_ptr<MidiOutputPort> port;
    };
};

/** The main component with the sequencer on its main ports and, on slot 0, a virtual
    Launchpad that answers the Device Inquiry as its model does. */
class SlotSession : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        sequencerIn = &devices->addInput("Sequencer");
        sequencerOut = &devices->addOutput("Sequencer");
    }

    void TearDown() override
    {
        PanelFixture::TearDown();
        launchpad.reset();
    }

    /** A fresh store and a Launchpad of model with an output named outputName and an input
        named inputName, which slot 0 opens, or with an empty inputName one named outputName +
        " in", which it does not; then the main component started with the controller type
        "Novation Launchpad" and values. Names must differ from those of earlier calls. */
    void startWith(LaunchpadModel model, const juce::String& outputName,
                   const juce::String& inputName = {},
                   std::map<juce::String, juce::String> values = {})
    {
        stop();
        root = TestSettings::useFreshStore();
        out = &devices->addOutput(outputName);
        in = &devices->addInput(inputName.isNotEmpty() ? inputName : outputName + " in");
        launchpad = std::make_unique<VirtualLaunchpad>(*devices, *in, *out, model);

        values["controller"] = "Novation Launchpad";
        values["midiIn"] = "Sequencer";
        values["midiOut"] = "Sequencer";
        values[SettingsKeys::extCtrlMidiOut(1)] = outputName;
        if (inputName.isNotEmpty())
            values[SettingsKeys::extCtrlMidiIn(1)] = inputName;
        seed(values);
        start(std::make_unique<StampingMidiDevices>(*launchpad));
    }

    ExtCtrl& ext() { return main->extCtrlWindow->content; }
    ExtCtrlDevice& slot(int index) { return *ext().slots[(size_t) index]; }

    /** Waits until out has received at least count messages; then its messages. */
    Events receivedAtLeast(size_t count)
    {
        pumpUntil([&] { return out->messages().size() >= count; });
        return bytes(*out);
    }

    /** A Launchpad that does not answer on ports named name, driven as the original once
        slot 0 has waited for its answer; then another output, named name + " 2", chosen for
        the slot here, on the message thread: its wait for an answer begins as this returns.
        The other output. */
    VirtualMidiOutput& askingOnAnotherOutput(const juce::String& name)
    {
        auto& other = devices->addOutput(name + " 2");
        startWith(LaunchpadModel::original, name, name);
        const auto opened = concat({ { inquiryBytes }, opening(LaunchpadFamily::original) });
        EXPECT_EQ(receivedAtLeast(opened.size()), opened);
        choose(*slot(0).midiOutBox, other.getName());
        return other;
    }

    /** Runs the message loop until everything posted to it before this call has been
        handled. */
    static bool drainMessageLoop()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        juce::MessageManager::callAsync([done] { *done = true; });
        return pumpUntil([done] { return done->load(); });
    }

    VirtualMidiInput* sequencerIn = nullptr;
    VirtualMidiOutput* sequencerOut = nullptr;
    VirtualMidiInput* in = nullptr;
    VirtualMidiOutput* out = nullptr;
    std::unique_ptr<VirtualLaunchpad> launchpad;
};

// Behind port names that name no model, the slot sends nothing but its Device Inquiry until
// the answer names the model, whose family then gets its open sequence and reads the pads; a
// model that does not answer is driven as the original once the wait is over, also when an
// answer comes after it.
TEST_F(SlotSession, EachModelIsKnownByItsAnswer)
{
    for (const auto model : LaunchpadDetection::allModels)
    {
        const auto* name = LaunchpadDetection::displayName(model);
        const bool answers = VirtualLaunchpad::inquiryReply(model).has_value();
        const auto family =
            answers ? LaunchpadDetection::familyOf(model) : LaunchpadFamily::original;
        const auto port = "Unit " + juce::String((int) model);
        startWith(model, port, port);
        const auto expected = concat({ { inquiryBytes }, opening(family) });

        if (answers)
        {
            EXPECT_TRUE(pumpUntil([&] { return slot(0).slot.getModelName() == name; })) << name;
        }
        else
        {
            pumpFor(LaunchpadDetection::inquiryReplyTimeoutMs + 50);
            const auto late = *VirtualLaunchpad::inquiryReply(LaunchpadModel::x);
            in->post(juce::MidiMessage(late.data(), (int) late.size()));
            ASSERT_TRUE(in->waitUntilIdle());
            ASSERT_TRUE(drainMessageLoop());
            EXPECT_EQ(slot(0).slot.getModelName(), "Launchpad") << name << ": an answer too late";

            const auto stamps = out->messages();
            ASSERT_GT(stamps.size(), 1u) << name;
            EXPECT_GE(stamps[1].getTimeStamp() - stamps[0].getTimeStamp(),
                      LaunchpadDetection::inquiryReplyTimeoutMs)
                << name << ": the original's messages before the wait was over";
        }
        EXPECT_EQ(receivedAtLeast(expected.size()), expected) << name;

        // The device's top-left pad, at "0 Degree" cell (0, 0).
        sequencerOut->clear();
        const auto pad = LaunchpadMapping::controlMessage(
            family, { LaunchpadMapping::ControlKind::gridPad, 0, 0 }, 0x7F);
        in->post(message({ pad.status, pad.data1, pad.data2 }));
        ASSERT_TRUE(in->waitUntilIdle());
        EXPECT_EQ(bytes(*sequencerOut), (Events{ { 0x90, 0x00, 0x7F } })) << name;
    }
}

// While the answer is awaited behind names of no model, the slot speaks no family: a pad does
// not reach the sequencer, and an output given up meanwhile gets no goodbye, having been sent
// nothing but the inquiry.
TEST_F(SlotSession, NothingButTheInquiryWhileTheFamilyIsUnknown)
{
    auto& other = askingOnAnotherOutput("Unit Q");
    // The message thread runs nothing else until the checks: the wait cannot end before them.
    auto expected = concat({ { inquiryBytes },
                             opening(LaunchpadFamily::original),
                             closing(LaunchpadFamily::original) });
    EXPECT_EQ(bytes(*out), expected);
    EXPECT_EQ(bytes(other), (Events{ inquiryBytes })) << "the new output";
    EXPECT_EQ(slot(0).slot.getModelName(), "") << "no model before the answer";

    sequencerOut->clear();
    in->post(message({ 0x90, 0x00, 0x7F }));
    ASSERT_TRUE(in->waitUntilIdle());
    EXPECT_EQ(bytes(*sequencerOut), Events{}) << "a pad read before its family is known";

    choose(*slot(0).midiOutBox, out->getName());
    EXPECT_EQ(bytes(other), (Events{ inquiryBytes })) << "the output given up during the wait";
    expected = concat({ expected, { inquiryBytes }, opening(LaunchpadFamily::original) });
    EXPECT_EQ(receivedAtLeast(expected.size()), expected) << "the first output chosen again";
    EXPECT_EQ(slot(0).slot.getModelName(), "Launchpad");
}

// The wait ends while the message thread is busy and the answer arrives before that thread
// runs again: the timer's callback comes first and decides by the names, and the answer
// queued behind it changes nothing.
TEST_F(SlotSession, AnAnswerQueuedBehindTheEndOfTheWaitChangesNothing)
{
    auto& other = askingOnAnotherOutput("Unit R");

    // The message thread blocked well past the wait: the timer's message is queued by the
    // time the answer is read on the input's thread and queues its own.
    juce::Thread::sleep(LaunchpadDetection::inquiryReplyTimeoutMs + 300);
    const auto late = *VirtualLaunchpad::inquiryReply(LaunchpadModel::x);
    in->post(juce::MidiMessage(late.data(), (int) late.size()));
    ASSERT_TRUE(in->waitUntilIdle());

    const auto expected = concat({ { inquiryBytes }, opening(LaunchpadFamily::original) });
    EXPECT_TRUE(pumpUntil([&] { return bytes(other).size() >= expected.size(); }));
    ASSERT_TRUE(drainMessageLoop());
    pumpFor(LaunchpadMapping::firstLedDelayMs(LaunchpadFamily::x) + 50);
    EXPECT_EQ(bytes(other), expected);
    EXPECT_EQ(slot(0).slot.getModelName(), "Launchpad");
}

// No answer, or no input to hear one: the output's name, else the input's, else the original.
// An answer still beats the names, even while the family they gave waits to show its LEDs.
TEST_F(SlotSession, WithoutAnAnswerThePortNamesDecide)
{
    const auto pro = LaunchpadFamily::pro;
    const auto miniMk3 = LaunchpadFamily::miniMk3;
    Events proEnter;
    append(proEnter, LaunchpadMapping::enterMessages(pro));

    const struct
    {
        const char* output;
        const char* input; // empty: the slot has none
        LaunchpadModel device;
        const char* model;
        std::vector<Events> expected; // any one of them
    } cases[] = {
        { "Launchpad X LPX MIDI Out",
          "Launchpad X LPX MIDI In",
          LaunchpadModel::original,
          "Launchpad X",
          { concat({ { inquiryBytes }, opening(LaunchpadFamily::x) }) } },
        { "MIDIOUT2 (LPMiniMK3 MIDI)",
          "",
          LaunchpadModel::original,
          "Launchpad Mini MK3",
          { opening(miniMk3) } },
        { "USB MIDI Out",
          "Launchpad Pro MK3 LPProMK3 MIDI",
          LaunchpadModel::original,
          "Launchpad Pro MK3",
          { concat({ { inquiryBytes }, opening(LaunchpadFamily::proMk3) }) } },
        { "Device 9",
          "",
          LaunchpadModel::original,
          "Launchpad",
          { opening(LaunchpadFamily::original) } },
        // Another product's ports: no Launchpad's name, no answer of a Launchpad.
        { "Launchkey Mini MK3 MIDI",
          "Launchkey Mini MK3 MIDI",
          LaunchpadModel::original,
          "Launchpad",
          { concat({ { inquiryBytes }, opening(LaunchpadFamily::original) }) } },
        // The answer normally arrives during the Pro's wait, so that none of its LEDs go out.
        { "Launchpad Pro MIDI 2",
          "Launchpad Pro MIDI 2",
          LaunchpadModel::miniMk3,
          "Launchpad Mini MK3",
          { concat({ { inquiryBytes }, proEnter, opening(miniMk3) }),
            concat({ { inquiryBytes }, opening(pro), opening(miniMk3) }) } },
    };

    for (const auto& c : cases)
    {
        startWith(c.device, c.output, c.input);
        EXPECT_TRUE(pumpUntil([&] { return slot(0).slot.getModelName() == c.model; }))
            << c.output << ": " << slot(0).slot.getModelName();
        const auto expected = [&]
        {
            const auto received = bytes(*out);
            return std::find(c.expected.begin(), c.expected.end(), received) != c.expected.end();
        };
        EXPECT_TRUE(pumpUntil(expected)) << c.output << ": " << bytes(*out).size() << " messages";
    }
}

// The output chosen first: the input chosen next asks the model again, and without an answer
// its name counts once the wait is over.
TEST_F(SlotSession, AnInputChosenLaterAsksAgain)
{
    auto& namedInput = devices->addInput("Launchpad Mini MK3 MIDI 2");
    const struct
    {
        LaunchpadModel device;
        const char* output;
        VirtualMidiInput* input; // null: the device's own
        const char* model;
        LaunchpadFamily family;
    } cases[] = {
        { LaunchpadModel::x, "Unit A", nullptr, "Launchpad X", LaunchpadFamily::x },
        { LaunchpadModel::original, "Unit B", &namedInput, "Launchpad Mini MK3",
          LaunchpadFamily::miniMk3 },
    };
    for (const auto& c : cases)
    {
        startWith(c.device, c.output);
        auto expected = opening(LaunchpadFamily::original);
        ASSERT_EQ(receivedAtLeast(expected.size()), expected) << c.output;

        choose(*slot(0).midiInBox, (c.input != nullptr ? c.input : in)->getName());
        expected = concat({ expected, { inquiryBytes }, opening(c.family) });
        EXPECT_TRUE(pumpUntil([&] { return slot(0).slot.getModelName() == c.model; })) << c.output;
        EXPECT_EQ(receivedAtLeast(expected.size()), expected) << c.output;
    }
}

// Per model: the enter messages at open and at least the family's delay before the first LED;
// all LEDs off and then the leave messages when the output changes, when the controller type
// goes, and at teardown, before the port closes. An LED set during the wait shows in the
// quadrant; after it, one change is one short message.
TEST_F(SlotSession, ModeMessagesInOrderAtOpenChangeAndTeardown)
{
    for (const auto model : { LaunchpadModel::mk2, LaunchpadModel::pro, LaunchpadModel::proMk3,
                              LaunchpadModel::x, LaunchpadModel::miniMk3 })
    {
        const auto family = LaunchpadDetection::familyOf(model);
        const juce::String name = LaunchpadDetection::displayName(model);
        const auto& other = devices->addOutput("Device " + juce::String((int) model));
        startWith(model, name);
        auto expected = opening(family);
        ASSERT_EQ(receivedAtLeast(expected.size()), expected) << name;

        const auto enterCount = LaunchpadMapping::enterMessages(family).size();
        ASSERT_GT(enterCount, 0u);
        const auto stamps = out->messages();
        EXPECT_GE(stamps[enterCount].getTimeStamp() - stamps[enterCount - 1].getTimeStamp(),
                  LaunchpadMapping::firstLedDelayMs(family))
            << name << ": the first LED message too early";

        choose(*slot(0).midiOutBox, other.getName());
        expected = concat({ expected, closing(family) });
        EXPECT_EQ(bytes(*out), expected) << name << ": another output chosen";
        EXPECT_FALSE(out->isOpen());
        EXPECT_TRUE(pumpUntil([&] { return bytes(other) == opening(LaunchpadFamily::original); }))
            << name << ": the other output, named for no model";

        choose(*slot(0).midiOutBox, name);
        light(engine(), 1, 2, LedColours::yellow);
        const auto oneLit = [](int x, int y)
        { return x == 1 && y == 2 ? LedColours::yellow : LedColours::off; };
        expected = concat({ expected, opening(family, oneLit) });
        EXPECT_EQ(receivedAtLeast(expected.size()), expected) << name << ": chosen again";

        light(engine(), 2, 2, LedColours::red);
        const auto led = LaunchpadMapping::gridLed(2, 2, LedColours::red, { 0, 0, 0, 0 },
                                                   { family, family, family, family });
        expected.push_back({ led->message.status, led->message.data1, led->message.data2 });
        EXPECT_EQ(bytes(*out), expected) << name << ": one LED";

        choose(*ext().controllerBox, "<< none >>");
        expected = concat({ expected, closing(family) });
        EXPECT_EQ(bytes(*out), expected) << name << ": the controller type left";
        EXPECT_TRUE(out->isOpen());

        choose(*ext().controllerBox, "Novation Launchpad");
        const auto twoLit = [](int x, int y)
        {
            if (y != 2)
                return LedColours::off;
            return x == 1 ? LedColours::yellow : x == 2 ? LedColours::red : LedColours::off;
        };
        expected = concat({ expected, opening(family, twoLit) });
        EXPECT_EQ(receivedAtLeast(expected.size()), expected) << name << ": chosen again";

        stop();
        expected = concat({ expected, closing(family) });
        EXPECT_EQ(bytes(*out), expected) << name << ": teardown";
        EXPECT_FALSE(out->isOpen());
    }
}

/** A Launchpad Pro MK3 on slot 0, known by its answer, and an original Launchpad on slot 2. */
class ProMk3Slot : public SlotSession
{
protected:
    void SetUp() override
    {
        SlotSession::SetUp();
        originalIn = &devices->addInput("Launchpad 3");
        originalOut = &devices->addOutput("Launchpad 3");
        startWith(LaunchpadModel::proMk3, "LPProMK3 MIDI", "LPProMK3 MIDI",
                  { { SettingsKeys::extCtrlMidiIn(3), "Launchpad 3" },
                    { SettingsKeys::extCtrlMidiOut(3), "Launchpad 3" } });
        ASSERT_TRUE(pumpUntil([&] { return slot(0).slot.getModelName() == "Launchpad Pro MK3"; }));
        // Both open sequences have ended: the LEDs go out at once.
        const auto count = 1 + opening(LaunchpadFamily::proMk3).size();
        ASSERT_TRUE(pumpUntil([&] { return out->messages().size() == count; }));
        ASSERT_TRUE(pumpUntil([&] { return originalOut->messages().size() > 2; }));
    }

    VirtualMidiInput* originalIn = nullptr;
    VirtualMidiOutput* originalOut = nullptr;
};

TEST_F(ProMk3Slot, SequencerLedsReachTheRightPadInEveryRotation)
{
    // Cell (1, 2) yellow, extra column 16 at row 2 red, extra row at column 1 green: palette
    // 13, 5 and 21. The grid pad is Note 10 row + column with row 1 at the bottom, the edge
    // buttons are Control Changes: right column 19-89, top row 91-98.
    const std::vector<std::vector<int>> sequencer = { { 0x92, 0x01, 0x64 },
                                                      { 0x92, 0x40, 0x50 },
                                                      { 0x90, 0x61, 0x30 } };
    const struct
    {
        const char* rotation;
        Events launchpad;
    } cases[] = {
        { "0 Degree", { { 0x90, 0x3E, 0x0D }, { 0xB0, 0x45, 0x05 }, { 0xB0, 0x5C, 0x15 } } },
        { "90 Degree", { { 0x90, 0x17, 0x0D }, { 0xB0, 0x5D, 0x05 }, { 0xB0, 0x1D, 0x15 } } },
        { "180 Degree", { { 0x90, 0x25, 0x0D }, { 0xB0, 0x27, 0x05 }, { 0xB0, 0x61, 0x15 } } },
        { "270 Degree", { { 0x90, 0x4C, 0x0D }, { 0xB0, 0x60, 0x05 }, { 0xB0, 0x4F, 0x15 } } },
    };
    for (const auto& c : cases)
    {
        choose(*slot(0).rotationBox, c.rotation);
        out->clear();
        originalOut->clear();
        for (const auto& m : sequencer)
            sequencerIn->post(message(m));
        EXPECT_TRUE(pumpUntil([&] { return bytes(*out) == c.launchpad; }))
            << c.rotation << ": " << bytes(*out).size() << " messages";
    }
    EXPECT_TRUE(originalOut->messages().empty());

    // The same stream lights the original Launchpad of slot 2 in its own numbering: cell
    // (1, 10) is its row 2, column 1.
    sequencerIn->post(message({ 0x9A, 0x01, 0x64 }));
    EXPECT_TRUE(pumpUntil([&] { return bytes(*originalOut) == Events{ { 0x90, 0x21, 0x3F } }; }));
}

TEST_F(ProMk3Slot, PadPressesOnTheDevicesThreadReachTheSequencer)
{
    const struct
    {
        const char* rotation;
        std::vector<int> pad;
        Events sequencer;
    } cases[] = {
        { "0 Degree", { 0x90, 0x3E, 0x50 }, { { 0x92, 0x01, 0x50 } } }, // its velocity
        { "0 Degree", { 0x90, 0x3E, 0x00 }, { { 0x92, 0x01, 0x00 } } }, // released
        { "0 Degree", { 0x80, 0x3E, 0x40 }, { { 0x92, 0x01, 0x00 } } }, // released by Note Off
        { "0 Degree", { 0xB0, 0x45, 0x7F }, { { 0x92, 0x40, 0x7F } } }, // right column
        { "0 Degree", { 0xB0, 0x5C, 0x7F }, { { 0x90, 0x61, 0x7F } } }, // top row
        { "90 Degree", { 0x90, 0x17, 0x7F }, { { 0x92, 0x01, 0x7F } } },
        { "270 Degree", { 0xB0, 0x4F, 0x00 }, { { 0x90, 0x61, 0x00 } } },
        { "0 Degree", { 0xA0, 0x3E, 0x20 }, {} }, // aftertouch
        { "0 Degree", { 0xD0, 0x20 }, {} },       // channel pressure
        { "0 Degree", { 0xF8 }, {} },             // clock
        { "0 Degree", { 0xB0, 0x50, 0x7F }, {} }, // the left column: no cell
    };
    for (const auto& c : cases)
    {
        choose(*slot(0).rotationBox, c.rotation);
        sequencerOut->clear();
        in->post(message(c.pad));
        ASSERT_TRUE(in->waitUntilIdle());
        EXPECT_EQ(bytes(*sequencerOut), c.sequencer)
            << c.rotation << ", pad message starting " << std::hex << c.pad[0];
    }
}

// Pads and answers arrive on the device's thread while the message thread starts and ends the
// session and the sequencer lights LEDs: the family and the answer cross threads safely.
TEST_F(ProMk3Slot, ConcurrencyPadsAndAnswersWhileTheSessionStartsAndEnds)
{
    std::atomic<bool> running{ true };
    std::thread feeder(
        [&]
        {
            const auto reply = *VirtualLaunchpad::inquiryReply(LaunchpadModel::proMk3);
            for (int i = 0; running; ++i)
            {
                in->post(juce::MidiMessage(0x90, 11 + i % 8, i % 2 == 0 ? 0x7F : 0x00));
                if (i % 16 == 0)
                    in->post(juce::MidiMessage(reply.data(), (int) reply.size()));
                in->waitUntilIdle();
            }
        });

    for (int round = 0; round < 10; ++round)
    {
        choose(*ext().controllerBox, round % 2 == 0 ? "<< none >>" : "Novation Launchpad");
        sequencerIn->post(juce::MidiMessage(0x90, round % 8, 0x7F));
        pumpFor(20);
    }
    EXPECT_TRUE(sequencerOut->waitForCount(10));
    stop();
    running = false;
    feeder.join();
}
} // namespace
