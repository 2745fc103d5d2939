#include "extctrl/ExtCtrlDevice.h"

#include "extctrl/ExtCtrl.h"
#include "widgets/DeviceList.h"
#include "traffic/TrafficMonitor.h"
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
    lamp = std::make_unique<LinkLamp>("Slot " + n);
    lamp->setDetail([this] { return getModelName(); });
    addAndMakeVisible(*lamp);
    for (auto* label : { midiInLabel.get(), midiOutLabel.get(), rotationLabel.get() })
        label->setColour(juce::Label::textColourId, juce::Colour(ExtCtrl::captionColour));
    for (int i = 0; i < rotationItems.size(); ++i)
        rotationBox->addItem(rotationItems[i], i + 1);
    rotationBox->setSelectedId(1, juce::sendNotificationAsync);

    DeviceList::selectItemWithText(*rotationBox,
                                   AppSettings::readValue(SettingsKeys::rotation(slotIndex + 1)));
    rotation = rotationBox->getSelectedItemIndex();

    host.getMidiDevices().addListener(this);
    setSize(width, height);
}

ExtCtrlDevice::~ExtCtrlDevice()
{
    host.getMidiDevices().removeListener(this);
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
    // In the free space between the output list and the rotation's caption.
    lamp->setTopLeftPosition(midiOutBox->getRight() + 8, (height - LinkLamp::size) / 2);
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
    listMidiInputs(AppSettings::readValue(SettingsKeys::extCtrlMidiIn(slotIndex + 1)));
}

void ExtCtrlDevice::refreshMidiOutputs()
{
    listMidiOutputs(AppSettings::readValue(SettingsKeys::extCtrlMidiOut(slotIndex + 1)));
}

void ExtCtrlDevice::midiDevicesChanged(const juce::StringArray& vanished)
{
    // A port on a device that went away stays silent even once the device is back. Nothing
    // more goes to a vanished output: the session stops without its goodbye.
    if (vanished.contains(midiInputIdentifier))
    {
        midiInput.reset();
        midiInputIdentifier = inputName = {};
    }
    if (vanished.contains(midiOutputIdentifier))
    {
        launchpad.stop();
        midiOutput.reset();
        midiOutputIdentifier = outputName = {};
    }

    if (inputsListed)
        listMidiInputs(midiInBox->getText());
    if (outputsListed)
        listMidiOutputs(midiOutBox->getText());
    showLinks(); // also where neither list has been filled yet
}

void ExtCtrlDevice::listMidiInputs(const juce::String& remembered)
{
    inputsListed = true;
    listDevices(*midiInBox, host.getMidiDevices().getInputDevices(), remembered,
                midiInputIdentifier, &ExtCtrlDevice::openMidiInput);
}

void ExtCtrlDevice::listMidiOutputs(const juce::String& remembered)
{
    outputsListed = true;
    listDevices(*midiOutBox, host.getMidiDevices().getOutputDevices(), remembered,
                midiOutputIdentifier, &ExtCtrlDevice::openMidiOutput);
}

void ExtCtrlDevice::listDevices(juce::ComboBox& box,
                                const juce::Array<juce::MidiDeviceInfo>& listed,
                                const juce::String& remembered, const juce::String& openIdentifier,
                                void (ExtCtrlDevice::*open)(const juce::String& name))
{
    const auto selected =
        DeviceList::fill(box, listed, remembered, host.getMidiDevices().getUnavailableReason());
    if ((selected >= 0 ? listed[selected].identifier : juce::String()) == openIdentifier)
        showLinks();
    else
        (this->*open)(selected >= 0 ? listed[selected].name : juce::String());
}

void ExtCtrlDevice::openMidiInput(const juce::String& name)
{
    // The old input stops before another one opens, outside any lock a delivery takes.
    midiInput.reset();
    auto& devices = host.getMidiDevices();
    const auto identifier =
        MidiDevices::findDeviceByName(devices.getInputDevices(), name).identifier;
    midiInput = devices.openInput(identifier, this);
    midiInputIdentifier = midiInput != nullptr ? identifier : juce::String();
    inputName = midiInput != nullptr ? name : juce::String();
    showLinks();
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
    const auto identifier =
        MidiDevices::findDeviceByName(devices.getOutputDevices(), name).identifier;
    midiOutput = devices.openOutput(identifier);
    midiOutputIdentifier = midiOutput != nullptr ? identifier : juce::String();
    outputName = midiOutput != nullptr ? name : juce::String();
    showLinks();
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
    midiInputIdentifier = {};
    midiOutputIdentifier = {};
}

void ExtCtrlDevice::showLinks()
{
    juce::StringArray ports;
    auto anyOpen = false, anyMissing = false;
    const juce::String n(slotIndex + 1);
    for (auto [caption, box, open] :
         { std::tuple{ "MIDI IN" + n, midiInBox.get(), midiInput != nullptr },
           std::tuple{ "MIDI OUT" + n, midiOutBox.get(), midiOutput != nullptr } })
    {
        const auto chosen = box->getText();
        if (!DeviceList::isDeviceChoice(chosen))
            continue;
        ports.add(caption + " " + chosen + (open ? "" : " (missing)"));
        anyOpen = anyOpen || open;
        anyMissing = anyMissing || !open;
    }
    using State = LinkLamp::State;
    lamp->show(anyMissing ? State::missing
               : anyOpen  ? State::connected
                          : State::off,
               ports.joinIntoString(", "));
}

void ExtCtrlDevice::sendToOutput(const juce::MidiMessage& message)
{
    if (midiOutput != nullptr)
    {
        midiOutput->sendMessageNow(message);
        TrafficMonitor::recordMidi(trafficLink(), TrafficDirection::out, message);
    }
}
