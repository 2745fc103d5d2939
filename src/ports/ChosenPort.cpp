/*
 * Keeps at most one device open for a port, found by its chosen name. list, choose and refill all
 * go through openChoice, which compares the device found with openIdentifier and turns to the
 * owner only where the two differ. changed then brings the status in line and calls the listeners,
 * even when nothing is different.
 */
#include "ports/ChosenPort.h"

#include "settings/AppSettings.h"

bool ChosenPort::isDeviceChoice(const juce::String& text)
{
    return text.isNotEmpty() && text != noneItem;
}

ChosenPort::ChosenPort(MidiDevices& midi, Direction portDirection, Owner& portOwner,
                       const juce::String& key)
    : midiDevices(midi)
    , direction(portDirection)
    , owner(portOwner)
    , settingsKey(key)
{
}

bool ChosenPort::list()
{
    choice = AppSettings::readValue(settingsKey);
    listed = true;
    return fill();
}

void ChosenPort::choose(const juce::String& name)
{
    choice = name;
    // devices keeps the last listing, so getChosenIndex can be -1 for a device that only this
    // fresh reading found.
    openChoice(readDevices());
    AppSettings::writeValue(settingsKey, name);
    changed();
    owner.portChosen();
}

void ChosenPort::dropVanished(const juce::StringArray& vanished)
{
    // A port opened on a device that went away stays silent even once the device is back: it
    // is closed, and opened again by the refill where the device is listed.
    if (isOpen() && vanished.contains(openIdentifier))
    {
        // With openIdentifier left in place, refill would take a returned device for the open one
        // and skip it, or close a missing one with a farewell.
        closeOpen(false);
        changed();
    }
}

bool ChosenPort::refill()
{
    return listed && fill();
}

void ChosenPort::close()
{
    closeOpen(false);
}

int ChosenPort::getChosenIndex() const
{
    if (!isDeviceChoice(choice))
        return -1;
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i].name == choice)
            return i;
    return -1;
}

void ChosenPort::addListener(Listener* listener)
{
    listeners.add(listener);
}

void ChosenPort::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

juce::Array<juce::MidiDeviceInfo> ChosenPort::readDevices() const
{
    return direction == Direction::input ? midiDevices.getInputDevices()
                                         : midiDevices.getOutputDevices();
}

bool ChosenPort::fill()
{
    devices = readDevices();
    unavailableReason = midiDevices.getUnavailableReason();
    const auto opened = openChoice(devices);
    changed();
    return opened;
}

bool ChosenPort::openChoice(const juce::Array<juce::MidiDeviceInfo>& candidates)
{
    const auto device = isDeviceChoice(choice) ? MidiDevices::findDeviceByName(candidates, choice)
                                               : juce::MidiDeviceInfo();
    // Two empty identifiers match too: with nothing open and no device found, the owner is not
    // called.
    if (device.identifier == openIdentifier)
        return false;
    if (device.identifier.isEmpty())
    {
        closeOpen(true);
        return false;
    }
    const auto opened = owner.openPort(device);
    // Emptied when opening fails, so the next refill tries again.
    openIdentifier = opened ? device.identifier : juce::String();
    return opened;
}

void ChosenPort::closeOpen(bool farewell)
{
    if (!isOpen())
        return;
    // Cleared before the owner is called, so isOpen is already false inside closePort.
    const auto identifier = std::exchange(openIdentifier, {});
    owner.closePort(identifier, farewell);
}

void ChosenPort::changed()
{
    using State = LinkStatus::State;
    const auto named = isDeviceChoice(choice);
    status = status.with(isOpen() ? State::connected
                         : named  ? State::missing
                                  : State::off,
                         named ? choice : juce::String());
    listeners.call([](Listener& l) { l.chosenPortChanged(); });
}
