#include "app/MainComponent.h"

#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "widgets/ChoiceBox.h"

namespace
{
std::unique_ptr<juce::Label> makeOscLabel(const juce::String& name, const juce::String& text)
{
    auto label = std::make_unique<juce::Label>(name, text);
    label->setJustificationType(juce::Justification::right);
    return label;
}

std::unique_ptr<juce::TextEditor> makeEditor(const juce::String& placeholder, bool digitsOnly)
{
    auto editor = std::make_unique<juce::TextEditor>(juce::String());
    editor->setPasswordCharacter(0);
    editor->setMultiLine(false);
    editor->setReturnKeyStartsNewLine(false);
    editor->setReadOnly(false);
    editor->setScrollbarsShown(false);
    editor->setCaretVisible(true);
    editor->setPopupMenuEnabled(true);
    editor->setTextToShowWhenEmpty(placeholder, juce::Colour(0xff808080));
    if (digitsOnly)
        editor->setInputRestrictions(1000000, "0123456789");
    return editor;
}

/** A stored text as a single-line editor can hold it: up to its first line break. A settings
    file edited by hand may hold anything. */
juce::String singleLine(const juce::String& stored)
{
    return stored.upToFirstOccurrenceOf("\n", false, false)
        .upToFirstOccurrenceOf("\r", false, false);
}
} // namespace

MainComponent::MainComponent(std::unique_ptr<MidiDevices> devices)
    : midiDevices(std::move(devices))
    , trafficMonitor(std::make_unique<TrafficMonitor>())
{
    layoutBox = ChoiceBox::addChoiceBox(*this, "Layout", this, layoutLabel, "Layout: ");
    layoutBox->addItem(MatrixLayouts::largeText, 1);
    layoutBox->addItem(MatrixLayouts::smallText, 2);
    layoutBox->setSelectedId(1, juce::sendNotificationAsync);

    extCtrlButton = std::make_unique<juce::TextButton>("Controller Button");
    extCtrlButton->setButtonText("Ext. Controller");
    extCtrlButton->addListener(this);
    addAndMakeVisible(*extCtrlButton);

    // Before the matrix, which mirrors its LEDs to it from the start.
    launchpads = std::make_unique<LaunchpadController>(*midiDevices, engine);
    extCtrlWindow = std::make_unique<ExtCtrlWindow>(*launchpads, [this](juce::Component& window)
                                                    { zoom->placeNewWindow(window); });
    zoom = std::make_unique<ZoomController>(*this, *extCtrlWindow);
    addKeyListener(zoom.get());
    panelMenu = std::make_unique<PanelMenu>(*this, *zoom);
    monitorWindow = std::make_unique<MonitorWindow>(*trafficMonitor, [this](juce::Component& window)
                                                    { zoom->placeNewWindow(window); });
    panelMenu->add(
        juce::String::fromUTF8("Monitor\xe2\x80\xa6"), [this] { monitorWindow->open(); },
        "Ctrl + M");
    addKeyListener(&monitorWindow->shortcut);
    monitorWindow->addKeyListener(zoom.get());
    for (auto* window :
         std::initializer_list<juce::Component*>{ this, extCtrlWindow.get(), monitorWindow.get() })
    {
        paintBuffers.watch(*window);
        window->addKeyListener(&quitShortcut);
    }
    zoom->rememberPlace(*extCtrlWindow, SettingsKeys::extCtrlWindowBounds);
    zoom->rememberPlace(*monitorWindow, SettingsKeys::monitorWindowBounds);

    midiDevices->addMidiInputCallback(&mainInput);
    kovClass = std::make_unique<KovClass>(engine);
    addAndMakeVisible(*kovClass);
    kovClass->setName("kovClass");
    // Keys that reach the panel's other controls (choice boxes, buttons) count for the space
    // bar too; the matrix ignores them while a text editor has the focus.
    addKeyListener(kovClass.get());

    midiInBox = std::make_unique<PortChoiceBox>("MIDI Inputs", midiIn);
    ChoiceBox::addWithCaption(*this, *midiInBox, midiInLabel, "MIDI IN: ");
    midiOutBox = std::make_unique<PortChoiceBox>("MIDI Output", midiOut);
    ChoiceBox::addWithCaption(*this, *midiOutBox, midiOutLabel, "MIDI OUT: ");

    remoteHostLabel = makeOscLabel("Remote Host:", "Remote Host:");
    addAndMakeVisible(*remoteHostLabel);
    remoteHostEditor = makeEditor("< Hostname or IP >", false);
    addAndMakeVisible(*remoteHostEditor);

    remotePortLabel = makeOscLabel("Port:", "Remote Port:");
    addAndMakeVisible(*remotePortLabel);
    remotePortEditor = makeEditor("(port number)", true);
    addAndMakeVisible(*remotePortEditor);

    localPortLabel = makeOscLabel("Port:", "Local Port:");
    addAndMakeVisible(*localPortLabel);
    localPortEditor = makeEditor("(port number)", true);
    addAndMakeVisible(*localPortEditor);

    connectButton = std::make_unique<juce::TextButton>("Connect Button");
    connectButton->setButtonText("Connect OSC");
    connectButton->addListener(this);
    addAndMakeVisible(*connectButton);

    disconnectButton = std::make_unique<juce::TextButton>("Disconnect Button");
    disconnectButton->setButtonText("Disconnect OSC");
    disconnectButton->setEnabled(false);
    disconnectButton->addListener(this);
    addAndMakeVisible(*disconnectButton);

    midiInLamp = std::make_unique<LinkLamp>("MIDI IN");
    midiOutLamp = std::make_unique<LinkLamp>("MIDI OUT");
    oscLamp = std::make_unique<LinkLamp>("OSC");
    for (auto* lamp : { midiInLamp.get(), midiOutLamp.get(), oscLamp.get() })
        addAndMakeVisible(*lamp);
    panelMenu->add("Rescan MIDI devices", [this] { midiDevices->rescan(); });
    panelMenu->addSeparator();
    panelMenu->add(
        "Quit", [] { juce::JUCEApplication::quit(); }, QuitShortcut::hint);
    oscLamp->setDetail(
        [this]
        { return oscStatus.state == LinkStatus::State::missing ? oscFailure : juce::String(); });

    // A text editor would type the shortcut's character before the key reached this component.
    for (auto* editor : { remoteHostEditor.get(), remotePortEditor.get(), localPortEditor.get() })
    {
        editor->addKeyListener(zoom.get());
        editor->addKeyListener(&monitorWindow->shortcut);
        editor->addKeyListener(&quitShortcut);
    }

    if (auto* settings = AppSettings::getSettingsFile())
    {
        ChoiceBox::selectItemWithText(
            *layoutBox, settings->getValue(SettingsKeys::layout, MatrixLayouts::largeText));
        engine.setLayout(
            MatrixLayouts::fromText(layoutBox->getItemText(layoutBox->getSelectedItemIndex())));

        remoteHostEditor->setText(
            singleLine(settings->getValue(SettingsKeys::oscRemoteHost)).trim(), false);
        remotePortEditor->setText(singleLine(settings->getValue(SettingsKeys::oscPortWrite,
                                                                SettingsKeys::defaultOscPortWrite)),
                                  false);
        localPortEditor->setText(singleLine(settings->getValue(SettingsKeys::oscPortRead,
                                                               SettingsKeys::defaultOscPortRead)),
                                 false);
    }

    oscLink = std::make_unique<OscLink>(static_cast<OscLinkListener&>(*this));
    midiIn.addListener(this);
    midiOut.addListener(this);
    midiDevices->addListener(this);
    trafficMonitor->addListener(this);
    startTimer(1);
    fitToMatrix();
}

MainComponent::~MainComponent()
{
    midiDevices->removeListener(this);
    midiIn.removeListener(this);
    midiOut.removeListener(this);
    trafficMonitor->removeListener(this);
    // While every port and the OSC link are still open.
    engine.getHeldButtons().releaseEverything();
    // In this order:
    // 1. switch the Launchpads' LEDs off and give them back their own modes, while the slots'
    //    outputs are still open;
    // 2. close the slots' devices (with the window): their input threads call into the matrix
    //    and the send route, so no slot input may deliver once either begins to go;
    // 3. close the OSC link, which the send route also uses;
    // 4. close the main inputs and the output: no MIDI callback may reach the matrix;
    // 5. delete the matrix.
    launchpads->releaseLaunchpads();
    extCtrlWindow.reset();
    launchpads.reset();
    oscLink->disconnect();

    midiIn.close();
    midiOut.close();

    removeKeyListener(kovClass.get());
    removeKeyListener(zoom.get());
    removeKeyListener(&monitorWindow->shortcut);
    removeKeyListener(&quitShortcut);
    // Waits for a delivery in progress; what is still queued is discarded unprocessed.
    midiDevices->removeMidiInputCallback(&mainInput);
    kovClass.reset();
    tracePrinter.reset(); // after the last message went out: it prints what is left
    monitorWindow.reset();
    // The controls go with their members; the timer stops and the devices close last.
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xffd0d0d0));
}

void MainComponent::resized()
{
    const auto half = getWidth() / 2;
    layoutBox->setBounds(85, 5, 200, 24);
    extCtrlButton->setBounds(305, 5, 100, 24);
    kovClass->setBounds(5, 112, kovClass->getWidth(), kovClass->getHeight());
    midiInBox->setBounds(85, 39, half - 90, 24);
    midiOutBox->setBounds(half + 85, 39, half - 90, 24);
    remoteHostLabel->setBounds(10, 73, 75, 24);
    remoteHostEditor->setBounds(89, 73, 125, 24);
    remotePortLabel->setBounds(224, 73, 75, 24);
    remotePortEditor->setBounds(303, 73, 50, 24);
    localPortLabel->setBounds(357, 73, 75, 24);
    localPortEditor->setBounds(436, 73, 50, 24);
    connectButton->setBounds(localPortEditor->getRight() + 20, 73, 100, 24);
    disconnectButton->setBounds(connectButton->getX() + 110, 73, 100, 24);

    // In the free space of the rows: left of each MIDI caption, right of Disconnect OSC.
    const auto lampY = [](const juce::Component& row)
    { return row.getY() + (row.getHeight() - LinkLamp::size) / 2; };
    midiInLamp->setTopLeftPosition(midiInLabel->getX() - LinkLamp::size - 2, lampY(*midiInBox));
    midiOutLamp->setTopLeftPosition(midiOutLabel->getX() - LinkLamp::size - 2, lampY(*midiOutBox));
    oscLamp->setTopLeftPosition(disconnectButton->getRight() + 8, lampY(*disconnectButton));
}

void MainComponent::mouseDown(const juce::MouseEvent& event)
{
    // A click on the panel's background gives the space bar back to the matrix.
    kovClass->grabKeyboardFocus();
    if (event.mods.isPopupMenu())
        panelMenu->show();
}

void MainComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box == layoutBox.get())
    {
        const auto text = layoutBox->getItemText(layoutBox->getSelectedItemIndex());
        engine.setLayout(MatrixLayouts::fromText(text));
        engine.sendLayoutInfo();
        fitToMatrix();
        AppSettings::writeValue(SettingsKeys::layout, text);
    }
}

void MainComponent::buttonClicked(juce::Button* button)
{
    if (button == extCtrlButton.get())
    {
        extCtrlWindow->setVisible(true);
        extCtrlWindow->toFront(true);
    }
    else if (button == connectButton.get())
    {
        connectOsc();
    }
    else if (button == disconnectButton.get())
    {
        disconnectOsc();
    }
}

void MainComponent::timerCallback()
{
    switch (startupPhase)
    {
        case 1:
            midiIn.list();
            launchpads->listInputs();
            startupPhase = 2;
            return;

        case 2:
            midiOut.list();
            // Each slot's output, as it opens, begins the Launchpad's open sequence.
            launchpads->listOutputs();
            startupPhase = 3;
            return;

        case 3:
            engine.sendLayoutInfo();
            startupPhase = 0;
            stopTimer();
            // A link that was connected at the last quit is connected again.
            if (AppSettings::readValue(SettingsKeys::oscConnected) == "1" &&
                connectButton->isEnabled())
                beginOscAttempt(false);
            return;
    }
}

bool MainComponent::MidiInOwner::openPort(const juce::MidiDeviceInfo& device)
{
    auto& devices = *main.midiDevices;
    if (enabled.isNotEmpty())
        devices.setMidiInputEnabled(enabled, false);
    devices.setMidiInputEnabled(device.identifier, true);
    enabled = devices.isMidiInputEnabled(device.identifier) ? device.identifier : juce::String();
    return enabled.isNotEmpty();
}

void MainComponent::MidiInOwner::closePort(const juce::String& identifier, bool)
{
    main.midiDevices->setMidiInputEnabled(identifier, false);
    enabled.clear();
}

bool MainComponent::MidiOutOwner::openPort(const juce::MidiDeviceInfo& device)
{
    return main.setMidiOutput(device.identifier);
}

void MainComponent::midiDevicesChanged(const juce::StringArray& vanished)
{
    midiIn.dropVanished(vanished);
    midiOut.dropVanished(vanished);
    // The lists that the start-up scan has not filled yet are left to it.
    const auto opened = midiIn.refill() | midiOut.refill();
    // Until the start-up scan has ended, its last phase announces the layout on what is open.
    if (opened && startupPhase == 0)
        engine.sendLayoutInfo();
}

void MainComponent::chosenPortChanged()
{
    midiInLamp->show(midiIn.getStatus());
    midiOutLamp->show(midiOut.getStatus());
}

void MainComponent::mainWindowActivated()
{
    if (!midiDevices->noticesChanges())
        midiDevices->rescan();
}

void MainComponent::sendMidiMessage(const juce::MidiMessage& message, bool keepAlive)
{
    {
        const juce::ScopedLock sl(sendLock);
        if (midiOutput != nullptr)
        {
            midiOutput->sendMessageNow(message);
            TrafficMonitor::recordMidi(TrafficLink::midi, TrafficDirection::out, message,
                                       keepAlive);
        }
    }
    oscLink->send(message, keepAlive);
}

// Runs on a MIDI input thread.
void MainComponent::MainInput::handleIncomingMidiMessage(juce::MidiInput*,
                                                         const juce::MidiMessage& message)
{
    TrafficMonitor::recordMidi(TrafficLink::midi, TrafficDirection::in, message);
    engine.queueMessage(message);
}

void MainComponent::startTrace(ConsoleWriter& output)
{
    tracePrinter = std::make_unique<TracePrinter>(*trafficMonitor, output);
    tracePrinter->printNew();
}

void MainComponent::connectOsc()
{
    // A host name never holds white space; pasted text often does.
    const auto host = remoteHostEditor->getText().trim();
    remoteHostEditor->setText(host, false);
    AppSettings::writeValue(SettingsKeys::oscRemoteHost, host);
    AppSettings::writeValue(SettingsKeys::oscPortWrite, remotePortEditor->getText());
    AppSettings::writeValue(SettingsKeys::oscPortRead, localPortEditor->getText());

    engine.sendLayoutInfo();
    beginOscAttempt(true);
}

void MainComponent::beginOscAttempt(bool pressed)
{
    oscAttemptPressed = pressed;
    for (auto* control : std::initializer_list<juce::Component*>{
             connectButton.get(), disconnectButton.get(), remoteHostEditor.get(),
             remotePortEditor.get(), localPortEditor.get() })
        enableControl(*control, false);

    const auto host = remoteHostEditor->getText();
    showOscStatus(LinkStatus::State::connecting,
                  host + ":" + juce::String(OscLink::readPortText(remotePortEditor->getText())) +
                      ", local port " +
                      juce::String(OscLink::readPortText(localPortEditor->getText())));
    oscLink->connect(host.toStdString(), localPortEditor->getText(), remotePortEditor->getText());
}

void MainComponent::disconnectOsc()
{
    showOscControls(false);
    oscLink->disconnect();
    showOscStatus(LinkStatus::State::off, {});
    AppSettings::writeValue(SettingsKeys::oscConnected, "0");
}

void MainComponent::showOscControls(bool connected)
{
    enableControl(*connectButton, !connected);
    enableControl(*disconnectButton, connected);
    for (auto* editor : { remoteHostEditor.get(), remotePortEditor.get(), localPortEditor.get() })
        enableControl(*editor, !connected);
}

void MainComponent::enableControl(juce::Component& control, bool enabled)
{
    // A disabled control gives its focus away to no component at all, and keys would then
    // reach neither the matrix nor the zoom.
    if (!enabled && control.hasKeyboardFocus(true))
        kovClass->grabKeyboardFocus();
    control.setEnabled(enabled);
}

void MainComponent::oscMidiReceived(const juce::MidiMessage& message)
{
    engine.processMessage(message);
}

void MainComponent::oscDatagramsReceived()
{
    engine.endOfBatch();
}

void MainComponent::oscLinkConnected()
{
    showOscControls(true);
    showOscStatus(LinkStatus::State::connected, oscStatus.port);
    AppSettings::writeValue(SettingsKeys::oscConnected, "1");
    // The sequencer learns the layout at once, not at the next keep-alive.
    oscLink->send(engine.layoutInformation());
}

void MainComponent::oscLinkFailed(const juce::String& cause)
{
    if (!oscAttemptPressed)
    {
        // The link stays remembered: the next start tries again, as a remembered MIDI port
        // that is missing stays chosen.
        oscFailure = cause;
        showOscStatus(LinkStatus::State::missing, oscStatus.port);
        showOscControls(false);
        return;
    }

    showOscStatus(LinkStatus::State::off, {});
    AppSettings::writeValue(SettingsKeys::oscConnected, "0");
    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::WarningIcon, "No connection to remote host",
        "Check remote host name (or IP) and port numbers!\n" + cause.substring(0, 1).toUpperCase() +
            cause.substring(1),
        {}, nullptr,
        juce::ModalCallbackFunction::create(
            [safeThis = juce::Component::SafePointer<MainComponent>(this)](int)
            {
                if (safeThis != nullptr)
                    safeThis->showOscControls(false);
            }));
}

void MainComponent::showOscStatus(LinkStatus::State state, const juce::String& port)
{
    oscStatus = oscStatus.with(state, port);
    oscLamp->show(oscStatus);
}

void MainComponent::trafficArrived(TrafficLinkMask links)
{
    const auto passed = [links](TrafficLink link)
    {
        return (links & (trafficLinkBit(link, TrafficDirection::in) |
                         trafficLinkBit(link, TrafficDirection::out))) != 0;
    };
    if ((links & trafficLinkBit(TrafficLink::midi, TrafficDirection::in)) != 0)
        midiInLamp->flash();
    if ((links & trafficLinkBit(TrafficLink::midi, TrafficDirection::out)) != 0)
        midiOutLamp->flash();
    if (passed(TrafficLink::osc))
        oscLamp->flash();
    auto& slots = extCtrlWindow->content.slots;
    for (size_t i = 0; i < slots.size(); ++i)
        if (passed(TrafficLink((int) TrafficLink::slot1 + (int) i)))
            slots[i]->lamp->flash();
}

bool MainComponent::setMidiOutput(const juce::String& identifier)
{
    // As AudioDeviceManager does: the new port opens before the old one closes.
    auto port = midiDevices->openOutput(identifier);
    const auto opened = port != nullptr;
    {
        const juce::ScopedLock sl(sendLock);
        std::swap(midiOutput, port);
    }
    port.reset();
    return opened;
}

void MainComponent::fitToMatrix()
{
    setSize(kovClass->getWidth() + 10, kovClass->getHeight() + 116);
}
