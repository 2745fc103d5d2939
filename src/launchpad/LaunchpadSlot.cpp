/*
 * Connects one Launchpad's MIDI ports, its session and the matrix engine. The two port owners open
 * and close the JUCE devices, and tell the session as they do so. Incoming messages run on the
 * input's thread through the session to the engine as pad events; what the session sends comes
 * back through sendToOutput to the open output. The session starts only with the controller type
 * selected and an output open, so whichever comes second starts it. A change of either port
 * rebuilds the status from both.
 */
#include "launchpad/LaunchpadSlot.h"

#include "midi/MidiWire.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"

LaunchpadSlot::LaunchpadSlot(int index, MidiDevices& devices, MatrixEngine& matrixEngine,
                             TrafficRecorder& recorder)
    : slotIndex(index)
    , midiDevices(devices)
    , engine(matrixEngine)
    , traffic(recorder)
    , input(devices, ChosenPort::Direction::input, inputOwner,
            SettingsKeys::extCtrlMidiIn(index + 1))
    , output(devices, ChosenPort::Direction::output, outputOwner,
             SettingsKeys::extCtrlMidiOut(index + 1))
{
    const auto key = SettingsKeys::rotation(slotIndex + 1);
    // indexOf gives -1 for a text not in the list and jmax lifts it to 0, so the index used on the
    // next line is valid.
    rotation = juce::jmax(0, rotationItems.indexOf(AppSettings::readValue(key)));
    AppSettings::writeValue(key, rotationItems[rotation]);
    input.addListener(&portWatch);
    output.addListener(&portWatch);
}

LaunchpadSlot::~LaunchpadSlot()
{
    // Members are destroyed in reverse order, the session first, so the ports must close here,
    // while everything their owners and the input's thread use still exists.
    closeDevices();
    input.removeListener(&portWatch);
    output.removeListener(&portWatch);
}

void LaunchpadSlot::devicesChanged(const juce::StringArray& vanished)
{
    input.dropVanished(vanished);
    output.dropVanished(vanished);
    input.refill();
    output.refill();
}

void LaunchpadSlot::setRotation(int index)
{
    // The index is taken unclamped, so callers must pass 0-3. It is set before the listeners and
    // the engine are told, so that both find the new rotation.
    rotation = index;
    AppSettings::writeValue(SettingsKeys::rotation(slotIndex + 1), rotationItems[index]);
    listeners.call([](Listener& l) { l.slotChanged(); });
    engine.sendLayoutInfo();
}

void LaunchpadSlot::setLaunchpadSelected(bool selected)
{
    if (selected == launchpadSelected.load())
        return;
    // Set before the branch because startLaunchpad tests it; on deselection it also stops new pad
    // events before the session closes.
    launchpadSelected = selected;
    if (selected)
        startLaunchpad();
    else
        launchpad.closing();
}

void LaunchpadSlot::closeDevices()
{
    // The input first: its thread reaches the session until it is closed.
    input.close();
    output.close();
}

void LaunchpadSlot::addListener(Listener* listener)
{
    listeners.add(listener);
}

void LaunchpadSlot::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

// MIDI input thread of this slot's device; the controller type, the rotation and the family
// are read through their atomic copies.
void LaunchpadSlot::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // Recording and the inquiry reply come before the test below, so they happen whatever the
    // controller type.
    traffic.recordMidi(getTrafficLink(), TrafficDirection::in, message);
    launchpad.readInquiryReply(message);
    if (!launchpadSelected.load() || !MidiWire::isComplete(message))
        return;
    if (const auto event = launchpad.padEvent(message.getRawData(), message.getRawDataSize()))
        engine.padEvent(slotIndex, event->channel, event->key, event->velocity);
}

void LaunchpadSlot::sendToOutput(const juce::MidiMessage& message)
{
    if (midiOutput != nullptr)
    {
        midiOutput->sendMessageNow(message);
        traffic.recordMidi(getTrafficLink(), TrafficDirection::out, message);
    }
}

void LaunchpadSlot::startLaunchpad()
{
    if (launchpadSelected.load() && midiOutput != nullptr)
        launchpad.outputOpened(outputName, inputName);
}

void LaunchpadSlot::showStatus()
{
    juce::StringArray ports;
    auto anyOpen = false, anyMissing = false;
    const juce::String n(slotIndex + 1);
    for (auto [caption, port] :
         { std::pair{ "MIDI IN" + n, &input }, std::pair{ "MIDI OUT" + n, &output } })
    {
        const auto& chosen = port->getChoice();
        // A port without a chosen device counts neither as open nor as missing.
        if (!ChosenPort::isDeviceChoice(chosen))
            continue;
        const auto open = port->isOpen();
        ports.add(caption + " " + chosen + (open ? "" : " (missing)"));
        anyOpen = anyOpen || open;
        anyMissing = anyMissing || !open;
    }
    using State = LinkStatus::State;
    // Missing outranks connected: an open input beside a missing output gives missing. With no
    // device chosen both flags stay false, which gives off.
    status = status.with(anyMissing ? State::missing
                         : anyOpen  ? State::connected
                                    : State::off,
                         ports.joinIntoString(", "));
    listeners.call([](Listener& l) { l.slotChanged(); });
}

bool LaunchpadSlot::InputOwner::openPort(const juce::MidiDeviceInfo& device)
{
    // The old input stops before another one opens, outside any lock a delivery takes.
    slot.midiInput.reset();
    slot.midiInput = slot.midiDevices.openInput(device.identifier, &slot);
    slot.inputName = slot.midiInput != nullptr ? device.name : juce::String();
    if (slot.midiInput == nullptr)
        return false;
    slot.midiInput->start();
    // Without an output there is no session to tell yet; startLaunchpad passes inputName on when
    // one opens, so the ports may open in either order.
    if (slot.launchpadSelected.load() && slot.midiOutput != nullptr)
        slot.launchpad.inputOpened(slot.inputName);
    return true;
}

void LaunchpadSlot::InputOwner::closePort(const juce::String&, bool)
{
    slot.midiInput.reset();
    slot.inputName.clear();
}

bool LaunchpadSlot::OutputOwner::openPort(const juce::MidiDeviceInfo& device)
{
    // The old session ends while midiOutput still holds its port, since sendToOutput drops
    // messages once that is null.
    slot.launchpad.closing();
    slot.midiOutput.reset();
    slot.midiOutput = slot.midiDevices.openOutput(device.identifier);
    slot.outputName = slot.midiOutput != nullptr ? device.name : juce::String();
    // Does nothing if the open failed, as startLaunchpad checks midiOutput itself.
    slot.startLaunchpad();
    return slot.midiOutput != nullptr;
}

void LaunchpadSlot::OutputOwner::closePort(const juce::String&, bool farewell)
{
    // Either call must come before the reset: a farewell still needs the port to send on.
    if (farewell)
        slot.launchpad.closing();
    else
        slot.launchpad.stop();
    slot.midiOutput.reset();
    slot.outputName.clear();
}
