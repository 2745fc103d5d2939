#include "support/MatrixFixture.h"
#include "support/PanelFixture.h"

#include "support/PadForwarder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Panel = PanelFixture;

TEST_F(Panel, FirstRunShowsDefaultsAndWritesTheLayout)
{
    devices->addInput("Keys");
    devices->addOutput("Synth");
    construct();

    EXPECT_EQ(main->getWidth(), 852);
    EXPECT_EQ(main->getHeight(), 808);
    for (auto* box : { main->midiInBox.get(), main->midiOutBox.get() })
    {
        EXPECT_EQ(box->getNumItems(), 1);
        EXPECT_EQ(box->getItemText(0), "<< device scan running >>");
        EXPECT_EQ(box->getSelectedId(), 0) << "nothing selected before the scan";
    }
    EXPECT_EQ(main->remoteHostEditor->getText(), "");
    EXPECT_EQ(main->remoteHostEditor->getTextToShowWhenEmpty(), "< Hostname or IP >");
    EXPECT_EQ(main->remotePortEditor->getText(), "10001");
    EXPECT_EQ(main->localPortEditor->getText(), "10000");
    EXPECT_EQ(setting("layout"), "<absent>");

    ASSERT_TRUE(pumpUntil([this] { return main->startupPhase == 0; }));
    ASSERT_TRUE(pumpUntil([this] { return setting("layout") == "16x16+X"; }));
    for (auto* box : { main->midiInBox.get(), main->midiOutBox.get() })
    {
        EXPECT_EQ(box->getText(), "<< none >>");
        EXPECT_EQ(box->getSelectedId(), -1);
        EXPECT_TRUE(box->isEnabled());
    }
    EXPECT_FALSE(devices->isMidiInputEnabled(devices->getInputDevices()[0].identifier));
    EXPECT_FALSE(devices->findOutput(devices->getOutputDevices()[0].identifier)->isOpen());
}

TEST_F(Panel, ControlsHaveTheirNamesTextsAndBounds)
{
    start();
    const struct
    {
        juce::Component* component;
        const char* name;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { main->layoutBox.get(), "Layout", { 85, 5, 200, 24 } },
        { main->extCtrlButton.get(), "Controller Button", { 305, 5, 100, 24 } },
        { main->kovClass.get(), "kovClass", { 5, 112, 842, 692 } },
        { main->midiInBox.get(), "MIDI Inputs", { 85, 39, 336, 24 } },
        { main->midiOutBox.get(), "MIDI Output", { 511, 39, 336, 24 } },
        { main->remoteHostLabel.get(), "Remote Host:", { 10, 73, 75, 24 } },
        { main->remoteHostEditor.get(), "", { 89, 73, 125, 24 } },
        { main->remotePortLabel.get(), "Port:", { 224, 73, 75, 24 } },
        { main->remotePortEditor.get(), "", { 303, 73, 50, 24 } },
        { main->localPortLabel.get(), "Port:", { 357, 73, 75, 24 } },
        { main->localPortEditor.get(), "", { 436, 73, 50, 24 } },
        { main->connectButton.get(), "Connect Button", { 506, 73, 100, 24 } },
        { main->disconnectButton.get(), "Disconnect Button", { 616, 73, 100, 24 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.component->getName(), c.name);
        EXPECT_EQ(c.component->getBounds(), c.bounds) << c.name;
        EXPECT_TRUE(c.component->isVisible()) << c.name;
        EXPECT_EQ(c.component->getParentComponent(), main.get()) << c.name;
        EXPECT_EQ(c.component->isEnabled(), c.component != main->disconnectButton.get()) << c.name;
    }

    EXPECT_EQ(main->layoutLabel->getText(), "Layout: ");
    EXPECT_EQ(main->midiInLabel->getText(), "MIDI IN: ");
    EXPECT_EQ(main->midiOutLabel->getText(), "MIDI OUT: ");
    EXPECT_EQ(main->remotePortLabel->getText(), "Remote Port:");
    EXPECT_EQ(main->localPortLabel->getText(), "Local Port:");
    EXPECT_EQ(main->remoteHostLabel->getJustificationType(),
              juce::Justification(juce::Justification::right));
    EXPECT_EQ(main->extCtrlButton->getButtonText(), "Ext. Controller");
    EXPECT_EQ(main->connectButton->getButtonText(), "Connect OSC");
    EXPECT_EQ(main->disconnectButton->getButtonText(), "Disconnect OSC");
    EXPECT_EQ(main->layoutBox->getTextWhenNoChoicesAvailable(), "(no choices)");

    // Digits only, in both port editors.
    main->remotePortEditor->setText({});
    main->remotePortEditor->insertTextAtCaret("12a3 4");
    EXPECT_EQ(main->remotePortEditor->getText(), "1234");

    juce::Image image(juce::Image::RGB, 852, 808, true);
    juce::Graphics g(image);
    main->paint(g);
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xffd0d0d0));
}

TEST_F(Panel, RememberedDevicesOpenWithoutChangeNotification)
{
    devices->addInput("Other In");
    auto& keys = devices->addInput("Keys");
    devices->addInput("Keys"); // a second device of the same name is not the one used
    devices->addOutput("Other Out");
    auto& synth = devices->addOutput("Synth");
    seed({ { "midiIn", "Keys" }, { "midiOut", "Synth" } });
    start();

    EXPECT_EQ(main->midiInBox->getText(), "Keys");
    EXPECT_EQ(main->midiInBox->getSelectedId(), 2);
    EXPECT_EQ(main->midiOutBox->getText(), "Synth");
    const auto inputs = devices->getInputDevices();
    EXPECT_FALSE(devices->isMidiInputEnabled(inputs[0].identifier));
    EXPECT_TRUE(devices->isMidiInputEnabled(keys.getIdentifier()));
    EXPECT_FALSE(devices->isMidiInputEnabled(inputs[2].identifier));
    EXPECT_TRUE(synth.isOpen());

    // Only the start-up's own layout information: no list sent a change notification.
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo16 }));
}

TEST_F(Panel, AbsentRememberedDevicesOpenNothing)
{
    devices->addInput("Keys");
    auto& synth = devices->addOutput("Synth");
    seed({ { "midiIn", "Gone" }, { "midiOut", "synth" } });
    start();

    EXPECT_EQ(main->midiInBox->getText(), "<< none >>");
    EXPECT_EQ(main->midiOutBox->getText(), "<< none >>");
    EXPECT_FALSE(devices->isMidiInputEnabled(devices->getInputDevices()[0].identifier));
    EXPECT_FALSE(synth.isOpen());
    EXPECT_EQ(setting("midiIn"), "Gone") << "the remembered name stays";
}

TEST_F(Panel, DevicesThatCannotBeOpenedStayClosedSilently)
{
    auto& keys = devices->addInput("Keys");
    auto& synth = devices->addOutput("Synth");
    devices->setOpenFails("Keys", true);
    devices->setOpenFails("Synth", true);
    seed({ { "midiIn", "Keys" }, { "midiOut", "Synth" } });
    start();

    EXPECT_EQ(main->midiInBox->getText(), "Keys");
    EXPECT_EQ(main->midiOutBox->getText(), "Synth");
    EXPECT_FALSE(keys.isOpen());
    EXPECT_FALSE(synth.isOpen());
    main->kovClass->sendButtonEvent(0, 0, 127); // goes nowhere
    EXPECT_EQ(setting("midiOut"), "Synth");
}

TEST_F(Panel, ChoosingDevicesOpensClosesAndStores)
{
    auto& keys = devices->addInput("Keys");
    auto& pads = devices->addInput("Pads");
    auto& synth = devices->addOutput("Synth");
    auto& drums = devices->addOutput("Drums");
    start();

    choose(*main->midiInBox, "Keys");
    EXPECT_TRUE(devices->isMidiInputEnabled(keys.getIdentifier()));
    choose(*main->midiInBox, "Pads");
    EXPECT_FALSE(devices->isMidiInputEnabled(keys.getIdentifier()));
    EXPECT_TRUE(devices->isMidiInputEnabled(pads.getIdentifier()));
    EXPECT_EQ(setting("midiIn"), "Pads");

    choose(*main->midiOutBox, "Synth");
    choose(*main->midiOutBox, "Drums");
    EXPECT_FALSE(synth.isOpen());
    EXPECT_TRUE(drums.isOpen());
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo16 }));
    EXPECT_EQ(bytes(drums), (Events{ layoutInfo16 }));
    EXPECT_EQ(setting("midiOut"), "Drums");

    choose(*main->midiOutBox, "<< none >>");
    EXPECT_FALSE(drums.isOpen());
    EXPECT_FALSE(synth.isOpen());
    main->kovClass->sendButtonEvent(0, 0, 127); // goes nowhere
    EXPECT_EQ(bytes(drums), (Events{ layoutInfo16 }));
    EXPECT_EQ(setting("midiOut"), "<< none >>");

    choose(*main->midiInBox, "<< none >>");
    EXPECT_FALSE(devices->isMidiInputEnabled(pads.getIdentifier()));
    EXPECT_EQ(setting("midiIn"), "<< none >>");
}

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
        root = TestSettings::useFreshStore();
        seed({ { "layout", c.stored } });
        construct();
        EXPECT_EQ(main->getHeight(), c.height) << c.stored;
        EXPECT_EQ(main->getWidth(), 852) << c.stored;
        ASSERT_TRUE(pumpUntil([&] { return setting("layout") == c.afterStart; })) << c.stored;
        main.reset();
    }
}

TEST_F(Panel, SwitchingTheLayoutResizesAndAnnouncesIt)
{
    auto& synth = devices->addOutput("Synth");
    seed({ { "midiOut", "Synth" } });
    start();
    synth.clear();

    choose(*main->layoutBox, "16x8+X");
    EXPECT_EQ(main->getHeight(), 488);
    EXPECT_EQ(main->kovClass->getHeight(), 372);
    EXPECT_EQ(setting("layout"), "16x8+X");

    choose(*main->layoutBox, "16x16+X");
    EXPECT_EQ(main->getHeight(), 808);
    EXPECT_EQ(bytes(synth), (Events{ layoutInfo8, layoutInfo16 }));
}

TEST_F(Panel, SequencerDrivesTheMatrixOverVirtualPorts)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    auto& sequencerOut = devices->addOutput("Sequencer");
    seed({ { "midiIn", "Sequencer" }, { "midiOut", "Sequencer" } });
    start();
    sequencerOut.clear();

    const juce::uint8 layoutRequest[] = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 };
    const juce::uint8 ping[] = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 };
    sequencerIn.post(juce::MidiMessage(0x93, 0x05, 0x64));
    sequencerIn.post(juce::MidiMessage(0xB2, 16, 5));
    sequencerIn.post(juce::MidiMessage(layoutRequest, (int) sizeof(layoutRequest)));
    sequencerIn.post(juce::MidiMessage(ping, (int) sizeof(ping)));

    auto* kov = main->kovClass.get();
    ASSERT_TRUE(pumpUntil([&] { return sequencerOut.messages().size() == 2; }));
    EXPECT_EQ(kov->getLed(5, 3), 3);
    EXPECT_EQ(kov->getLed(0, 2), 1);
    EXPECT_EQ(kov->getLed(1, 2), 0);
    EXPECT_EQ(kov->getLed(2, 2), 1);
    EXPECT_EQ(bytes(sequencerOut), (Events{ layoutInfo16, acknowledgeBytes }));

    kov->sendButtonEvent(3, 5, 127);
    EXPECT_EQ(bytes(sequencerOut).back(), (std::vector<int>{ 0x93, 0x05, 0x7F }));
}

TEST_F(Panel, TeardownLeavesNoInputReachingTheMatrix)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    auto& sequencerOut = devices->addOutput("Sequencer");
    seed({ { "midiIn", "Sequencer" }, { "midiOut", "Sequencer" } });
    start();
    ASSERT_TRUE(devices->isMidiInputEnabled(sequencerIn.getIdentifier()));

    juce::MidiInputCallback* matrix = main->kovClass.get();
    main.reset();

    EXPECT_FALSE(sequencerIn.isOpen());
    EXPECT_FALSE(devices->hasMidiInputCallback(matrix));
    EXPECT_FALSE(sequencerOut.isOpen());
    sequencerIn.deliver(juce::MidiMessage(0x90, 0x01, 0x7F)); // reaches nothing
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

    PadForwarder forwarder(*main->kovClass);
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

    for (int i = 0; i < 200; ++i)
        choose(*main->midiOutBox, i % 3 == 0 ? "Synth" : i % 3 == 1 ? "Drums" : "<< none >>");

    running = false;
    for (auto& feeder : feeders)
        feeder.join();
    ports.clear();
    EXPECT_FALSE(synth.messages().empty());
    EXPECT_FALSE(drums.messages().empty());
}
} // namespace
