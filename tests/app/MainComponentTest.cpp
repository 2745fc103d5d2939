/*
 * Exercises the main panel against virtual MIDI devices: tests add devices, may seed stored
 * settings, start the panel, then check its controls, the state of the ports, the bytes sent and
 * the settings kept. Devices and settings that matter at start-up are put in place before it,
 * since the panel picks its ports and layout then. Incoming MIDI and device changes take effect
 * through the message loop, so tests pump it until a condition holds before they check results.
 * The concurrency tests run feeder threads beside that loop and join them before the ports go
 * away. The last tests push odd stored texts and short MIDI messages through the same paths.
 */
#include "settings/SettingsKeys.h"
#include "support/EngineFixture.h"
#include "support/PanelFixture.h"
#include "support/StdoutCapture.h"

#include "support/PadForwarder.h"
#include "support/RawMidiMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
using Panel = PanelFixture;

// Calls construct() and awaits the start-up separately, so that the state before the device scan
// can be checked first and the settled state afterwards.
TEST_F(Panel, FirstRunShowsDefaultsAndWritesTheLayout)
{
    devices->addInput("Keys");
    devices->addOutput("Synth");
    construct();

    EXPECT_EQ(main->getWidth(), 852);
    EXPECT_EQ(main->getHeight(), 808);
    for (auto* box : { &panel->midiInBox, &panel->midiOutBox })
    {
        // The scan notice is an item of the list but not its selection: a ComboBox reports id 0
        // when no item is selected.
        EXPECT_EQ(box->getNumItems(), 1);
        EXPECT_EQ(box->getItemText(0), "<< device scan running >>");
        EXPECT_EQ(box->getSelectedId(), 0) << "nothing selected before the scan";
    }
    EXPECT_EQ(panel->remoteHostEditor.getText(), "");
    EXPECT_EQ(panel->remoteHostEditor.getTextToShowWhenEmpty(), "< Hostname or IP >");
    EXPECT_EQ(panel->remotePortEditor.getText(), "10001");
    EXPECT_EQ(panel->localPortEditor.getText(), "10000");
    // Stored from the start, so that the file has it after its first save, a second later.
    EXPECT_EQ(setting("layout"), "16x16+X");

    // The boxes change only once the scan has ended, and the settings file is written later still.
    // Both need the message loop to run, so the file's text is polled instead of being read once.
    ASSERT_TRUE(waitForStartUp(*main, *devices));
    ASSERT_TRUE(pumpUntil(
        [this]
        {
            return TestSettings::commonFile(root).loadFileAsString().contains(
                "\"layout\" val=\"16x16+X\"");
        }));
    for (auto* box : { &panel->midiInBox, &panel->midiOutBox })
    {
        // The entry for no device has the id -1, which leaves the ids from 1 upwards to the
        // devices in list order.
        EXPECT_EQ(box->getText(), "<< none >>");
        EXPECT_EQ(box->getSelectedId(), -1);
        EXPECT_TRUE(box->isEnabled());
    }
    // Finding a device does not open it: no setting names these two, so both ports stay closed.
    EXPECT_FALSE(devices->findInput(devices->getInputDevices()[0].identifier)->isEnabled());
    EXPECT_FALSE(devices->findOutput(devices->getOutputDevices()[0].identifier)->isOpen());
}

// Pins the panel's geometry. The matrix starts at x 5, y 112 and measures 842 by 692, so it ends
// at 847 and 804; with margins of 5 and 4 that gives the window's 852 by 808.
TEST_F(Panel, ControlsHaveTheirNamesTextsAndBounds)
{
    start();
    const struct
    {
        juce::Component* component;
        // The component's name, which need not be the text its label is looked up by: both port
        // labels are named "Port:".
        const char* name;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { &panel->layoutBox, "Layout", { 85, 5, 200, 24 } },
        { &panel->extCtrlButton, "Controller Button", { 305, 5, 100, 24 } },
        { main->kovClass.get(), "kovClass", { 5, 112, 842, 692 } },
        { &panel->midiInBox, "MIDI Inputs", { 85, 39, 336, 24 } },
        { &panel->midiOutBox, "MIDI Output", { 511, 39, 336, 24 } },
        { &panel->label("Remote Host:"), "Remote Host:", { 10, 73, 75, 24 } },
        { &panel->remoteHostEditor, "", { 89, 73, 125, 24 } },
        { &panel->label("Remote Port:"), "Port:", { 224, 73, 75, 24 } },
        { &panel->remotePortEditor, "", { 303, 73, 50, 24 } },
        { &panel->label("Local Port:"), "Port:", { 357, 73, 75, 24 } },
        { &panel->localPortEditor, "", { 436, 73, 50, 24 } },
        { &panel->connectButton, "Connect Button", { 506, 73, 100, 24 } },
        { &panel->disconnectButton, "Disconnect Button", { 616, 73, 100, 24 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.component->getName(), c.name);
        EXPECT_EQ(c.component->getBounds(), c.bounds) << c.name;
        EXPECT_TRUE(c.component->isVisible()) << c.name;
        EXPECT_EQ(c.component->getParentComponent(), main.get()) << c.name;
        // Only the disconnect button starts out disabled, as there is no OSC link yet to end.
        EXPECT_EQ(c.component->isEnabled(), c.component != &panel->disconnectButton) << c.name;
    }

    // The captions of the three lists sit on their left.
    EXPECT_EQ(panel->label("Layout: ").getAttachedComponent(), &panel->layoutBox);
    EXPECT_EQ(panel->label("MIDI IN: ").getAttachedComponent(), &panel->midiInBox);
    EXPECT_EQ(panel->label("MIDI OUT: ").getAttachedComponent(), &panel->midiOutBox);
    EXPECT_EQ(panel->label("Remote Host:").getJustificationType(),
              juce::Justification(juce::Justification::right));
    EXPECT_EQ(panel->extCtrlButton.getButtonText(), "Ext. Controller");
    EXPECT_EQ(panel->connectButton.getButtonText(), "Connect OSC");
    EXPECT_EQ(panel->disconnectButton.getButtonText(), "Disconnect OSC");
    EXPECT_EQ(panel->layoutBox.getTextWhenNoChoicesAvailable(), "(no choices)");

    // Digits only, in both port editors.
    panel->remotePortEditor.setText({});
    // Inserting at the caret passes through the editor's input filter as typing does, while
    // setText() bypasses it. The editor is emptied first so that the default port does not mix in;
    // of "12a3 4" the letter and the space are dropped.
    panel->remotePortEditor.insertTextAtCaret("12a3 4");
    EXPECT_EQ(panel->remotePortEditor.getText(), "1234");

    // The image starts out black, so the expected grey can come only from paint(). The point (2,
    // 2) lies outside all the controls in the table above, which begin at 5 or further in.
    juce::Image image(juce::Image::RGB, 852, 808, true);
    juce::Graphics g(image);
    main->paint(g);
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xffd0d0d0));
}

// Checks the focus order and the accessibility titles together, because both describe the panel to
// someone who uses it without a mouse.
TEST_F(Panel, TabGoesThroughTheControlsInTheOrderTheyAppearEachTitled)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";
    start();
    // The class library hands out a component's handler once it is in a window; this one is
    // never mapped.
    main->addToDesktop(0);

    // The traverser leaves out components that are disabled, so the order depends on the panel's
    // state: with an OSC link up, another set of buttons would be listed.
    const auto order = main->createKeyboardFocusTraverser()->getAllComponents(main.get());
    const std::vector<juce::Component*> expected = {
        &panel->layoutBox,       &panel->extCtrlButton,    &panel->midiInBox,
        &panel->midiOutBox,      &panel->remoteHostEditor, &panel->remotePortEditor,
        &panel->localPortEditor, &panel->connectButton,    main->kovClass.get(),
    };
    EXPECT_EQ(order, expected) << "Disconnect OSC is disabled, the matrix's buttons are its own";

    const char* const titles[] = { "Layout",     "Ext. Controller", "MIDI IN",
                                   "MIDI OUT",   "Remote Host",     "Remote Port",
                                   "Local Port", "Connect OSC",     "KOV matrix" };
    // Titles and components are matched by index, so a control added to one list needs its entry
    // at the same place in the other.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* handler = expected[i]->getAccessibilityHandler();
        ASSERT_NE(handler, nullptr) << titles[i];
        EXPECT_EQ(handler->getTitle(), titles[i]);
    }
    // Checked apart from the loop because a disabled button is not in the focus order, yet it
    // still needs a title.
    auto* disconnect = panel->disconnectButton.getAccessibilityHandler();
    ASSERT_NE(disconnect, nullptr);
    EXPECT_EQ(disconnect->getTitle(), "Disconnect OSC");
}

// The wanted devices are deliberately not the first in their lists, so a panel that simply opened
// the first device would fail here.
TEST_F(Panel, RememberedDevicesOpenWithoutChangeNotification)
{
    devices->addInput("Other In");
    auto& keys = devices->addInput("Keys");
    devices->addInput("Keys"); // a second device of the same name is not the one used
    devices->addOutput("Other Out");
    auto& synth = devices->addOutput("Synth");
    seed({ { "midiIn", "Keys" }, { "midiOut", "Synth" } });
    start();

    EXPECT_EQ(panel->midiInBox.getText(), "Keys");
    // Ids count devices from 1, so the second input has the id 2. The third input has the same
    // name, and the id shows that the earlier one was taken.
    EXPECT_EQ(panel->midiInBox.getSelectedId(), 2);
    EXPECT_EQ(panel->midiOutBox.getText(), "Synth");
    const auto inputs = devices->getInputDevices();
    EXPECT_FALSE(devices->findInput(inputs[0].identifier)->isEnabled());
    EXPECT_TRUE(keys.isEnabled());
    EXPECT_FALSE(devices->findInput(inputs[2].identifier)->isEnabled());
    EXPECT_TRUE(synth.isOpen());

    // Only the start-up's own layout information: no list sent a change notification.
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo16 }));
}

// An absent remembered device stays the choice: its name is shown, with no item selected, and
// its lamp says it is missing.
TEST_F(Panel, AbsentRememberedDevicesOpenNothingAndShowAsMissing)
{
    devices->addInput("Keys");
    auto& synth = devices->addOutput("Synth");
    // The stored output name differs from the device only in its first letter's case and has to
    // count as absent: names are matched exactly.
    seed({ { "midiIn", "Gone" }, { "midiOut", "synth" } });
    start();

    EXPECT_EQ(panel->midiInBox.getText(), "Gone");
    // The box can show a text that belongs to none of its items; its selected id is then 0.
    EXPECT_EQ(panel->midiInBox.getSelectedId(), 0);
    EXPECT_EQ(panel->midiOutBox.getText(), "synth");
    EXPECT_FALSE(devices->findInput(devices->getInputDevices()[0].identifier)->isEnabled());
    EXPECT_FALSE(synth.isOpen());
    EXPECT_EQ(setting("midiIn"), "Gone") << "the remembered name stays";
    EXPECT_EQ(panel->lamp("MIDI IN").getState(), LinkLamp::State::missing);
    EXPECT_TRUE(panel->lamp("MIDI OUT").getTooltip().startsWith("MIDI OUT: synth, missing since "));
}

// A port that fails to open must not disturb the choice: the name stays shown and stored, and
// sending without an open port does nothing.
TEST_F(Panel, DevicesThatCannotBeOpenedStayClosedSilently)
{
    auto& keys = devices->addInput("Keys");
    auto& synth = devices->addOutput("Synth");
    // Set before start(), because the remembered ports are opened during the start-up.
    devices->setOpenFails("Keys", true);
    devices->setOpenFails("Synth", true);
    seed({ { "midiIn", "Keys" }, { "midiOut", "Synth" } });
    start();

    EXPECT_EQ(panel->midiInBox.getText(), "Keys");
    EXPECT_EQ(panel->midiOutBox.getText(), "Synth");
    EXPECT_FALSE(keys.isOpen());
    EXPECT_FALSE(synth.isOpen());
    engine().sendButtonEvent(0, 0, 127); // goes nowhere
    EXPECT_EQ(setting("midiOut"), "Synth");
}

// Steps through both lists by choice alone, checking after each step that the former port is
// closed, the new one is open and the setting has followed.
TEST_F(Panel, ChoosingDevicesOpensClosesAndStores)
{
    auto& keys = devices->addInput("Keys");
    auto& pads = devices->addInput("Pads");
    auto& synth = devices->addOutput("Synth");
    auto& drums = devices->addOutput("Drums");
    start();

    choose(panel->midiInBox, "Keys");
    EXPECT_TRUE(keys.isEnabled());
    choose(panel->midiInBox, "Pads");
    EXPECT_FALSE(keys.isEnabled());
    EXPECT_TRUE(pads.isEnabled());
    EXPECT_EQ(setting("midiIn"), "Pads");

    choose(panel->midiOutBox, "Synth");
    choose(panel->midiOutBox, "Drums");
    EXPECT_FALSE(synth.isOpen());
    EXPECT_TRUE(drums.isOpen());
    // An output gets the layout information once when it is opened. Synth shows no more than that,
    // so nothing reached it after the switch to Drums.
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo16 }));
    EXPECT_EQ(bytes(drums), (Events{ layoutInfo16 }));
    EXPECT_EQ(setting("midiOut"), "Drums");

    choose(panel->midiOutBox, "<< none >>");
    EXPECT_FALSE(drums.isOpen());
    EXPECT_FALSE(synth.isOpen());
    engine().sendButtonEvent(0, 0, 127); // goes nowhere
    // The button event sent after the port closed has added nothing to the one message received on
    // opening.
    EXPECT_EQ(bytes(drums), (Events{ layoutInfo16 }));
    EXPECT_EQ(setting("midiOut"), "<< none >>");

    choose(panel->midiInBox, "<< none >>");
    EXPECT_FALSE(pads.isEnabled());
    EXPECT_EQ(setting("midiIn"), "<< none >>");
}

// A stored layout counts only if it equals a list entry to the letter. "16X8+x" differs from
// "16x8+X" in case alone and still gives the default height of 808, not 488; the stored text is
// then replaced by the default's name.
TEST_F(Panel, StoredLayoutIsRestoredOnlyOnAnExactMatch)
{
    const struct
    {
        const char* stored;
        int height;
        const char* afterStart;
    } cases[] = { { "16x8+X", 488, "16x8+X" },
                  { "16x16", 808, "16x16+X" },
                  { "16X8+x", 808, "16x16+X" } };

    for (const auto& c : cases)
    {
        // Each case gets an empty store, so that the layout written by the one before cannot leak
        // in. The fixture's root has to follow, as the settings file is looked up under it.
        root = TestSettings::useFreshStore();
        seed({ { "layout", c.stored } });
        construct();
        EXPECT_EQ(main->getHeight(), c.height) << c.stored;
        EXPECT_EQ(main->getWidth(), 852) << c.stored;
        ASSERT_TRUE(pumpUntil([&] { return setting("layout") == c.afterStart; })) << c.stored;
        // The panel has to be gone before the next pass replaces the store it works on.
        stop();
    }
}

TEST_F(Panel, SwitchingTheLayoutResizesAndAnnouncesIt)
{
    auto& synth = devices->addOutput("Synth");
    seed({ { "midiOut", "Synth" } });
    start();
    // Drops the layout information sent at start-up, so that only the two switches below are
    // counted.
    synth.clear();

    choose(panel->layoutBox, "16x8+X");
    EXPECT_EQ(main->getHeight(), 488);
    // The window's height is the matrix's plus 116: 112 above it and 4 below. Here 372 + 116 =
    // 488, and with sixteen rows 692 + 116 = 808.
    EXPECT_EQ(main->kovClass->getHeight(), 372);
    EXPECT_EQ(setting("layout"), "16x8+X");

    choose(panel->layoutBox, "16x16+X");
    EXPECT_EQ(main->getHeight(), 808);
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo8, layoutInfo16 }));
}

// Runs one conversation in both directions: LED messages and requests come in, replies and a
// button press go out.
TEST_F(Panel, SequencerDrivesTheMatrixOverVirtualPorts)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    auto& sequencerOut = devices->addOutput("Sequencer");
    seed({ { "midiIn", "Sequencer" }, { "midiOut", "Sequencer" } });
    start();
    sequencerOut.clear();

    const juce::uint8 layoutRequest[] = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 };
    const juce::uint8 ping[] = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 };
    // The channel picks the row and the note number the column: status 0x93 with note 5 lights
    // column 5 of row 3, and velocity 0x64 shows as LED value 3.
    sequencerIn.post(juce::MidiMessage(0x93, 0x05, 0x64));
    // One controller message sets several LEDs of a row, one per bit of its value. The value 5 is
    // binary 101, so in row 2 the columns 0 and 2 go on and column 1 stays off.
    sequencerIn.post(juce::MidiMessage(0xB2, 16, 5));
    sequencerIn.post(juce::MidiMessage(layoutRequest, (int) sizeof(layoutRequest)));
    sequencerIn.post(juce::MidiMessage(ping, (int) sizeof(ping)));

    auto& matrix = engine();
    // The two requests were posted after the LED messages, and input is handled in order, so once
    // both replies are there the LEDs have been set as well.
    ASSERT_TRUE(pumpUntil([&] { return sequencerOut.messages().size() == 2; }));
    EXPECT_EQ(matrix.getLed(5, 3), 3);
    EXPECT_EQ(matrix.getLed(0, 2), 1);
    EXPECT_EQ(matrix.getLed(1, 2), 0);
    EXPECT_EQ(matrix.getLed(2, 2), 1);
    EXPECT_EQ(bytes(sequencerOut), (Events{ layoutInfo16, acknowledgeBytes }));

    // The arguments are row, column and velocity, whereas getLed() takes the column first. Row 3
    // and column 5 become status 0x93 and note 5, the same address that the incoming note used.
    matrix.sendButtonEvent(3, 5, 127);
    EXPECT_EQ(bytes(sequencerOut).back(), (std::vector<int>{ 0x93, 0x05, 0x7F }));
}

TEST_F(Panel, TeardownLeavesNoInputReachingTheMatrix)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    auto& sequencerOut = devices->addOutput("Sequencer");
    seed({ { "midiIn", "Sequencer" }, { "midiOut", "Sequencer" } });
    start();
    // Makes sure that the input was live before the teardown; otherwise the checks after it would
    // hold without proving anything.
    ASSERT_TRUE(sequencerIn.isEnabled());

    stop();

    EXPECT_FALSE(sequencerIn.isOpen());
    // The device layer outlives the panel, so a callback left registered there would later call
    // into destroyed objects.
    EXPECT_EQ(devices->getNumMidiInputCallbacks(), 0);
    EXPECT_FALSE(sequencerOut.isOpen());
    sequencerIn.deliver(juce::MidiMessage(0x90, 0x01, 0x7F)); // reaches nothing
}

// The lamps and the lists follow devices plugged in and out while the program runs; the stored
// choices never change by it.
TEST_F(Panel, RememberedDevicesThatAppearOpenAsIfChosen)
{
    devices->addOutput("Other");
    seed({ { "midiIn", "Keys" }, { "midiOut", "Synth" } });
    start();
    EXPECT_EQ(panel->lamp("MIDI IN").getState(), LinkLamp::State::missing);
    EXPECT_EQ(panel->lamp("MIDI OUT").getState(), LinkLamp::State::missing);

    // Another device is listed, and nothing goes out for it.
    auto& other = *devices->findOutput(devices->getOutputDevices()[0].identifier);
    devices->addOutput("Drums");
    // The list holds the entry for no device, then Other and Drums, so Drums is at the zero-based
    // index 2.
    ASSERT_TRUE(pumpUntil([this] { return panel->midiOutBox.getNumItems() == 3; }));
    EXPECT_EQ(panel->midiOutBox.getItemText(2), "Drums");
    EXPECT_EQ(panel->midiOutBox.getText(), "Synth");
    EXPECT_FALSE(other.isOpen());

    auto& keys = devices->addInput("Keys");
    auto& synth = devices->addOutput("Synth");
    ASSERT_TRUE(pumpUntil([&] { return synth.messages().size() == 1; }));
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo16 })) << "the layout information, once";
    EXPECT_TRUE(keys.isEnabled());
    // Synth is the third output to be added, after Other and Drums, which gives it the id 3.
    EXPECT_EQ(panel->midiOutBox.getSelectedId(), 3);
    EXPECT_EQ(panel->midiInBox.getText(), "Keys");
    for (const auto* caption : { "MIDI IN", "MIDI OUT" })
        EXPECT_EQ(panel->lamp(caption).getState(), LinkLamp::State::connected) << caption;
    EXPECT_TRUE(
        panel->lamp("MIDI OUT").getTooltip().startsWith("MIDI OUT: Synth, connected since "));

    keys.deliver(juce::MidiMessage(0x90, 0x01, 0x7F));
    // Delivery only hands the message over; the matrix applies it on the message thread, so the
    // LED has to be waited for.
    ASSERT_TRUE(pumpUntil([this] { return engine().getLed(1, 0) != LedColours::off; }));
    // Absence cannot be waited for, so the loop runs for a fixed time in which a repeated send
    // would show up.
    pumpFor(50);
    EXPECT_EQ(synth.messages().size(), 1u) << "a change event of the same lists sends nothing";
    EXPECT_EQ(setting("midiIn"), "Keys");
    EXPECT_EQ(setting("midiOut"), "Synth");
}

TEST_F(Panel, TrafficBlinksTheLampOfTheLinkItPasses)
{
    // Synth is missing at first, so nothing goes out until it appears.
    auto& keys = devices->addInput("Keys");
    seed({ { "midiIn", "Keys" }, { "midiOut", "Synth" } });
    start();

    keys.deliver(juce::MidiMessage(0x90, 0x01, 0x7F));
    // A flash passes, so it is caught by polling, and the other two lamps are read straight after
    // it.
    ASSERT_TRUE(pumpUntil([this] { return panel->lamp("MIDI IN").isFlashing(); }));
    EXPECT_FALSE(panel->lamp("MIDI OUT").isFlashing());
    EXPECT_FALSE(panel->lamp("OSC").isFlashing());

    auto& synth = devices->addOutput("Synth");
    // Opening the port that has just appeared sends the layout information, and that send is the
    // traffic which makes this lamp flash.
    ASSERT_TRUE(pumpUntil([this] { return panel->lamp("MIDI OUT").isFlashing(); }));
    EXPECT_EQ(synth.messages().size(), 1u) << "the layout information";
}

TEST_F(Panel, AVanishedPortClosesStaysChosenAndReopensWhenBack)
{
    auto& keys = devices->addInput("Keys");
    auto& synth = devices->addOutput("Synth");
    seed({ { "midiIn", "Keys" }, { "midiOut", "Synth" } });
    start();
    synth.clear();

    keys.vanish();
    synth.vanish();
    ASSERT_TRUE(pumpUntil(
        [this] { return panel->lamp("MIDI OUT").getState() == LinkLamp::State::missing; }));
    EXPECT_EQ(panel->lamp("MIDI IN").getState(), LinkLamp::State::missing);
    EXPECT_FALSE(keys.isOpen());
    EXPECT_FALSE(synth.isOpen());
    // One close for one opening: the vanished port was released, and not a second time.
    EXPECT_EQ(synth.getCloseCount(), 1);
    EXPECT_EQ(panel->midiOutBox.getText(), "Synth");
    EXPECT_EQ(panel->midiOutBox.getNumItems(), 1) << "only << none >>";
    EXPECT_EQ(panel->midiInBox.getText(), "Keys");
    engine().sendButtonEvent(0, 1, 127); // goes nowhere

    // Back under the same identifiers: opened again, as new ports.
    keys.reappear();
    synth.reappear();
    ASSERT_TRUE(pumpUntil([&] { return synth.messages().size() == 1; }));
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo16 }));
    EXPECT_TRUE(keys.isEnabled());
    // The first opening was at start-up, the second came with the return. A stale port kept in use
    // would leave the count at 1.
    EXPECT_EQ(synth.getOpenCount(), 2);
    keys.deliver(juce::MidiMessage(0x90, 0x02, 0x7F));
    EXPECT_TRUE(pumpUntil([this] { return engine().getLed(2, 0) != LedColours::off; }));
    EXPECT_EQ(panel->lamp("MIDI IN").getState(), LinkLamp::State::connected);
    EXPECT_EQ(setting("midiOut"), "Synth");

    // Gone and back between two change events: the port is still opened again.
    devices->setNoticesChanges(false);
    synth.clear();
    synth.vanish();
    synth.reappear();
    main->mainWindowActivated();
    // Activation reads the devices within the call, so the result is checked without pumping the
    // loop.
    EXPECT_EQ(synth.getOpenCount(), 3);
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo16 }));
}

// The first device of the remembered name is the one used, as at start.
TEST_F(Panel, TwoDevicesOfOneNameTakeOverFromEachOther)
{
    auto& first = devices->addOutput("Synth");
    auto& second = devices->addOutput("Synth");
    seed({ { "midiOut", "Synth" } });
    start();
    ASSERT_TRUE(first.isOpen());

    second.vanish();
    // One device and the entry for no device are left.
    ASSERT_TRUE(pumpUntil([this] { return panel->midiOutBox.getNumItems() == 2; }));
    EXPECT_TRUE(first.isOpen());
    // The open count tells a port that was kept from one that was closed and opened again, which
    // isOpen() alone cannot do.
    EXPECT_EQ(first.getOpenCount(), 1) << "the port in use is kept";

    second.reappear();
    first.vanish();
    ASSERT_TRUE(pumpUntil([&] { return second.isOpen(); }));
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(bytes(second), (Events{ layoutInfo16 }));

    // The port in use is given up again once the earlier device of that name is back, so the
    // outcome depends on the list order and not on which port was opened last.
    first.reappear();
    ASSERT_TRUE(pumpUntil([&] { return first.isOpen() && !second.isOpen(); }));
    EXPECT_EQ(panel->midiOutBox.getSelectedId(), 1);
    EXPECT_EQ(panel->lamp("MIDI OUT").getState(), LinkLamp::State::connected);
}

// Where nothing reports devices coming and going, activating the main window reads the lists.
TEST_F(Panel, WithoutChangeNoticesTheWindowsActivationRescans)
{
    devices->setNoticesChanges(false);
    seed({ { "midiOut", "Synth" } });
    start();
    auto& synth = devices->addOutput("Synth");
    // Gives the loop time to run and shows that the new device is not found without a notice; the
    // list still has only the entry for no device.
    pumpFor(50);
    EXPECT_EQ(panel->midiOutBox.getNumItems(), 1);

    main->mainWindowActivated();
    EXPECT_EQ(panel->midiOutBox.getNumItems(), 2);
    EXPECT_TRUE(synth.isOpen());
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo16 }));
}

TEST_F(Panel, WithoutMidiTheListsSayWhy)
{
    // Set before the start-up, so that the scan already meets the reason which the tooltips are to
    // show.
    devices->setUnavailableReason("no MIDI here");
    start();
    for (auto* box : { &panel->midiInBox, &panel->midiOutBox })
    {
        EXPECT_EQ(box->getText(), "<< none >>");
        EXPECT_EQ(box->getTooltip(), "no MIDI here");
    }
    // The external controller's slots have lists of their own, which must give the same reason as
    // the panel's.
    auto& ext = main->extCtrlWindow->content;
    for (auto& slot : ext.slots)
        for (auto* box : { slot->midiInBox.get(), slot->midiOutBox.get() })
        {
            EXPECT_EQ(box->getText(), "<< none >>");
            EXPECT_EQ(box->getTooltip(), "no MIDI here");
        }
}

// A device that goes away in the middle of a delivery or of a send, and comes back, while the
// message thread closes and reopens its ports: no data race, no deadlock (the virtual devices
// end the process instead of hanging on their client lock).
TEST_F(Panel, ConcurrencyDevicesVanishDuringDeliveriesAndSends)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    auto& sequencerOut = devices->addOutput("Sequencer");
    auto& padIn = devices->addInput("Launchpad");
    auto& padOut = devices->addOutput("Launchpad");
    seed({ { "midiIn", "Sequencer" },
           { "midiOut", "Sequencer" },
           { "controller", "Novation Launchpad" },
           { "extCtrlMidiIn1", "Launchpad" },
           { "extCtrlMidiOut1", "Launchpad" } });
    start();

    std::atomic<bool> running{ true };
    std::vector<std::thread> feeders;
    // LEDs from the sequencer, mirrored to the Launchpad; pad presses sent to the sequencer.
    for (auto [input, status] : { std::pair{ &sequencerIn, 0x90 }, std::pair{ &padIn, 0x90 } })
        feeders.emplace_back(
            [&running, input = input, status = status]
            {
                // The input and status are copied by init-capture, since a C++17 lambda cannot
                // capture structured bindings by name and they end with each loop pass while the
                // thread runs on.
                for (int i = 0; running; ++i)
                {
                    input->post(juce::MidiMessage(status, (i % 8) * 16 + i % 8, (i % 2) * 0x7F));
                    // Waiting after each message keeps at most one per feeder in flight, so the
                    // queue cannot outgrow the consumer.
                    input->waitUntilIdle();
                }
            });
    std::thread unplugger(
        [&]
        {
            // Even rounds unplug and odd rounds plug in. The last round is 199, so the devices end
            // up present, and the wait for open ports further down relies on that; an odd number
            // of rounds would break it.
            for (int i = 0; i < 200; ++i)
            {
                for (auto* output : { &sequencerOut, &padOut })
                    i % 2 == 0 ? output->vanish() : output->reappear();
                for (auto* input : { &sequencerIn, &padIn })
                    i % 2 == 0 ? input->vanish() : input->reappear();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            running = false;
        });
    // Ports are closed and reopened on this thread, so its loop must run while the others work.
    // The flag falls only after the last round, which also lets the feeders leave their loops
    // before they are joined.
    pumpUntil([&] { return !running; }, 20000);
    unplugger.join();
    for (auto& feeder : feeders)
        feeder.join();
    // The last return may not have been handled yet when the threads end, so the reopening is
    // waited for.
    ASSERT_TRUE(pumpUntil(
        [&] { return padOut.isOpen() && sequencerOut.isOpen() && sequencerIn.isEnabled(); }));
    EXPECT_EQ(panel->lamp("MIDI OUT").getState(), LinkLamp::State::connected);
}

// Pad events go out from MIDI input threads, which hold the device layer's lock (ALSA's client
// lock) while they deliver, while the message thread switches the output, which opens and
// closes ports under that same lock. Opening or closing while holding the send lock would
// deadlock; the virtual devices end the process instead of hanging.
TEST_F(Panel, ConcurrencyPadEventsFromInputThreadsRaceWithOutputSwitching)
{
    auto& synth = devices->addOutput("Synth");
    auto& drums = devices->addOutput("Drums");
    std::vector<VirtualMidiInput*> pads = { &devices->addInput("Pad 1"),
                                            &devices->addInput("Pad 2") };
    start();

    // Declared before the ports that call it, so that it is destroyed after them.
    PadForwarder forwarder(engine());
    std::vector<std::unique_ptr<MidiInputPort>> ports;
    for (auto* pad : pads)
    {
        ports.push_back(devices->openInput(pad->getIdentifier(), &forwarder));
        ports.back()->start();
    }

    std::atomic<bool> running{ true };
    std::vector<std::thread> feeders;
    for (auto* pad : pads)
        feeders.emplace_back(
            [&, pad]
            {
                for (int i = 0; running; ++i)
                {
                    pad->post(juce::MidiMessage(0x90, i % 64, 0x7F));
                    pad->waitUntilIdle();
                }
            });

    // The choice cycles through Synth, Drums and none, so each step opens a port, closes one or
    // does both. Over 200 steps each output is chosen 67 times and none 66 times.
    for (int i = 0; i < 200; ++i)
        choose(panel->midiOutBox, i % 3 == 0 ? "Synth" : i % 3 == 1 ? "Drums" : "<< none >>");

    running = false;
    for (auto& feeder : feeders)
        feeder.join();
    // The feeders have ended by now, and closing the ports here stops callbacks before the
    // forwarder and the matrix go.
    ports.clear();
    EXPECT_FALSE(synth.messages().empty());
    EXPECT_FALSE(drums.messages().empty());
}
} // namespace

namespace
{
// A settings file edited by hand may hold any text under any key: none of it trips an
// assertion (in the Debug build the test main fails the test on one) or a sanitizer, and the
// editors show what a single line can hold.
TEST_F(Panel, AnyStoredTextStartsThePanelWithoutAnAssertion)
{
    // The texts cover line breaks, blanks at the ends, great length, characters beyond ASCII, a
    // negative number and the list's own entry for no device. The UTF-8 literal is split because a
    // hex escape would swallow a following hex digit such as "c" or "d".
    const juce::String texts[] = { "two\nlines",
                                   "\r\n",
                                   "\ttabs and spaces  ",
                                   juce::String::repeatedString("9", 10000),
                                   juce::String::fromUTF8("\xc3\x9c"
                                                          "n"
                                                          "\xc3\xaf"
                                                          "c"
                                                          "\xc3\xb6"
                                                          "d"
                                                          "\xc3\xa9 \xe2\x98\x83"),
                                   "",
                                   "-1",
                                   "<< none >>" };
    for (const auto& text : texts)
    {
        root = TestSettings::useFreshStore();
        std::map<juce::String, juce::String> values;
        for (const auto& key :
             { SettingsKeys::layout, SettingsKeys::midiIn, SettingsKeys::midiOut,
               SettingsKeys::oscRemoteHost, SettingsKeys::oscPortWrite, SettingsKeys::oscPortRead,
               SettingsKeys::controller, SettingsKeys::zoom })
            values[key] = text;
        // Each of the four controller slots has keys of its own, built from its number, counted
        // from 1.
        for (int n = 1; n <= 4; ++n)
            for (const auto& key : { SettingsKeys::extCtrlMidiIn(n),
                                     SettingsKeys::extCtrlMidiOut(n), SettingsKeys::rotation(n) })
                values[key] = text;
        seed(values);
        start();

        // Works out what a single-line editor keeps: "two\nlines" becomes "two". The host is also
        // trimmed, while the port editors show the line as it is, blanks and letters included,
        // because their digit filter applies to typing only.
        const auto line = text.upToFirstOccurrenceOf("\n", false, false)
                              .upToFirstOccurrenceOf("\r", false, false);
        EXPECT_EQ(panel->remoteHostEditor.getText(), line.trim());
        EXPECT_EQ(panel->remotePortEditor.getText(), line);
        EXPECT_EQ(panel->localPortEditor.getText(), line);

        // Whatever the texts, Connect OSC ends in a warning box or a link.
        captureStdout();
        ASSERT_TRUE(click(panel->connectButton));
        // The result is kept and checked only after the capture has ended, so that a timeout does
        // not leave standard output redirected.
        const bool ended = pumpUntil(
            [this]
            {
                return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 ||
                       panel->disconnectButton.isEnabled();
            },
            10000);
        capturedStdout();
        EXPECT_TRUE(ended);
        // A warning box left open would outlast this panel and count as the next text's result.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        stop();
    }
}

// Every MIDI message of one and two bytes, and of three with every first and second byte, on
// the main input and on a Launchpad's: what is no whole message is dropped, and nothing trips
// an assertion or a sanitizer on the way through the matrix and the pad handler.
TEST_F(Panel, NoShortMessageOnTheMidiInputsTripsAnAssertion)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    auto& sequencerOut = devices->addOutput("Sequencer");
    auto& launchpad = devices->addInput("Launchpad");
    seed({ { "midiIn", "Sequencer" },
           { "midiOut", "Sequencer" },
           { "controller", "Novation Launchpad" },
           { SettingsKeys::extCtrlMidiIn(1), "Launchpad" } });
    start();
    // If the Launchpad's port were closed, half of the messages would go nowhere and the test
    // would still pass.
    ASSERT_TRUE(launchpad.isOpen());

    const juce::uint8 pingBytes[] = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 };
    const juce::MidiMessage ping(pingBytes, (int) sizeof(pingBytes), 0.0);
    const auto acknowledges = [&]
    {
        size_t count = 0;
        for (const auto& bytes : sequencerOut.sentBytes())
            count += std::vector<int>(bytes.begin(), bytes.end()) == acknowledgeBytes;
        return count;
    };
    size_t batches = 0;
    const auto feed = [&](const std::vector<juce::uint8>& bytes)
    {
        const auto message = rawMidiMessage(bytes);
        sequencerIn.deliver(message);
        launchpad.deliver(message);
    };
    // The matrix applies its input on the message thread: a ping after each batch, answered
    // in order, shows the batch applied.
    const auto endBatch = [&]
    {
        sequencerIn.deliver(ping);
        ++batches;
        // The count goes from 0 to 1 for each batch, and one acknowledgement is awaited. Clearing
        // the output and the count together keeps the two in step and the recorded list short.
        ASSERT_TRUE(pumpUntil([&] { return acknowledges() >= batches; })) << batches;
        sequencerOut.clear();
        batches = 0;
    };

    for (int first = 0; first < 256; ++first)
    {
        const auto a = (juce::uint8) first;
        feed({ a });
        for (int second = 0; second < 256; ++second)
        {
            const auto b = (juce::uint8) second;
            feed({ a, b });
            // The third byte takes samples only, among them the lowest and highest data bytes,
            // 0x00 and 0x7F, and 0x80 and 0xFF, which are no data bytes. All 256 values would make
            // the run some 28 times as long.
            for (const juce::uint8 c : { 0x00, 0x01, 0x3F, 0x40, 0x5F, 0x60, 0x7F, 0x80, 0xFF })
                feed({ a, b, c });
        }
        // The message loop runs only in here. One batch per first byte limits what piles up before
        // it to 1 + 256 + 256 * 9 = 2561 messages on each input.
        endBatch();
    }
}
} // namespace
