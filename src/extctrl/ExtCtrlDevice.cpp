#include "extctrl/ExtCtrlDevice.h"

#include "extctrl/ExtCtrl.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "traffic/TrafficMonitor.h"
#include "widgets/ChoiceBox.h"

ExtCtrlDevice::ExtCtrlDevice(ExtCtrlHost& ownerHost, int index, PadCallback padCallback)
    : slotIndex(index)
    , host(ownerHost)
    , onPadMessage(std::move(padCallback))
    , input(host.getMidiDevices(), ChosenPort::Direction::input, inputOwner,
            SettingsKeys::extCtrlMidiIn(index + 1))
    , output(host.getMidiDevices(), ChosenPort::Direction::output, outputOwner,
             SettingsKeys::extCtrlMidiOut(index + 1))
{
    const juce::String n(slotIndex + 1);
    midiInBox = std::make_unique<PortChoiceBox>("MIDI Inputs", input);
    ChoiceBox::addWithCaption(*this, *midiInBox, midiInLabel, "MIDI IN" + n + ": ");
    midiOutBox = std::make_unique<PortChoiceBox>("MIDI Output", output);
    ChoiceBox::addWithCaption(*this, *midiOutBox, midiOutLabel, "MIDI OUT" + n + ": ");

    rotationBox = ChoiceBox::addChoiceBox(*this, "Rotation", this, rotationLabel, "Rotation: ");
    lamp = std::make_unique<LinkLamp>("Slot " + n);
    lamp->setDetail([this] { return getModelName(); });
    addAndMakeVisible(*lamp);
    for (auto* label : { midiInLabel.get(), midiOutLabel.get(), rotationLabel.get() })
        label->setColour(juce::Label::textColourId, juce::Colour(ExtCtrl::captionColour));
    for (int i = 0; i < rotationItems.size(); ++i)
        rotationBox->addItem(rotationItems[i], i + 1);
    rotationBox->setSelectedId(1, juce::sendNotificationAsync);

    ChoiceBox::selectItemWithText(*rotationBox,
                                  AppSettings::readValue(SettingsKeys::rotation(slotIndex + 1)));
    rotation = rotationBox->getSelectedItemIndex();

    input.addListener(this);
    output.addListener(this);
    host.getMidiDevices().addListener(this);
    setSize(width, height);
}

ExtCtrlDevice::~ExtCtrlDevice()
{
    host.getMidiDevices().removeListener(this);
    closeDevices();
    // The lists show the ports, which go with the members.
    midiInBox.reset();
    midiOutBox.reset();
    input.removeListener(this);
    output.removeListener(this);
}

void ExtCtrlDevice::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(ExtCtrl::backgroundColour));
}

void ExtCtrlDevice::resized()
{
    const auto third = getWidth() / 3;
    midiInBox->setBounds(80, 0, third - 90, height);
    midiOutBox->setBounds(third + 80, 0, third - 90, height);
    rotationBox->setBounds(2 * third + 80, 0, third - 90, height);
    // In the free space between the output list and the rotation's caption.
    lamp->setTopLeftPosition(midiOutBox->getRight() + 8, (height - LinkLamp::size) / 2);
}

void ExtCtrlDevice::comboBoxChanged(juce::ComboBox* box)
{
    if (box != rotationBox.get())
        return;
    rotation = rotationBox->getSelectedItemIndex();
    AppSettings::writeValue(SettingsKeys::rotation(slotIndex + 1), box->getText());
    host.sendLayoutInfo();
}

// MIDI input thread of this slot's device.
void ExtCtrlDevice::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    TrafficMonitor::recordMidi(trafficLink(), TrafficDirection::in, message);
    launchpad.readInquiryReply(message);
    onPadMessage(message);
}

void ExtCtrlDevice::midiDevicesChanged(const juce::StringArray& vanished)
{
    // Nothing more goes to a vanished output: the session stops without its goodbye.
    input.dropVanished(vanished);
    output.dropVanished(vanished);
    input.refill();
    output.refill();
}

bool ExtCtrlDevice::InputOwner::openPort(const juce::MidiDeviceInfo& device)
{
    // The old input stops before another one opens, outside any lock a delivery takes.
    slot.midiInput.reset();
    slot.midiInput = slot.host.getMidiDevices().openInput(device.identifier, &slot);
    slot.inputName = slot.midiInput != nullptr ? device.name : juce::String();
    if (slot.midiInput == nullptr)
        return false;
    slot.midiInput->start();
    if (slot.launchpadSelected && slot.midiOutput != nullptr)
        slot.launchpad.inputOpened(slot.inputName);
    return true;
}

void ExtCtrlDevice::InputOwner::closePort(const juce::String&, bool)
{
    slot.midiInput.reset();
    slot.inputName.clear();
}

bool ExtCtrlDevice::OutputOwner::openPort(const juce::MidiDeviceInfo& device)
{
    slot.launchpad.closing();
    slot.midiOutput.reset();
    slot.midiOutput = slot.host.getMidiDevices().openOutput(device.identifier);
    slot.outputName = slot.midiOutput != nullptr ? device.name : juce::String();
    slot.startLaunchpad();
    return slot.midiOutput != nullptr;
}

void ExtCtrlDevice::OutputOwner::closePort(const juce::String&, bool farewell)
{
    if (farewell)
        slot.launchpad.closing();
    else
        slot.launchpad.stop();
    slot.midiOutput.reset();
    slot.outputName.clear();
}

void ExtCtrlDevice::setLaunchpadSelected(bool selected)
{
    if (selected == launchpadSelected)
        return;
    launchpadSelected = selected;
    if (selected)
        startLaunchpad();
    else
        launchpad.closing();
}

void ExtCtrlDevice::startLaunchpad()
{
    if (launchpadSelected && midiOutput != nullptr)
        launchpad.outputOpened(outputName, inputName);
}

void ExtCtrlDevice::closeDevices()
{
    input.close();
    output.close();
}

void ExtCtrlDevice::chosenPortChanged()
{
    juce::StringArray ports;
    auto anyOpen = false, anyMissing = false;
    const juce::String n(slotIndex + 1);
    for (auto [caption, port] :
         { std::pair{ "MIDI IN" + n, &input }, std::pair{ "MIDI OUT" + n, &output } })
    {
        const auto& chosen = port->getChoice();
        const auto open = port->isOpen();
        if (!ChosenPort::isDeviceChoice(chosen))
            continue;
        ports.add(caption + " " + chosen + (open ? "" : " (missing)"));
        anyOpen = anyOpen || open;
        anyMissing = anyMissing || !open;
    }
    using State = LinkStatus::State;
    status = status.with(anyMissing ? State::missing
                         : anyOpen  ? State::connected
                                    : State::off,
                         ports.joinIntoString(", "));
    lamp->show(status);
}

void ExtCtrlDevice::sendToOutput(const juce::MidiMessage& message)
{
    if (midiOutput != nullptr)
    {
        midiOutput->sendMessageNow(message);
        TrafficMonitor::recordMidi(trafficLink(), TrafficDirection::out, message);
    }
}
