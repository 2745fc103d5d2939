/*
 * Drives the external controller through virtual MIDI ports and checks the bytes that leave it,
 * the ports it opens and the settings it stores. A test seeds settings, builds the main component,
 * changes list choices or posts MIDI, then compares what the virtual outputs received with literal
 * byte lists. LED messages enter at the sequencer input and leave on the Launchpad of the slot
 * that shows the cell; pad presses take the opposite way. Where the order across several ports
 * matters, the devices are wrapped so that sends and closings land in one shared log. That log
 * must outlive the main component, whose ports write to it while they are destroyed.
 */
#include "extctrl/ExtCtrl.h"
#include "extctrl/ExtCtrlWindow.h"
#include "extctrl/LaunchpadDetection.h"
#include "settings/SettingsKeys.h"
#include "support/MatrixFixture.h"
#include "support/PanelFixture.h"

#include <gtest/gtest.h>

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
        const std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }

    /** The entries of the outputs whose name starts with prefix. */
    std::vector<juce::String> of(const juce::String& prefix) const
    {
        // Copies the matches under the lock, so the caller can compare the result while ports go
        // on adding entries. The prefix "Launchpad" leaves out what the sequencer output was sent.
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<juce::String> result;
        for (const auto& entry : entries)
            if (entry.startsWith(prefix))
                result.push_back(entry);
        return result;
    }

private:
    // Mutable because the const of() has to lock it too.
    mutable std::mutex mutex;
    std::vector<juce::String> entries;
};

/** The test's devices, with every opened output writing to one OutputLog. */
class LoggingMidiDevices : public ForwardingMidiDevices
{
public:
    LoggingMidiDevices(MidiDevices& target, OutputLog& outputLog)
        : ForwardingMidiDevices(target)
        , log(outputLog)
    {
    }

    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& id) override
    {
        auto port = ForwardingMidiDevices::openOutput(id);
        // A failed open is passed on as null and leaves no trace in the log, so a port that cannot
        // be opened shows up there as missing entries.
        if (port == nullptr)
            return nullptr;
        juce::String name;
        // The port is opened by identifier but logged by name, so the name is looked up in the
        // device list. Two outputs of the same name would be indistinguishable in the log.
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
            // Destroys the wrapped port before logging, so "closed" is written once the real port
            // is gone. Left to the member's own destruction, the entry would come too early.
            port.reset();
            log.add(name + ": closed");
        }

        void sendMessageNow(const juce::MidiMessage& message) override
        {
            // Logged before forwarding, so the entry is in place by the time the virtual output
            // has the message.
            log.add(name + ": " +
                    juce::String::toHexString(message.getRawData(), message.getRawDataSize()));
            port->sendMessageNow(message);
        }

    private:
        std::unique_ptr<MidiOutputPort> port;
        const juce::String name;
        OutputLog& log;
    };

    // Not owned. The ports hold the same reference, so the log must live until the last of them is
    // destroyed.
    OutputLog& log;
};

// Narrows the ints to bytes. MidiMessage copies the data it is given, so the local vector may go
// out of scope afterwards.
juce::MidiMessage message(const std::vector<int>& bytes)
{
    std::vector<juce::uint8> data(bytes.begin(), bytes.end());
    return juce::MidiMessage(data.data(), (int) data.size(), 0.0);
}

// Expected both when an output opens and when the main component is torn down.
const std::vector<int> resetBytes = { 0xB0, 0x00, 0x00 };
// Widened to int so that it can be compared with the recorded events and joined with the other
// expected bytes.
const std::vector<int> inquiryBytes(std::begin(LaunchpadDetection::inquiryRequest),
                                    std::end(LaunchpadDetection::inquiryRequest));

/** What an original Launchpad on slot, turned by rotation, is sent when its output opens
    beside an input while the matrix is dark: the Device Inquiry, the reset, the slot's
    quadrant. */
std::vector<std::vector<int>> openingBytes(int slot, int rotation = 0)
{
    // The order is part of the expectation: inquiry, then reset, then the quadrant. The frame is
    // expected even though its cells are off.
    std::vector<std::vector<int>> events{ inquiryBytes, resetBytes };
    for (const auto& bytes :
         LaunchpadMapping::quadrantFrame(slot, rotation, [](int, int) { return LedColours::off; }))
        events.emplace_back(bytes.begin(), bytes.end());
    return events;
}

/** Appends openingBytes(slot) to entries as OutputLog entries of the output named name. */
void appendOpening(std::vector<juce::String>& entries, const juce::String& name, int slot)
{
    for (const auto& bytes : openingBytes(slot))
    {
        const std::vector<juce::uint8> raw(bytes.begin(), bytes.end());
        // Must format exactly as LoggedPort::sendMessageNow does, because the tests compare whole
        // strings, for example "Launchpad 1: b0 00 00".
        entries.push_back(name + ": " + juce::String::toHexString(raw.data(), (int) raw.size()));
    }
}

/** The main component with its external controller. startWithLaunchpads() gives it the
    sequencer on the main ports and "Launchpad 1" to "Launchpad 4" on slots 0 to 3. */
class ExtCtrlPanel : public PanelFixture
{
protected:
    // Plain pointers to ports that belong to the test's devices. They stay usable after
    // main.reset(), which several tests rely on to inspect ports after teardown.
    struct Launchpad
    {
        VirtualMidiInput* in;
        VirtualMidiOutput* out;
    };

    ExtCtrl& ext() { return main->extCtrlWindow->content; }
    // Takes an index from 0, while the settings keys count from 1: slot(0) goes with "rotation1"
    // and "extCtrlMidiIn1".
    ExtCtrlDevice& slot(int index) { return *ext().slots[(size_t) index]; }

    void addLaunchpads()
    {
        for (int n = 1; n <= 4; ++n)
            pads.push_back({ &devices->addInput("Launchpad " + juce::String(n)),
                             &devices->addOutput("Launchpad " + juce::String(n)) });
    }

    static std::map<juce::String, juce::String> launchpadSettings()
    {
        std::map<juce::String, juce::String> values = { { "controller", "Novation Launchpad" },
                                                        { "midiIn", "Sequencer" },
                                                        { "midiOut", "Sequencer" } };
        for (int n = 1; n <= 4; ++n)
        {
            values[SettingsKeys::extCtrlMidiIn(n)] = "Launchpad " + juce::String(n);
            values[SettingsKeys::extCtrlMidiOut(n)] = "Launchpad " + juce::String(n);
        }
        return values;
    }

    void startWithLaunchpads()
    {
        // Devices are added and settings seeded before start(), because the start-up scan is what
        // finds the remembered names.
        sequencerIn = &devices->addInput("Sequencer");
        sequencerOut = &devices->addOutput("Sequencer");
        addLaunchpads();
        seed(launchpadSettings());
        start();
        // Drops what start-up sent, so a test sees just the messages it causes itself.
        clearOutputs();
    }

    void clearOutputs()
    {
        // Needs sequencerOut to be set, so a test that does not use startWithLaunchpads() has to
        // assign it first.
        sequencerOut->clear();
        for (auto& pad : pads)
            pad.out->clear();
    }

    std::vector<Launchpad> pads;
    VirtualMidiInput* sequencerIn = nullptr;
    VirtualMidiOutput* sequencerOut = nullptr;
};

TEST_F(ExtCtrlPanel, WithoutSettingsNothingIsChosenAndNothingOpens)
{
    addLaunchpads();
    // Builds the component without waiting for the device scan, which makes the placeholder state
    // below observable.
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
            // JUCE reports id 0 when nothing is selected. That differs from the id -1 of the "<<
            // none >>" entry, which counts as a real choice.
            EXPECT_EQ(box->getSelectedId(), 0) << "nothing selected before the scan";
        }
    }

    ASSERT_TRUE(waitForStartUp(*main, *devices));
    for (auto& s : ext().slots)
        for (auto* box : { s->midiInBox.get(), s->midiOutBox.get() })
        {
            EXPECT_EQ(box->getText(), "<< none >>");
            EXPECT_EQ(box->getSelectedId(), -1);
            // "<< none >>" plus the four Launchpads.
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
        EXPECT_EQ(setting(SettingsKeys::extCtrlMidiIn(n)), "<absent>") << n;
    }
}

TEST_F(ExtCtrlPanel, WindowAndControlsHaveTheirNamesTextsAndBounds)
{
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
    EXPECT_EQ(ext().controllerBox->getItemId(1), 1);
    EXPECT_EQ(ext().controllerLabel->getText(), "Controller: ");
    EXPECT_EQ(ext().controllerLabel->getRight(), 85) << "attached on the left";

    const char* rotations[] = { "0 Degree", "90 Degree", "180 Degree", "270 Degree" };
    for (int i = 0; i < 4; ++i)
    {
        auto& s = slot(i);
        const auto n = juce::String(i + 1);
        // The rows are 24 high from y = 35, so the last one spans 107 to 131 and fits into the
        // height of 136.
        EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(5, 35 + 24 * i, 800, 24)) << i;
        EXPECT_LE(s.getBottom(), ext().getHeight()) << "slot row " << i << " fully visible";

        const struct
        {
            juce::ComboBox* box;
            juce::Label* label;
            const char* name;
            juce::String caption;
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
            // An attached label ends where its box begins; the check on its left edge then proves
            // that the caption is not cut off.
            EXPECT_EQ(b.label->getRight(), b.x) << b.caption;
            EXPECT_GE(b.label->getX(), 0) << b.caption;
        }
        // The rightmost control ends at 5 + 612 + 176 = 793, inside the width of 800.
        EXPECT_LE(s.getX() + s.rotationBox->getRight(), ext().getWidth());
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_EQ(s.rotationBox->getItemText(r), rotations[r]);
            EXPECT_EQ(s.rotationBox->getItemId(r), r + 1);
        }
    }

    juce::Image image(juce::Image::RGB, 800, 136, true);
    juce::Graphics g(image);
    // Calling paint() directly draws the component's own background without its children, so the
    // pixel shows the fill colour.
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
        const char* controller;
        int controllerIndex;
        std::vector<int> ledBytes; // of cell (1, 0) yellow on slot 0
    } cases[] = { { "Novation Launchpad", 1, { 0x90, 0x60, 0x3F } },
                  { "novation launchpad", 0, {} },
                  { "<< none >>", 0, {} } };

    for (const auto& c : cases)
    {
        root = TestSettings::useFreshStore();
        // "270 degree" differs from the list entry in case and so falls back to index 0, just as
        // the missing "rotation4" does. The controller name is matched with the same strictness in
        // the second case.
        seed({ { "controller", c.controller },
               { "rotation1", "90 Degree" },
               { "rotation2", "270 degree" },
               { "rotation3", "180 Degree" } });
        construct();
        EXPECT_EQ(ext().controllerBox->getSelectedItemIndex(), c.controllerIndex) << c.controller;
        const int expectedRotations[] = { 1, 0, 2, 0 };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(slot(i).rotationBox->getSelectedItemIndex(), expectedRotations[i]) << i;

        // Opened directly and without pumping messages, so the LED below can depend only on what
        // construction set up. The opening messages are cleared before the LED is sent.
        slot(0).openMidiOutput("Launchpad 1");
        pads[0].out->clear();
        // At 90 degrees a cell (x, y) appears at row 7 - x, column y. Cell (1, 0) lands on row 6,
        // column 0, which is note 0x60. With no controller chosen nothing is sent.
        ext().sendGridLed(1, 0, 3);
        EXPECT_EQ(bytes(*pads[0].out), c.ledBytes.empty() ? Events{} : Events{ c.ledBytes })
            << c.controller;
        // Destroys the component before the next case replaces the settings store.
        main.reset();
    }
}

TEST_F(ExtCtrlPanel, StartupOpensTheRememberedSlotDevicesAndResetsTheOpenOutputsInSlotOrder)
{
    // Listed A before B, but slot 0 has B and slot 1 has A: the resets follow the slots.
    auto& inA = devices->addInput("Launchpad A");
    auto& outA = devices->addOutput("Launchpad A");
    auto& inB = devices->addInput("Launchpad B");
    auto& outB = devices->addOutput("Launchpad B");
    auto& outBAgain = devices->addOutput("Launchpad B"); // the first of a name is used
    auto& inC = devices->addInput("Launchpad C");
    auto& outC = devices->addOutput("Launchpad C");
    auto& inD = devices->addInput("Launchpad D");
    auto& outD = devices->addOutput("Launchpad D");
    // Slot 3 remembers this output. Its list must still show the name although the port stays
    // closed, and its input opens regardless.
    devices->setOpenFails(outD.getIdentifier(), true);

    // The devices open whether or not a controller is chosen; without one they are sent nothing.
    for (const bool controllerSelected : { true, false })
    {
        root = TestSettings::useFreshStore();
        std::map<juce::String, juce::String> values = {
            { "extCtrlMidiIn1", "Launchpad B" }, { "extCtrlMidiOut1", "Launchpad B" },
            { "extCtrlMidiIn2", "Launchpad A" }, { "extCtrlMidiOut2", "Launchpad A" },
            { "extCtrlMidiIn3", "Launchpad C" }, { "extCtrlMidiOut3", "<< none >>" },
            { "extCtrlMidiIn4", "Launchpad D" }, { "extCtrlMidiOut4", "Launchpad D" },
        };
        if (controllerSelected)
            values["controller"] = "Novation Launchpad";
        seed(values);
        // Declared before start() and outliving main.reset() in the same pass, since the ports log
        // their closing to it.
        OutputLog log;
        start(std::make_unique<LoggingMidiDevices>(*devices, log));

        const char* shown[][2] = { { "Launchpad B", "Launchpad B" },
                                   { "Launchpad A", "Launchpad A" },
                                   { "Launchpad C", "<< none >>" },
                                   { "Launchpad D", "Launchpad D" } };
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

        // Slot 2 has no output and slot 3's cannot be opened, so neither contributes entries. The
        // list stays empty when no controller is selected.
        std::vector<juce::String> expected;
        if (controllerSelected)
        {
            appendOpening(expected, "Launchpad B", 0);
            appendOpening(expected, "Launchpad A", 1);
        }
        // Compared before main.reset(), which would add resets and "closed" entries.
        EXPECT_EQ(log.of("Launchpad"), expected) << "controller selected: " << controllerSelected;
        main.reset();
    }
}

TEST_F(ExtCtrlPanel, SequencerLedsReachTheLaunchpadThatShowsTheCell)
{
    startWithLaunchpads();
    // Extra column 17, rows 8-15, from one pattern controller: row 12 green, the rest off.
    Events column17Pattern;
    for (int b = 0; b < 8; ++b)
        column17Pattern.push_back({ 0x90, 16 * b + 8, b == 4 ? 0x3C : 0x00 });

    const struct
    {
        int slot;
        const char* rotation;
        std::vector<int> sequencer;
        Events launchpad;
    } cases[] = {
        { 1, "270 Degree", { 0x93, 0x09, 0x64 }, { { 0x90, 0x14, 0x3F } } }, // (9, 3) yellow
        { 3, "0 Degree", { 0xB0, 0x52, 0x10 }, column17Pattern },            // (17, 12) green
        { 0, "180 Degree", { 0x90, 0x65, 0x50 }, { { 0xB0, 0x6A, 0x0F } } }, // (5, 16) red
        { 0, "90 Degree", { 0x92, 0x02, 0x00 }, { { 0x90, 0x52, 0x00 } } },  // (2, 2) off
    };
    for (const auto& c : cases)
    {
        // The rotation is chosen before clearing, so that anything the change itself sends is not
        // taken for the answer to the LED message.
        choose(*slot(c.slot).rotationBox, c.rotation);
        clearOutputs();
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
        // Waits until the matrix has taken the colour. Without this wait, silent outputs would
        // prove nothing, as the message might not have been handled yet.
        ASSERT_TRUE(pumpUntil([&] { return main->kovClass->getLed(x, y) == colour; }));
        for (auto& pad : pads)
            EXPECT_TRUE(pad.out->messages().empty()) << pad.out->getName();
    };
    reachesNoLaunchpad({ 0x9F, 0x60, 0x7F }, 16, 16, 3); // the Shift button is not mirrored
    choose(*ext().controllerBox, "<< none >>");
    // The first case left this cell yellow, so colour 1 is a real change that would have been
    // mirrored with the controller selected.
    reachesNoLaunchpad({ 0x93, 0x09, 0x30 }, 9, 3, 1);
}

TEST_F(ExtCtrlPanel, PadPressesReachTheSequencerAsButtonEvents)
{
    startWithLaunchpads();
    const struct
    {
        int slot;
        const char* rotation;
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
        // Cleared after the rotation is chosen, because that change announces the layout on this
        // same output.
        sequencerOut->clear();
        auto& in = *pads[(size_t) c.slot].in;
        in.post(message(c.pad));
        // Waiting for the input to finish gives the cases that expect no event their meaning.
        ASSERT_TRUE(in.waitUntilIdle());
        EXPECT_EQ(bytes(*sequencerOut), c.sequencer) << "slot " << c.slot << " " << c.rotation;
    }

    choose(*ext().controllerBox, "<< none >>");
    sequencerOut->clear();
    pads[1].in->post(message({ 0x90, 0x23, 0x7F }));
    ASSERT_TRUE(pads[1].in->waitUntilIdle());
    EXPECT_TRUE(sequencerOut->messages().empty());
}

TEST_F(ExtCtrlPanel, SlotChoicesAreStoredAndAnnouncedAndTouchOnlyTheirDevice)
{
    startWithLaunchpads();
    auto& pad = pads[0];
    const auto counts = [&]
    {
        return std::vector<int>{ pad.in->getOpenCount(), pad.in->getCloseCount(),
                                 pad.out->getOpenCount(), pad.out->getCloseCount() };
    };
    // Start-up has already opened the ports, so the rotation check compares against these counts
    // and not against zero.
    const auto before = counts();

    choose(*slot(0).rotationBox, "180 Degree");
    EXPECT_EQ(setting("rotation1"), "180 Degree");
    EXPECT_EQ(bytes(*sequencerOut), (Events{ layoutInfo16 }));
    EXPECT_EQ(counts(), before) << "a rotation change neither closes nor reopens a device";

    choose(*slot(0).midiOutBox, "<< none >>");
    EXPECT_FALSE(pad.out->isOpen());
    EXPECT_TRUE(pad.in->isOpen());
    EXPECT_EQ(setting("extCtrlMidiOut1"), "<< none >>");
    choose(*slot(0).midiInBox, "<< none >>");
    EXPECT_FALSE(pad.in->isOpen());
    EXPECT_EQ(setting("extCtrlMidiIn1"), "<< none >>");
    // One announcement each for the rotation, the output and the input.
    EXPECT_EQ(bytes(*sequencerOut), (Events{ layoutInfo16, layoutInfo16, layoutInfo16 }));

    choose(*slot(0).midiInBox, "Launchpad 2");
    EXPECT_TRUE(pads[1].in->isOpen());
    // One opening by slot 1 at start-up and a second by slot 0 now: two slots may use the same
    // input, each with a port of its own.
    EXPECT_EQ(pads[1].in->getOpenCount(), 2) << "slot 1 keeps its own port";
    EXPECT_EQ(setting("extCtrlMidiIn1"), "Launchpad 2");

    choose(*ext().controllerBox, "<< none >>");
    EXPECT_EQ(setting("controller"), "<< none >>");
    // The fourth announcement came from choosing "Launchpad 2"; the controller change adds none.
    EXPECT_EQ(bytes(*sequencerOut).size(), 4u) << "the controller type announces nothing";
}

TEST_F(ExtCtrlPanel, ChoicesRestoreAcrossARestart)
{
    addLaunchpads();
    start();
    choose(*ext().controllerBox, "Novation Launchpad");
    choose(*slot(0).rotationBox, "270 Degree");
    choose(*slot(2).rotationBox, "90 Degree");
    // Input and output of one slot are set to different devices, so a restore that mixed them up
    // would be noticed.
    choose(*slot(2).midiInBox, "Launchpad 3");
    choose(*slot(2).midiOutBox, "Launchpad 4");
    main.reset();
    ASSERT_FALSE(pads[2].in->isOpen());
    // Removes the first run's messages, so the comparison at the end covers the second start
    // alone.
    pads[3].out->clear();

    // A new store instance reads the file back.
    AppSettings::setStorageRootForTesting(root);
    start();
    EXPECT_EQ(ext().controllerBox->getText(), "Novation Launchpad");
    const char* rotations[] = { "270 Degree", "0 Degree", "90 Degree", "0 Degree" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(slot(i).rotationBox->getText(), rotations[i]) << i;
    EXPECT_EQ(slot(2).midiInBox->getText(), "Launchpad 3");
    EXPECT_EQ(slot(2).midiOutBox->getText(), "Launchpad 4");
    EXPECT_EQ(slot(0).midiInBox->getText(), "<< none >>");
    EXPECT_TRUE(pads[2].in->isOpen());
    EXPECT_TRUE(pads[3].out->isOpen());
    EXPECT_EQ(bytes(*pads[3].out), openingBytes(2, 1)); // at "90 Degree"
}

TEST_F(ExtCtrlPanel, TeardownResetsEveryOpenLaunchpadBeforeItsPortCloses)
{
    sequencerOut = &devices->addOutput("Sequencer");
    addLaunchpads();
    auto values = launchpadSettings();
    // The third Launchpad has no open output, so it must be missing from both the resets and the
    // closings.
    values["extCtrlMidiOut3"] = "<< none >>";
    seed(values);
    OutputLog log;
    start(std::make_unique<LoggingMidiDevices>(*devices, log));
    // Clears the virtual outputs but not the log. The log therefore spans start-up and teardown,
    // while the outputs hold the teardown messages alone.
    clearOutputs();

    main.reset();

    std::vector<juce::String> startupAndTeardown;
    appendOpening(startupAndTeardown, "Launchpad 1", 0);
    appendOpening(startupAndTeardown, "Launchpad 2", 1);
    appendOpening(startupAndTeardown, "Launchpad 4", 3);
    // The resets for the three outputs come before the first closing, both in slot order.
    for (const auto* entry :
         { "Launchpad 1: b0 00 00", "Launchpad 2: b0 00 00", "Launchpad 4: b0 00 00",
           "Launchpad 1: closed", "Launchpad 2: closed", "Launchpad 4: closed" })
        startupAndTeardown.push_back(entry);
    EXPECT_EQ(log.of("Launchpad"), startupAndTeardown);
    for (int i : { 0, 1, 3 })
    {
        EXPECT_FALSE(pads[(size_t) i].out->isOpen());
        EXPECT_EQ(bytes(*pads[(size_t) i].out), (Events{ resetBytes })) << i;
    }
    // Teardown sends nothing to the sequencer, not even a layout announcement.
    EXPECT_TRUE(sequencerOut->messages().empty());
}

// Launchpads keep sending pad presses on their own threads while the main component is
// destroyed: their events go through the matrix and the send route until the slots' inputs are
// closed, so neither may go before.
TEST_F(ExtCtrlPanel, ConcurrencyPadPressesDuringTeardown)
{
    startWithLaunchpads();

    std::atomic<bool> running{ true };
    std::vector<std::thread> feeders;
    for (auto& pad : pads)
        feeders.emplace_back(
            [&running, in = pad.in]
            {
                for (int i = 0; running; ++i)
                {
                    in->post(juce::MidiMessage(0x90, i % 8, i % 2 == 0 ? 0x7F : 0x00));
                    // Waits for each message before posting the next, so an input's queue cannot
                    // grow without limit.
                    in->waitUntilIdle();
                }
            });
    // Makes sure presses are really flowing before teardown begins. EXPECT is used because an
    // ASSERT would return with the threads still joinable, and destroying those would terminate
    // the process.
    EXPECT_TRUE(sequencerOut->waitForCount(200));

    main.reset();
    for (auto& pad : pads)
        EXPECT_FALSE(pad.in->isOpen());

    // Set after the teardown, so the feeders keep posting during the whole destruction and for a
    // while to closed inputs. They are joined before running, which they read by reference, goes
    // out of scope.
    running = false;
    for (auto& feeder : feeders)
        feeder.join();
}
} // namespace
