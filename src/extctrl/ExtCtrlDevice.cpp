#include "extctrl/ExtCtrlDevice.h"

#include "extctrl/ExtCtrl.h"
#include "midi/DeviceList.h"
#include "monitor/TrafficMonitor.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"

ExtCtrlDevice::ExtCtrlDevice(ExtCtrlHost& ownerHost, int index, PadCallback padCallback)
    : slotIndex(index)
    , host(ownerHost)
    , onPadMessage(std::move(padCallback))
{
    const juce::String n(slotIndex + 1);
    midiInBox =
        DeviceList::addChoiceBox(*this, "MIDI Inputs", this, midiInLabel, "MIDI IN" + n + ": ");
    DeviceList::showScanRunning(*midiInBox);
    midiOutBox =
        DeviceList::addChoiceBox(*this, "MIDI Output", this, midiOutLabel, "MIDI OUT" + n + ": ");
    DeviceList::showScanRunning(*midiOutBox);

    rotationBox = DeviceList::addChoiceBox(*this, "Rotation", this, rotationLabel, "Rotation: ");
    for (auto* label : { midiInLabel.get(), midiOutLabel.get(), rotationLabel.get() })
        label->setColour(juce::Label::textColourId, juce::Colour(ExtCtrl::captionColour));
    for (int i = 0; i < rotationItems.size(); ++i)
        rotationBox->addItem(rotationItems[i], i + 1);
    rotationBox->setSelectedId(1, juce::sendNotificationAsync);

    DeviceList::selectItemWithText(*rotationBox,
                                   AppSettings::readValue(SettingsKeys::rotation(slotIndex + 1)));
    rotation = rotationBox->getSelectedItemIndex();

    setSize(width, height);
}

ExtCtrlDevice::~ExtCtrlDevice()
{
    closeDevices();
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
}

void ExtCtrlDevice::comboBoxChanged(juce::ComboBox* box)
{
    const auto n = slotIndex + 1;
    const auto text = box->getText();
    if (box == midiInBox.get())
    {
        openMidiInput(text);
        AppSettings::writeValue(SettingsKeys::extCtrlMidiIn(n), text);
    }
    else if (box == midiOutBox.get())
    {
        openMidiOutput(text);
        AppSettings::writeValue(SettingsKeys::extCtrlMidiOut(n), text);
    }
    else if (box == rotationBox.get())
    {
        rotation = rotationBox->getSelectedItemIndex();
        AppSettings::writeValue(SettingsKeys::rotation(n), text);
    }
    else
    {
        return;
    }
    host.sendLayoutInfo();
}

// MIDI input thread of this slot's device.
void ExtCtrlDevice::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    TrafficMonitor::recordMidi(trafficLink(), TrafficDirection::in, message);
    launchpad.readInquiryReply(message);
    onPadMessage(message);
}

void ExtCtrlDevice::refreshMidiInputs()
{
    const auto devices = host.getMidiDevices().getInputDevices();
    const auto selected = DeviceList::fill(
        *midiInBox, devices, AppSettings::readValue(SettingsKeys::extCtrlMidiIn(slotIndex + 1)));
    if (selected >= 0)
        openMidiInput(devices[selected].name);
}

void ExtCtrlDevice::refreshMidiOutputs()
{
    const auto devices = host.getMidiDevices().getOutputDevices();
    const auto selected = DeviceList::fill(
        *midiOutBox, devices, AppSettings::readValue(SettingsKeys::extCtrlMidiOut(slotIndex + 1)));
    if (selected >= 0)
        openMidiOutput(devices[selected].name);
}

void ExtCtrlDevice::openMidiInput(const juce::String& name)
{
    // The old input stops before another one opens, outside any lock a delivery takes.
    midiInput.reset();
    auto& devices = host.getMidiDevices();
    midiInput = devices.openInput(
        MidiDevices::findDeviceByName(devices.getInputDevices(), name).identifier, this);
    inputName = midiInput != nullptr ? name : juce::String();
    if (midiInput == nullptr)
        return;
    midiInput->start();
    if (launchpadSelected && midiOutput != nullptr)
        launchpad.inputOpened(inputName);
}

void ExtCtrlDevice::openMidiOutput(const juce::String& name)
{
    launchpad.closing();
    midiOutput.reset();
    auto& devices = host.getMidiDevices();
    midiOutput = devices.openOutput(
        MidiDevices::findDeviceByName(devices.getOutputDevices(), name).identifier);
    outputName = midiOutput != nullptr ? name : juce::String();
    startLaunchpad();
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
    midiInput.reset();
    launchpad.stop();
    midiOutput.reset();
}

void ExtCtrlDevice::sendToOutput(const juce::MidiMessage& message)
{
    if (midiOutput != nullptr)
    {
        midiOutput->sendMessageNow(message);
        TrafficMonitor::recordMidi(trafficLink(), TrafficDirection::out, message);
    }
}
