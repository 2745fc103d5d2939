/*
 * Runs the main component on virtual MIDI devices and checks the external controller from both
 * ends: which ports the slots open, which bytes reach each Launchpad and the sequencer, what is
 * stored and what the window shows. The devices and settings a test needs are put in place before
 * the component starts, as stored choices are matched with devices then. LED data travels from the
 * sequencer input through the matrix to the slot that shows the cell, and pad presses travel the
 * other way. A shared log wraps the outputs where a closing or the order across ports matters.
 */
#include "extctrl/ExtCtrl.h"
#include "extctrl/ExtCtrlWindow.h"
#include "launchpad/LaunchpadDetection.h"
#include "settings/SettingsKeys.h"
#include "support/EngineFixture.h"
#include "support/PanelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{
/** What every output port was sent and when it closed, over all outputs, in the order it
    happened: "name: b0 00 00" and "name: closed". */
class OutputLog
{
public:
    void add(const juce::String& entry)
    {
        // Entries may be added on one thread while another reads them, and a push can move the
        // whole vector, so writer and reader take the same lock.
        const std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }

    /** The entries of the outputs whose name starts with prefix. */
    std::vector<juce::String> of(const juce::String& prefix) const
    {
        // The result is a copy, so the caller can compare it without the lock. Entries keep their
        // overall order: "Launchpad" gathers all pads interleaved as they were used, "Launchpad
        // Mini 1" just that one, and the sequencer's entries stay out of both.
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<juce::String> result;
        for (const auto& entry : entries)
            if (entry.startsWith(prefix))
                result.push_back(entry);
        return result;
    }

private:
    mutable std::mutex mutex;
    std::vector<juce::String> entries;
};

/** The test's devices, with every opened output writing to one OutputLog. */
class LoggingMidiDevices : public ForwardingMidiDevices
{
public:
    // The log is held by reference and handed on to each opened port. It has to outlive those
    // ports, because destroying one still writes an entry.
    LoggingMidiDevices(MidiDevices& target, OutputLog& outputLog)
        : ForwardingMidiDevices(target)
        , log(outputLog)
    {
    }

    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& id) override
    {
        auto port = ForwardingMidiDevices::openOutput(id);
        // A failed open is passed on as null and leaves no entry, so the code under test sees the
        // same failure as without the log.
        if (port == nullptr)
            return nullptr;
        // The caller passes an identifier, but the log is read by name. Two devices may share a
        // name, as in the start-up test, so the lookup has to go by identifier.
        juce::String name;
        for (const auto& device : getOutputDevices())
            if (device.identifier == id)
                name = device.name;
        return std::make_unique<LoggedPort>(std::move(port), name, log);
    }

private:
    class LoggedPort : public MidiOutputPort
    {
    public:
        LoggedPort(std::unique_ptr<MidiOutputPort> p, const juce::String& n, OutputLog& l)
            : port(std::move(p))
            , name(n)
            , log(l)
        {
        }

        ~LoggedPort() override
        {
            // The wrapped port is released explicitly before the entry is written; left to the
            // member's own destruction, it would close only after the log had already said so.
            port.reset();
            log.add(name + ": closed");
        }

        void sendMessageNow(const juce::MidiMessage& message) override
        {
            // Logged as lower-case hex with spaces, so the bytes B0 00 00 on the first pad read
            // "Launchpad Mini 1: b0 00 00". The expected entries have to be written in this form.
            log.add(name + ": " +
                    juce::String::toHexString(message.getRawData(), message.getRawDataSize()));
            port->sendMessageNow(message);
        }

    private:
        std::unique_ptr<MidiOutputPort> port;
        const juce::String name;
        OutputLog& log;
    };

    OutputLog& log;
};

juce::MidiMessage message(const std::vector<int>& bytes)
{
    // The ints are narrowed to bytes first, as the message constructor reads raw memory. It copies
    // the data, so the local vector may go when the function returns.
    std::vector<juce::uint8> data(bytes.begin(), bytes.end());
    return juce::MidiMessage(data.data(), (int) data.size(), 0.0);
}

const std::vector<int> resetBytes = { 0xB0, 0x00, 0x00 };
const std::vector<int> inquiryBytes(std::begin(LaunchpadDetection::inquiryRequest),
                                    std::end(LaunchpadDetection::inquiryRequest));

/** What a Launchpad of the original protocol on slot, turned by rotation, is sent when its
    output opens beside an input while the matrix is dark: the Device Inquiry, the reset, the
    slot's quadrant, all at once, as its port names its model. */
std::vector<std::vector<int>> openingBytes(int slot, int rotation = 0)
{
    // The frame holds one message for each LED the slot shows, dark ones included. For slot 0 that
    // makes 2 + 80 = 82 messages, for slot 2 it makes 2 + 72 = 74.
    std::vector<std::vector<int>> events{ inquiryBytes, resetBytes };
    for (const auto& bytes :
         LaunchpadMapping::quadrantFrame(slot, rotation, [](int, int) { return LedColours::off; }))
        events.emplace_back(bytes.begin(), bytes.end());
    return events;
}

/** Appends openingBytes(slot) to entries as OutputLog entries of the output named name. */
void appendOpening(std::vector<juce::String>& entries, const juce::String& name, int slot)
{
    // Uses rotation 0 and a dark matrix, so it fits only outputs opened before an LED is lit or a
    // rotation is chosen.
    for (const auto& bytes : openingBytes(slot))
    {
        const std::vector<juce::uint8> raw(bytes.begin(), bytes.end());
        entries.push_back(name + ": " + juce::String::toHexString(raw.data(), (int) raw.size()));
    }
}

/** The main component with its external controller. startWithLaunchpads() gives it the
    sequencer on the main ports and "Launchpad Mini 1" to "Launchpad Mini 4" on slots 0 to 3:
    models of the original protocol, which do not answer the Device Inquiry. */
class ExtCtrlPanel : public PanelFixture
{
protected:
    // Plain pointers to the two virtual ports of one pad. They are not owned here and stay usable
    // across stop() and start(), which lets a test inspect a port after the component has gone.
    struct Launchpad
    {
        VirtualMidiInput* in;
        VirtualMidiOutput* out;
    };

    // Reaches through main on each call, so the reference must not be kept across stop(), after
    // which a new start builds another component.
    ExtCtrl& ext() { return main->extCtrlWindow->content; }
    ExtCtrlDevice& slot(int index) { return *ext().slots[(size_t) index]; }

    void addLaunchpads()
    {
        // Names count from 1 while pads and slots count from 0: "Launchpad Mini 1" is pads[0].
        for (int n = 1; n <= 4; ++n)
            pads.push_back({ &devices->addInput("Launchpad Mini " + juce::String(n)),
                             &devices->addOutput("Launchpad Mini " + juce::String(n)) });
    }

    static std::map<juce::String, juce::String> launchpadSettings()
    {
        std::map<juce::String, juce::String> values = { { "controller", "Novation Launchpad" },
                                                        { "midiIn", "Sequencer" },
                                                        { "midiOut", "Sequencer" } };
        // The settings keys count slots from 1 as well, so n = 1 stores the choice of slot 0.
        for (int n = 1; n <= 4; ++n)
        {
            values[SettingsKeys::extCtrlMidiIn(n)] = "Launchpad Mini " + juce::String(n);
            values[SettingsKeys::extCtrlMidiOut(n)] = "Launchpad Mini " + juce::String(n);
        }
        return values;
    }

    void startWithLaunchpads()
    {
        // The devices and the stored choices have to exist before start(), which opens the
        // remembered ports. Clearing comes last, so that the opening messages do not count in the
        // tests.
        sequencerIn = &devices->addInput("Sequencer");
        sequencerOut = &devices->addOutput("Sequencer");
        addLaunchpads();
        seed(launchpadSettings());
        start();
        clearOutputs();
    }

    void clearOutputs()
    {
        // Needs sequencerOut to be set. A test without a sequencer output has to clear its pads
        // one by one.
        sequencerOut->clear();
        for (auto& pad : pads)
            pad.out->clear();
    }

    std::vector<Launchpad> pads;
    OutputLog outputLog; // outlives main, whose ports may write to it
    VirtualMidiInput* sequencerIn = nullptr;
    VirtualMidiOutput* sequencerOut = nullptr;
};

TEST_F(ExtCtrlPanel, WithoutSettingsNothingIsChosenAndNothingOpens)
{
    addLaunchpads();
    // Builds the component without waiting for the device scan, so that the placeholder state
    // below can be seen at all.
    construct();

    EXPECT_EQ(ext().controllerBox->getText(), "<< none >>");
    EXPECT_EQ(ext().controllerBox->getSelectedId(), -1);
    for (auto& s : ext().slots)
    {
        EXPECT_EQ(s->rotationBox->getText(), "0 Degree");
        for (auto* box : { s->midiInBox.get(), s->midiOutBox.get() })
        {
            EXPECT_EQ(box->getNumItems(), 1);
            EXPECT_EQ(box->getItemText(0), "<< device scan running >>");
            // Id 0 is what a ComboBox reports when no item is selected. The "<< none >>" entry has
            // id -1, so a deliberate choice of nothing differs from no choice yet.
            EXPECT_EQ(box->getSelectedId(), 0) << "nothing selected before the scan";
        }
    }

    ASSERT_TRUE(waitForStartUp(*main, *devices));
    for (auto& s : ext().slots)
        for (auto* box : { s->midiInBox.get(), s->midiOutBox.get() })
        {
            EXPECT_EQ(box->getText(), "<< none >>");
            EXPECT_EQ(box->getSelectedId(), -1);
            // "<< none >>" plus the four pads added above.
            EXPECT_EQ(box->getNumItems(), 5);
            EXPECT_TRUE(box->isEnabled());
        }
    for (auto& pad : pads)
    {
        EXPECT_EQ(pad.in->getOpenCount(), 0);
        EXPECT_EQ(pad.out->getOpenCount(), 0);
    }

    // The notifications after construction store what the lists show.
    ASSERT_TRUE(pumpUntil([this] { return setting("controller") == "<< none >>"; }));
    for (int n = 1; n <= 4; ++n)
    {
        EXPECT_EQ(setting(SettingsKeys::rotation(n)), "0 Degree") << n;
        // A rotation list shows a value from the start and that value gets stored, whereas the
        // device lists leave their keys untouched until something is chosen.
        EXPECT_EQ(setting(SettingsKeys::extCtrlMidiIn(n)), "<absent>") << n;
    }
}

TEST_F(ExtCtrlPanel, WindowAndControlsHaveTheirNamesTextsAndBounds)
{
    // No device is added and no scan is awaited: names, texts and bounds are settled by
    // construction alone.
    construct();
    auto& window = *main->extCtrlWindow;
    EXPECT_EQ(window.getName(), "External Controller");
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isOnDesktop()) << "kept off the desktop until first shown";
    EXPECT_TRUE(window.isUsingNativeTitleBar());
    EXPECT_FALSE(window.isResizable());
    EXPECT_EQ(window.getContentComponent(), &ext());
    EXPECT_EQ(ext().getWidth(), 800);
    EXPECT_EQ(ext().getHeight(), 136);

    EXPECT_EQ(ext().controllerBox->getName(), "Controller");
    EXPECT_EQ(ext().controllerBox->getBounds(), juce::Rectangle<int>(85, 5, 150, 24));
    EXPECT_EQ(ext().controllerBox->getItemText(1), "Novation Launchpad");
    // Index and id differ: index 0 is "<< none >>" with id -1, and the first real controller sits
    // at index 1 with id 1.
    EXPECT_EQ(ext().controllerBox->getItemId(1), 1);
    EXPECT_EQ(ext().controllerLabel->getText(), "Controller: ");
    EXPECT_EQ(ext().controllerLabel->getRight(), 85) << "attached on the left";

    const char* rotations[] = { "0 Degree", "90 Degree", "180 Degree", "270 Degree" };
    for (int i = 0; i < 4; ++i)
    {
        auto& s = slot(i);
        const auto n = juce::String(i + 1);
        // Rows are stacked without gaps: the last one starts at 35 + 24 * 3 = 107 and ends at 131,
        // inside the height of 136.
        EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(5, 35 + 24 * i, 800, 24)) << i;
        EXPECT_LE(s.getBottom(), ext().getHeight()) << "slot row " << i << " fully visible";

        const struct
        {
            juce::ComboBox* box;
            juce::Label* label;
            const char* name;
            juce::String caption;
            // The boxes start 266 apart and are 176 wide, which leaves 90 pixels between them for
            // the caption attached to the next box.
            int x;
        } boxes[] = {
            { s.midiInBox.get(), s.midiInLabel.get(), "MIDI Inputs", "MIDI IN" + n + ": ", 80 },
            { s.midiOutBox.get(), s.midiOutLabel.get(), "MIDI Output", "MIDI OUT" + n + ": ", 346 },
            { s.rotationBox.get(), s.rotationLabel.get(), "Rotation", "Rotation: ", 612 }
        };
        for (const auto& b : boxes)
        {
            EXPECT_EQ(b.box->getName(), b.name) << i;
            EXPECT_EQ(b.box->getBounds(), juce::Rectangle<int>(b.x, 0, 176, 24)) << b.name << i;
            EXPECT_EQ(b.box->getTextWhenNoChoicesAvailable(), "(no choices)");
            EXPECT_EQ(b.label->getText(), b.caption);
            EXPECT_EQ(b.label->getRight(), b.x) << b.caption;
            EXPECT_GE(b.label->getX(), 0) << b.caption;
        }
        // The row itself is 800 wide and starts at x = 5, so its own right edge is no measure of
        // what is visible. The rightmost box ends at 5 + 612 + 176 = 793.
        EXPECT_LE(s.getX() + s.rotationBox->getRight(), ext().getWidth());
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_EQ(s.rotationBox->getItemText(r), rotations[r]);
            // Ids start at 1, as a ComboBox keeps 0 for "nothing selected".
            EXPECT_EQ(s.rotationBox->getItemId(r), r + 1);
        }
    }

    // The image starts out cleared to black, so the expected pixel can come only from paint().
    // Calling paint() directly leaves the child components out.
    juce::Image image(juce::Image::RGB, 800, 136, true);
    juce::Graphics g(image);
    ext().paint(g);
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xFFC1D0FF));
    juce::Image slotImage(juce::Image::RGB, 800, 24, true);
    juce::Graphics slotGraphics(slotImage);
    slot(0).paint(slotGraphics);
    EXPECT_EQ(slotImage.getPixelAt(2, 2), juce::Colour(0xFFC1D0FF));
}

// The pad handler and the LEDs read copies of the choices; they are in step with the lists
// from construction on, before any change notification has been delivered.
TEST_F(ExtCtrlPanel, StoredChoicesAreSelectedAtConstruction)
{
    addLaunchpads();
    const struct
    {
        // The stored text must match an item exactly: the lower-case name falls back to index 0,
        // and so does "270 degree" below.
        const char* controller;
        int controllerIndex;
        std::vector<int> ledBytes; // of cell (1, 0) yellow on slot 0
    } cases[] = { { "Novation Launchpad", 1, { 0x90, 0x60, 0x3F } },
                  { "novation launchpad", 0, {} },
                  { "<< none >>", 0, {} } };

    for (const auto& c : cases)
    {
        // A fresh store for each case keeps the choices saved by the previous one from being read
        // back.
        root = TestSettings::useFreshStore();
        seed({ { "controller", c.controller },
               { "rotation1", "90 Degree" },
               { "rotation2", "270 degree" },
               { "rotation3", "180 Degree" } });
        construct();
        EXPECT_EQ(ext().controllerBox->getSelectedItemIndex(), c.controllerIndex) << c.controller;
        // Slot 1 has the misspelt "270 degree" and slot 3 has nothing stored, so both fall back to
        // index 0.
        const int expectedRotations[] = { 1, 0, 2, 0 };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(slot(i).rotationBox->getSelectedItemIndex(), expectedRotations[i]) << i;

        // Chosen on the slot itself and not in the list, as the lists are still waiting for the
        // device scan. The opening messages are then cleared, leaving just the LED under test.
        slot(0).slot.getOutput().choose("Launchpad Mini 1");
        pads[0].out->clear();
        // At 90 degrees cell (1, 0) lands on row 6, column 0 of the pad, which is note 16 * 6 + 0
        // = 0x60. An unturned slot would give 0x01, so the bytes prove that the stored rotation is
        // already in use.
        light(engine(), 1, 0, 3);
        EXPECT_EQ(bytes(*pads[0].out), c.ledBytes.empty() ? Events{} : Events{ c.ledBytes })
            << c.controller;
        stop();
    }
}

TEST_F(ExtCtrlPanel, StartupOpensTheRememberedSlotDevicesAndResetsTheOpenOutputsInSlotOrder)
{
    // Listed A before B, but slot 0 has B and slot 1 has A: the resets follow the slots.
    auto& inA = devices->addInput("Launchpad Mini A");
    auto& outA = devices->addOutput("Launchpad Mini A");
    auto& inB = devices->addInput("Launchpad Mini B");
    auto& outB = devices->addOutput("Launchpad Mini B");
    auto& outBAgain = devices->addOutput("Launchpad Mini B"); // the first of a name is used
    auto& inC = devices->addInput("Launchpad Mini C");
    auto& outC = devices->addOutput("Launchpad Mini C");
    auto& inD = devices->addInput("Launchpad Mini D");
    auto& outD = devices->addOutput("Launchpad Mini D");
    // The device stays in the list but refuses to open. Its choice must still be shown, its input
    // must still open, and no message may be logged for it.
    devices->setOpenFails(outD.getIdentifier(), true);

    // Ports open in both rounds. The controller type decides only whether anything is sent to
    // them.
    for (const bool controllerSelected : { true, false })
    {
        root = TestSettings::useFreshStore();
        std::map<juce::String, juce::String> values = {
            { "extCtrlMidiIn1", "Launchpad Mini B" }, { "extCtrlMidiOut1", "Launchpad Mini B" },
            { "extCtrlMidiIn2", "Launchpad Mini A" }, { "extCtrlMidiOut2", "Launchpad Mini A" },
            { "extCtrlMidiIn3", "Launchpad Mini C" }, { "extCtrlMidiOut3", "<< none >>" },
            { "extCtrlMidiIn4", "Launchpad Mini D" }, { "extCtrlMidiOut4", "Launchpad Mini D" },
        };
        if (controllerSelected)
            values["controller"] = "Novation Launchpad";
        seed(values);
        // Declared before the component starts and alive until after stop(), since the closing
        // ports still write to it.
        OutputLog log;
        start(std::make_unique<LoggingMidiDevices>(*devices, log));

        const char* shown[][2] = { { "Launchpad Mini B", "Launchpad Mini B" },
                                   { "Launchpad Mini A", "Launchpad Mini A" },
                                   { "Launchpad Mini C", "<< none >>" },
                                   { "Launchpad Mini D", "Launchpad Mini D" } };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(slot(i).midiInBox->getText(), shown[i][0]);
            EXPECT_EQ(slot(i).midiOutBox->getText(), shown[i][1]);
        }
        for (auto* in : { &inA, &inB, &inC, &inD })
            EXPECT_TRUE(in->isOpen()) << in->getName();
        EXPECT_TRUE(outA.isOpen());
        EXPECT_TRUE(outB.isOpen());
        EXPECT_FALSE(outBAgain.isOpen());
        EXPECT_FALSE(outC.isOpen());
        EXPECT_FALSE(outD.isOpen()) << "cannot be opened";

        std::vector<juce::String> expected;
        if (controllerSelected)
        {
            // Slot 2 has no output and the one on slot 3 cannot be opened, so just two openings
            // are expected, each complete before the next begins.
            appendOpening(expected, "Launchpad Mini B", 0);
            appendOpening(expected, "Launchpad Mini A", 1);
        }
        EXPECT_EQ(log.of("Launchpad"), expected) << "controller selected: " << controllerSelected;
        stop();
    }
}

TEST_F(ExtCtrlPanel, SequencerLedsReachTheLaunchpadThatShowsTheCell)
{
    startWithLaunchpads();
    // Extra column 17, rows 8-15, from one pattern controller: row 12 green, the rest off.
    Events column17Pattern;
    // Note 16 * b + 8 is the side button of pad row b. Controller 0x52 with value 0x10 has bit 4
    // set, which is row 8 + 4 = 12, and the other seven rows are sent as off.
    for (int b = 0; b < 8; ++b)
        column17Pattern.push_back({ 0x90, 16 * b + 8, b == 4 ? 0x3C : 0x00 });

    const struct
    {
        int slot;
        const char* rotation;
        std::vector<int> sequencer;
        // First case: cell (9, 3) is (1, 3) within slot 1. At 270 degrees it moves to row 1,
        // column 7 - 3 = 4, hence note 0x14, and velocity 0x64 gives yellow.
        Events launchpad;
    } cases[] = {
        { 1, "270 Degree", { 0x93, 0x09, 0x64 }, { { 0x90, 0x14, 0x3F } } }, // (9, 3) yellow
        { 3, "0 Degree", { 0xB0, 0x52, 0x10 }, column17Pattern },            // (17, 12) green
        { 0, "180 Degree", { 0x90, 0x65, 0x50 }, { { 0xB0, 0x6A, 0x0F } } }, // (5, 16) red
        { 0, "90 Degree", { 0x92, 0x02, 0x00 }, { { 0x90, 0x52, 0x00 } } },  // (2, 2) off
    };
    for (const auto& c : cases)
    {
        choose(*slot(c.slot).rotationBox, c.rotation);
        // Cleared after the rotation is chosen, so that messages caused by the choice are not
        // taken for the LED's.
        clearOutputs();
        // Posted on the input and applied later by the message loop, so the result has to be
        // awaited.
        sequencerIn->post(message(c.sequencer));
        auto& out = *pads[(size_t) c.slot].out;
        ASSERT_TRUE(pumpUntil([&] { return bytes(out) == c.launchpad; }))
            << "slot " << c.slot << " " << c.rotation << ": " << bytes(out).size() << " messages";
        for (int other = 0; other < 4; ++other)
            EXPECT_TRUE(other == c.slot || pads[(size_t) other].out->messages().empty())
                << "slot " << other << " for the case of slot " << c.slot;
    }

    // Sets an LED and expects no Launchpad message once the matrix shows it.
    const auto reachesNoLaunchpad = [&](std::vector<int> sequencer, int x, int y, int colour)
    {
        clearOutputs();
        sequencerIn->post(message(sequencer));
        // A message that must not come cannot be waited for. Waiting until the matrix shows the
        // colour proves that the input was handled before the pads are checked.
        ASSERT_TRUE(pumpUntil([&] { return engine().getLed(x, y) == colour; }));
        for (auto& pad : pads)
            EXPECT_TRUE(pad.out->messages().empty()) << pad.out->getName();
    };
    reachesNoLaunchpad({ 0x9F, 0x60, 0x7F }, 16, 16, 3); // the Shift button is not mirrored
    choose(*ext().controllerBox, "<< none >>");
    // The first case left this cell yellow. Velocity 0x30 asks for green, so the wait cannot
    // succeed before the new message has been applied.
    reachesNoLaunchpad({ 0x93, 0x09, 0x30 }, 9, 3, 1);
}

TEST_F(ExtCtrlPanel, PadPressesReachTheSequencerAsButtonEvents)
{
    startWithLaunchpads();
    const struct
    {
        int slot;
        const char* rotation;
        // First case: note 0x23 is row 2, column 3, and slot 1 starts at x = 8, so the sequencer
        // gets cell (11, 2) as channel byte 0x92 with key 0x0B. A release is a Note On with
        // velocity 0, which is passed on in the same form.
        std::vector<int> pad;
        Events sequencer;
    } cases[] = {
        { 1, "0 Degree", { 0x90, 0x23, 0x7F }, { { 0x92, 0x0B, 0x7F } } },   // grid pad
        { 3, "180 Degree", { 0x90, 0x00, 0x00 }, { { 0x9F, 0x0F, 0x00 } } }, // its release
        { 2, "90 Degree", { 0xB0, 0x6A, 0x40 }, { { 0x9A, 0x40, 0x40 } } },  // extra column
        { 1, "270 Degree", { 0x90, 0x38, 0x7F }, { { 0x90, 0x6B, 0x7F } } }, // extra row
        { 2, "0 Degree", { 0xB0, 0x68, 0x7F }, {} }, // lower slots show no extra row
        { 0, "0 Degree", { 0x80, 0x00, 0x40 }, {} }, // Note Off
    };
    for (const auto& c : cases)
    {
        choose(*slot(c.slot).rotationBox, c.rotation);
        // Choosing a rotation sends the layout information to the sequencer, which must not be
        // mixed with the button event.
        sequencerOut->clear();
        auto& in = *pads[(size_t) c.slot].in;
        in.post(message(c.pad));
        // Waits until the input has delivered the message. Without this, the cases that expect no
        // event would pass simply by looking too early.
        ASSERT_TRUE(in.waitUntilIdle());
        EXPECT_EQ(bytes(*sequencerOut), c.sequencer) << "slot " << c.slot << " " << c.rotation;
    }

    choose(*ext().controllerBox, "<< none >>");
    sequencerOut->clear();
    // The same press as in the first case, so the missing event can be put down to the controller
    // type alone.
    pads[1].in->post(message({ 0x90, 0x23, 0x7F }));
    ASSERT_TRUE(pads[1].in->waitUntilIdle());
    EXPECT_TRUE(sequencerOut->messages().empty());
}

TEST_F(ExtCtrlPanel, SlotChoicesAreStoredAndAnnouncedAndTouchOnlyTheirDevice)
{
    startWithLaunchpads();
    auto& pad = pads[0];
    // Openings and closings are counted because isOpen() alone would miss a port that was closed
    // and opened again.
    const auto counts = [&]
    {
        return std::vector<int>{ pad.in->getOpenCount(), pad.in->getCloseCount(),
                                 pad.out->getOpenCount(), pad.out->getCloseCount() };
    };
    const auto before = counts();

    choose(*slot(0).rotationBox, "180 Degree");
    EXPECT_EQ(setting("rotation1"), "180 Degree");
    // Each choice on a slot sends the layout information once. The messages are not cleared in
    // between, so the later checks see them add up to 4.
    EXPECT_EQ(bytes(*sequencerOut), (Events{ layoutInfo16 }));
    EXPECT_EQ(counts(), before) << "a rotation change neither closes nor reopens a device";

    choose(*slot(0).midiOutBox, "<< none >>");
    EXPECT_FALSE(pad.out->isOpen());
    EXPECT_TRUE(pad.in->isOpen());
    EXPECT_EQ(setting("extCtrlMidiOut1"), "<< none >>");
    choose(*slot(0).midiInBox, "<< none >>");
    EXPECT_FALSE(pad.in->isOpen());
    EXPECT_EQ(setting("extCtrlMidiIn1"), "<< none >>");
    EXPECT_EQ(bytes(*sequencerOut), (Events{ layoutInfo16, layoutInfo16, layoutInfo16 }));

    choose(*slot(0).midiInBox, "Launchpad Mini 2");
    EXPECT_TRUE(pads[1].in->isOpen());
    // One opening by slot 1 at start-up and one now by slot 0, so the two slots have separate
    // ports on one device.
    EXPECT_EQ(pads[1].in->getOpenCount(), 2) << "slot 1 keeps its own port";
    EXPECT_EQ(setting("extCtrlMidiIn1"), "Launchpad Mini 2");

    choose(*ext().controllerBox, "<< none >>");
    EXPECT_EQ(setting("controller"), "<< none >>");
    EXPECT_EQ(bytes(*sequencerOut).size(), 4u) << "the controller type announces nothing";
}

TEST_F(ExtCtrlPanel, ChoicesRestoreAcrossARestart)
{
    addLaunchpads();
    // Starts with an empty store, so what the second start restores can come only from the choices
    // made here.
    start();
    choose(*ext().controllerBox, "Novation Launchpad");
    choose(*slot(0).rotationBox, "270 Degree");
    choose(*slot(2).rotationBox, "90 Degree");
    choose(*slot(2).midiInBox, "Launchpad Mini 3");
    // Input and output of slot 2 are deliberately different devices, so that a mix-up of the two
    // keys would show.
    choose(*slot(2).midiOutBox, "Launchpad Mini 4");
    stop();
    // Makes sure the ports really closed; otherwise the isOpen() checks after the restart would
    // prove nothing.
    ASSERT_FALSE(pads[2].in->isOpen());
    // Removes the first run's messages, the reset at teardown included. With no sequencer output
    // in this test, clearOutputs() cannot be used.
    pads[3].out->clear();

    // A new store instance reads the file back.
    AppSettings::setStorageRootForTesting(root);
    start();
    EXPECT_EQ(ext().controllerBox->getText(), "Novation Launchpad");
    const char* rotations[] = { "270 Degree", "0 Degree", "90 Degree", "0 Degree" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(slot(i).rotationBox->getText(), rotations[i]) << i;
    EXPECT_EQ(slot(2).midiInBox->getText(), "Launchpad Mini 3");
    EXPECT_EQ(slot(2).midiOutBox->getText(), "Launchpad Mini 4");
    EXPECT_EQ(slot(0).midiInBox->getText(), "<< none >>");
    EXPECT_TRUE(pads[2].in->isOpen());
    EXPECT_TRUE(pads[3].out->isOpen());
    // The quadrant follows the slot and not the device: "Launchpad Mini 4" is the output of slot
    // 2, so it gets that slot's LEDs.
    EXPECT_EQ(bytes(*pads[3].out), openingBytes(2, 1)); // at "90 Degree"
}

TEST_F(ExtCtrlPanel, TeardownResetsEveryOpenLaunchpadBeforeItsPortCloses)
{
    sequencerOut = &devices->addOutput("Sequencer");
    addLaunchpads();
    auto values = launchpadSettings();
    // Slot 2 has no output, so "Launchpad Mini 3" must not turn up in the log at all.
    values["extCtrlMidiOut3"] = "<< none >>";
    seed(values);
    OutputLog log;
    start(std::make_unique<LoggingMidiDevices>(*devices, log));
    // This empties the virtual ports but not the log. The log therefore covers start-up and
    // teardown, while the ports show only what stop() sends.
    clearOutputs();

    stop();

    std::vector<juce::String> startupAndTeardown;
    appendOpening(startupAndTeardown, "Launchpad Mini 1", 0);
    appendOpening(startupAndTeardown, "Launchpad Mini 2", 1);
    appendOpening(startupAndTeardown, "Launchpad Mini 4", 3);
    // All resets come before the first closing, both in slot order. Resetting and closing slot by
    // slot would give the same messages but fail here.
    for (const auto* entry :
         { "Launchpad Mini 1: b0 00 00", "Launchpad Mini 2: b0 00 00", "Launchpad Mini 4: b0 00 00",
           "Launchpad Mini 1: closed", "Launchpad Mini 2: closed", "Launchpad Mini 4: closed" })
        startupAndTeardown.push_back(entry);
    EXPECT_EQ(log.of("Launchpad"), startupAndTeardown);
    for (int i : { 0, 1, 3 })
    {
        EXPECT_FALSE(pads[(size_t) i].out->isOpen());
        EXPECT_EQ(bytes(*pads[(size_t) i].out), (Events{ resetBytes })) << i;
    }
    EXPECT_TRUE(sequencerOut->messages().empty());
}

// A Launchpad plugged in again shows the matrix at once: its open sequence (the Device Inquiry,
// the reset), then exactly the LEDs of its quadrant, each in the colour the matrix shows, as the
// live LED messages address them.
TEST_F(ExtCtrlPanel, AReturningLaunchpadGetsTheResetThenItsQuadrantInEveryRotation)
{
    startWithLaunchpads();
    // Each step along x or y changes the colour, so an LED shifted by one cell is noticed. For
    // example (1, 0) gives 7 % 4 = 3 and (2, 0) gives 14 % 4 = 2.
    const auto colourAt = [](int x, int y) { return (7 * x + 3 * y) % 4; };
    for (int x = 0; x < 18; ++x)
        for (int y = 0; y < 17; ++y)
            light(engine(), x, y, colourAt(x, y));

    for (int s = 0; s < 4; ++s)
        for (int r = 0; r < 4; ++r)
        {
            choose(*slot(s).rotationBox, LaunchpadSlot::rotationItems[r]);
            // The other slots may really be at another rotation by now. Their entries can stay 0,
            // because add() drops targets outside slot s.
            LaunchpadMapping::Rotations rotations{ 0, 0, 0, 0 };
            rotations[(size_t) s] = r;
            std::vector<Events::value_type> expected;
            // The mapping may return no target for a cell, and cells of the other three quadrants
            // return one for another slot. Both are skipped.
            const auto add = [&](const std::optional<LaunchpadMapping::LedTarget>& target)
            {
                if (target && target->slot == s)
                    expected.push_back(
                        { target->message.status, target->message.data1, target->message.data2 });
            };
            for (int x = 0; x < 16; ++x)
                for (int y = 0; y < 16; ++y)
                    add(LaunchpadMapping::gridLed(x, y, colourAt(x, y), rotations));
            for (int y = 0; y < 16; ++y)
                for (int which = 0; which < 2; ++which)
                    add(LaunchpadMapping::extraColumnLed(which, y, colourAt(16 + which, y),
                                                         rotations));
            for (int x = 0; x < 16; ++x)
                add(LaunchpadMapping::extraRowLed(x, colourAt(x, 16), rotations));
            // 64 grid pads and 8 buttons of an extra column for each slot, plus 8 of the extra row
            // for the upper two. This guards against an expectation that has come out too short.
            ASSERT_EQ(expected.size(), s < 2 ? 80u : 72u);

            auto& out = *pads[(size_t) s].out;
            out.vanish();
            // The loss has to be noticed before the port comes back, or there would be no
            // reopening to test.
            ASSERT_TRUE(
                pumpUntil([&] { return slot(s).lamp->getState() == LinkLamp::State::missing; }));
            clearOutputs();
            out.reappear();
            // The two extra messages are the inquiry and the reset.
            ASSERT_TRUE(pumpUntil([&] { return out.messages().size() == expected.size() + 2; }))
                << "slot " << s << " rotation " << r << ": " << out.messages().size();
            // The wait above ends as soon as the count is reached. Running the loop a little
            // longer lets surplus messages arrive, which the size check then catches.
            pumpFor(20);

            auto sent = bytes(out);
            ASSERT_EQ(sent.size(), expected.size() + 2);
            EXPECT_EQ(sent[0], inquiryBytes) << "slot " << s << " rotation " << r;
            EXPECT_EQ(sent[1], resetBytes) << "slot " << s << " rotation " << r;
            // Only the first two messages have a fixed place here. The rest are sorted on both
            // sides, so that the order of the LEDs within the frame does not matter.
            sent.erase(sent.begin(), sent.begin() + 2);
            std::sort(sent.begin(), sent.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sent, expected) << "slot " << s << " rotation " << r;
            for (int other = 0; other < 4; ++other)
                EXPECT_TRUE(other == s || pads[(size_t) other].out->messages().empty());
            EXPECT_EQ(slot(s).lamp->getState(), LinkLamp::State::connected);
        }

    // Upright, pads 1 and 2 of the top row of slot 0 show cells (1, 0) in yellow and (2, 0) in red.
    EXPECT_EQ(colourAt(1, 0), LedColours::yellow);
    choose(*slot(0).rotationBox, "0 Degree");
    pads[0].out->vanish();
    // Waits for the port itself to close before it returns, then expects 2 + 80 = 82 messages.
    ASSERT_TRUE(pumpUntil([&] { return !pads[0].out->isOpen(); }));
    clearOutputs();
    pads[0].out->reappear();
    ASSERT_TRUE(pumpUntil([&] { return pads[0].out->messages().size() == 82; }));
    const auto sent = bytes(*pads[0].out);
    // This part does check places: index 0 is the inquiry, 1 the reset and 2 cell (0, 0), so cells
    // (1, 0) and (2, 0) follow at 3 and 4.
    EXPECT_EQ(sent[3], (std::vector<int>{ 0x90, 0x01, 0x3F }));
    EXPECT_EQ(sent[4], (std::vector<int>{ 0x90, 0x02, 0x0F }));
}

// A Launchpad unplugged: its ports are dropped at once, nothing more is sent to it, its choices
// stay and show it missing until it is back.
TEST_F(ExtCtrlPanel, AVanishedLaunchpadIsDroppedStaysChosenAndComesBack)
{
    sequencerIn = &devices->addInput("Sequencer");
    sequencerOut = &devices->addOutput("Sequencer");
    addLaunchpads();
    seed(launchpadSettings());
    start(std::make_unique<LoggingMidiDevices>(*devices, outputLog));
    auto& pad = pads[0];
    // Counted from the expected bytes, 82 entries for slot 0, and used below as the offset into
    // the log.
    const auto opened = openingBytes(0).size();
    ASSERT_TRUE(pumpUntil([&] { return outputLog.of("Launchpad Mini 1").size() == opened; }));

    pad.in->vanish();
    pad.out->vanish();
    // Exactly one more entry, the closing. Unlike at teardown, no reset is sent to a device that
    // is gone.
    ASSERT_TRUE(pumpUntil([&] { return outputLog.of("Launchpad Mini 1").size() == opened + 1; }));
    EXPECT_EQ(outputLog.of("Launchpad Mini 1").back(), "Launchpad Mini 1: closed")
        << "and nothing before";
    EXPECT_FALSE(pad.in->isOpen());
    EXPECT_EQ(slot(0).lamp->getState(), LinkLamp::State::missing);
    EXPECT_TRUE(
        slot(0).lamp->getTooltip().startsWith("Slot 1: MIDI IN1 Launchpad Mini 1 (missing), MIDI "
                                              "OUT1 Launchpad Mini 1 (missing), missing since "))
        << slot(0).lamp->getTooltip();
    EXPECT_EQ(slot(0).midiOutBox->getText(), "Launchpad Mini 1");
    EXPECT_EQ(slot(0).midiInBox->getText(), "Launchpad Mini 1");
    EXPECT_EQ(slot(1).lamp->getState(), LinkLamp::State::connected);

    // An LED of its quadrant goes nowhere.
    sequencerIn->post(message({ 0x90, 0x00, 0x7F }));
    // Once the matrix shows the LED, the message has been handled, so an unchanged log means that
    // nothing was sent for it.
    ASSERT_TRUE(pumpUntil([this] { return engine().getLed(0, 0) != LedColours::off; }));
    EXPECT_EQ(outputLog.of("Launchpad Mini 1").size(), opened + 1);

    // Input and output return one after the other to show that each recovers by itself: presses
    // already get through while the lamp still reports the output as missing.
    pad.in->reappear();
    ASSERT_TRUE(pumpUntil([&] { return pad.in->isOpen(); }));
    sequencerOut->clear();
    pad.in->post(message({ 0x90, 0x00, 0x7F }));
    ASSERT_TRUE(pad.in->waitUntilIdle());
    // Pad (0, 0) of an unturned slot 0 is cell (0, 0), so the bytes happen to be the same on both
    // sides.
    EXPECT_EQ(bytes(*sequencerOut), (Events{ { 0x90, 0x00, 0x7F } }));
    EXPECT_TRUE(slot(0).lamp->getTooltip().startsWith(
        "Slot 1: MIDI IN1 Launchpad Mini 1, MIDI OUT1 Launchpad Mini 1 (missing), missing since "));
    EXPECT_EQ(setting("extCtrlMidiOut1"), "Launchpad Mini 1");

    pad.out->reappear();
    ASSERT_TRUE(pumpUntil([&] { return slot(0).lamp->getState() == LinkLamp::State::connected; }));
    ASSERT_TRUE(
        pumpUntil([&] { return outputLog.of("Launchpad Mini 1").size() == 2 * opened + 1; }));
    // Index opened is the closing, so the entry after it is the first message to the returned pad.
    EXPECT_EQ(outputLog.of("Launchpad Mini 1")[opened + 1], "Launchpad Mini 1: f0 7e 7f 06 01 f7");
    const auto tooltip = slot(0).lamp->getTooltip();
    EXPECT_TRUE(tooltip.startsWith(
        "Slot 1: MIDI IN1 Launchpad Mini 1, MIDI OUT1 Launchpad Mini 1, connected since "));
    // With an empty model name the next check would compare against a bare "; " and say nothing
    // about the model.
    ASSERT_TRUE(slot(0).slot.getModelName().isNotEmpty());
    EXPECT_TRUE(tooltip.endsWith("; " + slot(0).slot.getModelName())) << tooltip;
    EXPECT_EQ(slot(2).lamp->getState(), LinkLamp::State::connected);
}

// Launchpads keep sending pad presses on their own threads while the main component is
// destroyed: their events go through the matrix and the send route until the slots' inputs are
// closed, so neither may go before.
TEST_F(ExtCtrlPanel, ConcurrencyPadPressesDuringTeardown)
{
    startWithLaunchpads();

    // The feeders hold this by reference, so it has to stay alive until they are joined.
    std::atomic<bool> running{ true };
    std::vector<std::thread> feeders;
    for (auto& pad : pads)
        feeders.emplace_back(
            [&running, in = pad.in]
            {
                for (int i = 0; running; ++i)
                {
                    in->post(juce::MidiMessage(0x90, i % 8, i % 2 == 0 ? 0x7F : 0x00));
                    // Keeps each feeder to one message at a time, so the queue cannot grow without
                    // limit while the component is being destroyed.
                    in->waitUntilIdle();
                }
            });
    // Makes sure presses are flowing before teardown begins. This must not be an ASSERT: returning
    // early would destroy threads that are still joinable, which ends the whole program.
    EXPECT_TRUE(sequencerOut->waitForCount(200));

    // The feeders are still running here on purpose, so presses keep arriving through every stage
    // of the destruction.
    stop();
    for (auto& pad : pads)
        EXPECT_FALSE(pad.in->isOpen());

    // Stopped only after the checks, which shows that the inputs were closed by the component and
    // not for lack of traffic.
    running = false;
    for (auto& feeder : feeders)
        feeder.join();
}
} // namespace
