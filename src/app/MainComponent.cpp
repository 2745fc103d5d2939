#include "app/MainComponent.h"

#include "midi/DeviceList.h"
#include "osc/OscCodec.h"
#include "osc/OscMidiMessages.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"

#include <cstdio>

#if JUCE_LINUX || JUCE_BSD
#include <poll.h>
#endif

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

/** The port number in a port editor's text (digits only), or 0 for an empty text and for a
    number outside 1-65535, which the link refuses instead of cutting it to 16 bits. */
int portNumber(const juce::String& digits)
{
    int value = 0;
    for (auto c : digits)
    {
        value = value * 10 + (int) (c - '0');
        if (value > 65535)
            return 0;
    }
    return value;
}

constexpr size_t oscReceiveBufferSize = 2000;
constexpr int oscDatagramsPerWakeUp = 25;
} // namespace

MainComponent::MainComponent(std::unique_ptr<MidiDevices> devices)
    : deviceManager(std::move(devices))
{
    layoutBox = DeviceList::addChoiceBox(*this, "Layout", this, layoutLabel, "Layout: ");
    layoutBox->addItem(KovClass::largeLayout, 1);
    layoutBox->addItem(KovClass::smallLayout, 2);
    layoutBox->setSelectedId(1, juce::sendNotificationAsync);

    extCtrlButton = std::make_unique<juce::TextButton>("Controller Button");
    extCtrlButton->setButtonText("Ext. Controller");
    extCtrlButton->addListener(this);
    addAndMakeVisible(*extCtrlButton);

    // Before the matrix, which mirrors its LEDs to it from the start.
    extCtrlWindow = std::make_unique<ExtCtrlWindow>(*this);
    zoom = std::make_unique<ZoomController>(*this, *extCtrlWindow);
    addKeyListener(zoom.get());

    kovClass = std::make_unique<KovClass>(*this);
    addAndMakeVisible(*kovClass);
    kovClass->setName("kovClass");
    // Keys that reach the panel's other controls (choice boxes, buttons) count for the space
    // bar too; the matrix ignores them while a text editor has the focus.
    addKeyListener(kovClass.get());

    midiInBox = DeviceList::addChoiceBox(*this, "MIDI Inputs", this, midiInLabel, "MIDI IN: ");
    DeviceList::showScanRunning(*midiInBox);
    midiOutBox = DeviceList::addChoiceBox(*this, "MIDI Output", this, midiOutLabel, "MIDI OUT: ");
    DeviceList::showScanRunning(*midiOutBox);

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

    // A text editor would type the shortcut's character before the key reached this component.
    for (auto* editor : { remoteHostEditor.get(), remotePortEditor.get(), localPortEditor.get() })
        editor->addKeyListener(zoom.get());

    if (auto* settings = AppSettings::getSettingsFile())
    {
        DeviceList::selectItemWithText(
            *layoutBox, settings->getValue(SettingsKeys::layout, SettingsKeys::defaultLayout));
        kovClass->setLayout(layoutBox->getItemText(layoutBox->getSelectedItemIndex()));

        remoteHostEditor->setText(settings->getValue(SettingsKeys::oscRemoteHost), false);
        remotePortEditor->setText(
            settings->getValue(SettingsKeys::oscPortWrite, SettingsKeys::defaultOscPortWrite),
            false);
        localPortEditor->setText(
            settings->getValue(SettingsKeys::oscPortRead, SettingsKeys::defaultOscPortRead), false);
    }

    startTimer(1);
    fitToMatrix();
}

MainComponent::~MainComponent()
{
    // In this order:
    // 1. reset the Launchpads, while the slots' outputs are still open;
    // 2. close the slots' devices (with the window): their input threads call into the matrix
    //    and the send route, so no slot input may deliver once either begins to go;
    // 3. close the OSC link, which the send route also uses;
    // 4. close the main inputs and the output: no MIDI callback may reach the matrix;
    // 5. delete the matrix.
    extCtrlWindow->content.sendResetToAll();
    extCtrlWindow.reset();
    closeOscLink();

    const auto inputs = deviceManager->getInputDevices();
    for (int i = inputs.size(); --i >= 0;)
        deviceManager->setMidiInputEnabled(inputs[i].identifier, false);
    setMidiOutput({});

    removeKeyListener(kovClass.get());
    removeKeyListener(zoom.get());
    kovClass.reset();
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
}

void MainComponent::mouseDown(const juce::MouseEvent& event)
{
    // A click on the panel's background gives the space bar back to the matrix.
    kovClass->grabKeyboardFocus();
    if (event.mods.isPopupMenu())
        zoom->showMenu();
}

void MainComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box == midiInBox.get())
    {
        const auto text = midiInBox->getText();
        selectMidiInput(text);
        kovClass->sendLayoutInfo();
        AppSettings::writeValue(SettingsKeys::midiIn, text);
    }
    else if (box == midiOutBox.get())
    {
        const auto text = midiOutBox->getText();
        setMidiOutput(
            MidiDevices::findDeviceByName(deviceManager->getOutputDevices(), text).identifier);
        kovClass->sendLayoutInfo();
        AppSettings::writeValue(SettingsKeys::midiOut, text);
    }
    else if (box == layoutBox.get())
    {
        const auto text = layoutBox->getItemText(layoutBox->getSelectedItemIndex());
        kovClass->setLayout(text);
        kovClass->sendLayoutInfo();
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
        closeOscLink();
    }
}

void MainComponent::timerCallback()
{
    switch (startupPhase)
    {
        case 1:
            updateMidiInputList();
            for (auto& slot : extCtrlWindow->content.slots)
                slot->refreshMidiInputs();
            startupPhase = 2;
            return;

        case 2:
            updateMidiOutputList();
            for (auto& slot : extCtrlWindow->content.slots)
                slot->refreshMidiOutputs();
            extCtrlWindow->content.sendResetToAll();
            startupPhase = 3;
            return;

        case 3:
            kovClass->sendLayoutInfo();
            startupPhase = 0;
            // A Connect OSC pressed during the start-up sequence is attempted in the next tick.
            if (!oscConnectPending)
                stopTimer();
            return;

        default:
            if (oscConnectPending)
                openOscLink();
            else if (oscLink != nullptr)
                receiveOscDatagrams();
            return;
    }
}

void MainComponent::updateMidiInputList()
{
    const auto devices = deviceManager->getInputDevices();
    const auto selected =
        DeviceList::fill(*midiInBox, devices, AppSettings::readValue(SettingsKeys::midiIn));
    for (int i = 0; i < devices.size(); ++i)
        deviceManager->setMidiInputEnabled(devices[i].identifier, i == selected);
}

void MainComponent::updateMidiOutputList()
{
    const auto devices = deviceManager->getOutputDevices();
    const auto selected =
        DeviceList::fill(*midiOutBox, devices, AppSettings::readValue(SettingsKeys::midiOut));
    if (selected >= 0)
        setMidiOutput(devices[selected].identifier);
}

void MainComponent::selectMidiInput(const juce::String& name)
{
    const auto devices = deviceManager->getInputDevices();
    const auto chosen = MidiDevices::findDeviceByName(devices, name).identifier;
    for (int i = devices.size(); --i >= 0;)
        deviceManager->setMidiInputEnabled(devices[i].identifier,
                                           chosen.isNotEmpty() && devices[i].identifier == chosen);
}

void MainComponent::sendMidiMessage(const juce::MidiMessage& message)
{
    {
        const juce::ScopedLock sl(sendLock);
        if (midiOutput != nullptr)
            midiOutput->sendMessageNow(message);
    }

    const juce::ScopedLock sl(oscLock);
    if (oscLink == nullptr)
        return;
    const auto packet = OscMidiMessages::encode(message.getRawData(),
                                                (size_t) message.getRawDataSize(), oscReplyPort);
    oscLink->send(packet.data(), packet.size());
}

void MainComponent::oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue)
{
    std::array<uint8_t, 3> word;
    const auto midi = OscMidiMessages::decode(message, word);
    if (midi.data == nullptr)
        return;

    // Before processing, so that an answer already goes out on the new address.
    oscReplyPort = (int) (methodValue & 0xF);
    kovClass->processMessage(juce::MidiMessage(midi.data, (int) midi.size, 0.0));
}

void MainComponent::connectOsc()
{
    AppSettings::writeValue(SettingsKeys::oscRemoteHost, remoteHostEditor->getText());
    AppSettings::writeValue(SettingsKeys::oscPortWrite, remotePortEditor->getText());
    AppSettings::writeValue(SettingsKeys::oscPortRead, localPortEditor->getText());

    for (auto* control : std::initializer_list<juce::Component*>{
             connectButton.get(), disconnectButton.get(), remoteHostEditor.get(),
             remotePortEditor.get(), localPortEditor.get() })
        control->setEnabled(false);

    oscConnectPending = true;
    // During the start-up sequence the timer runs already; its last phase keeps it going.
    if (startupPhase == 0)
        startTimer(1);

    kovClass->sendLayoutInfo();
}

void MainComponent::openOscLink()
{
    stopTimer();
    oscConnectPending = false;

    auto link = std::make_unique<UdpLink>();
    if (!link->open(remoteHostEditor->getText().toStdString(),
                    portNumber(localPortEditor->getText()),
                    portNumber(remotePortEditor->getText())))
    {
        juce::AlertWindow::showMessageBoxAsync(
            juce::MessageBoxIconType::WarningIcon, "No connection to remote host",
            "Check remote host name (or IP) and port numbers!", {}, nullptr,
            juce::ModalCallbackFunction::create(
                [safeThis = juce::Component::SafePointer<MainComponent>(this)](int)
                {
                    if (safeThis != nullptr)
                        safeThis->showOscControls(false);
                }));
        return;
    }

#if JUCE_LINUX || JUCE_BSD
    // The socket wakes the message thread when a datagram arrives; nothing polls.
    juce::LinuxEventLoop::registerFdCallback(
        link->getSocketHandle(), [this](int) { receiveOscDatagrams(); }, POLLIN);
#else
    startTimer(1);
#endif
    {
        const juce::ScopedLock sl(oscLock);
        oscLink = std::move(link);
    }
    showOscControls(true);
}

void MainComponent::closeOscLink()
{
    stopTimer();
    oscConnectPending = false;
    showOscControls(false);
    if (oscLink == nullptr)
        return;

#if JUCE_LINUX || JUCE_BSD
    // Never close a descriptor that the event loop still watches.
    juce::LinuxEventLoop::unregisterFdCallback(oscLink->getSocketHandle());
#endif
    std::unique_ptr<UdpLink> closing;
    {
        const juce::ScopedLock sl(oscLock);
        std::swap(closing, oscLink);
    }
    closing->close();
}

void MainComponent::showOscControls(bool connected)
{
    connectButton->setEnabled(!connected);
    disconnectButton->setEnabled(connected);
    for (auto* editor : { remoteHostEditor.get(), remotePortEditor.get(), localPortEditor.get() })
        editor->setEnabled(!connected);
}

void MainComponent::receiveOscDatagrams()
{
    // A callback already selected in this round of the event loop may come after a close.
    if (oscLink == nullptr)
        return;

    OscSearchNode table[std::size(OscMidiMessages::addressTable) + 1] = {};
    for (size_t i = 0; i < std::size(OscMidiMessages::addressTable); ++i)
        table[i] = { OscMidiMessages::addressTable[i].name, nullptr, this,
                     OscMidiMessages::addressTable[i].methodValue };

    uint8_t buffer[oscReceiveBufferSize];
    for (int i = 0; i < oscDatagramsPerWakeUp && oscLink != nullptr; ++i)
    {
        const auto received = oscLink->receive(buffer, sizeof(buffer));
        if (received.status != UdpLink::ReceiveStatus::datagram || received.size == 0)
            break;

        const auto status = OscCodec::parsePacket(buffer, (uint32_t) received.size, table);
        if (const auto* line = OscCodec::statusMessage(status))
        {
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
    }

    // The LEDs this wake-up changed go to the screen now, not at the display's next tick.
    kovClass->getImmediatePaint().batchApplied();
}

void MainComponent::sendLayoutInfo()
{
    if (kovClass != nullptr)
        kovClass->sendLayoutInfo();
}

// Any thread: external controllers' MIDI input threads.
void MainComponent::sendButtonEvent(int channel, int key, int velocity)
{
    if (kovClass != nullptr)
        kovClass->sendButtonEvent(channel, key, velocity);
}

void MainComponent::addMidiInputCallback(juce::MidiInputCallback* callback)
{
    deviceManager->addMidiInputCallback(callback);
}

void MainComponent::removeMidiInputCallback(juce::MidiInputCallback* callback)
{
    deviceManager->removeMidiInputCallback(callback);
}

void MainComponent::setMidiOutput(const juce::String& identifier)
{
    if (identifier == midiOutputIdentifier)
        return;

    // As AudioDeviceManager does: the new port opens before the old one closes.
    auto port = deviceManager->openOutput(identifier);
    midiOutputIdentifier = port != nullptr ? identifier : juce::String();
    {
        const juce::ScopedLock sl(sendLock);
        std::swap(midiOutput, port);
    }
    port.reset();
}

void MainComponent::fitToMatrix()
{
    setSize(kovClass->getWidth() + 10, kovClass->getHeight() + 116);
}
