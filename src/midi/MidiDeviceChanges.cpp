/*
 * Compares freshly read device lists with those of the previous call and sends at most one event
 * per call, covering inputs and outputs together. The remembered lists are the only state between
 * calls, so each comparison must finish before they are replaced.
 */
#include "midi/MidiDeviceChanges.h"

namespace
{
bool isListed(const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    for (const auto& device : devices)
        if (device.identifier == identifier)
            return true;
    return false;
}

// The identifiers of before that went away (and may be back) or are no longer listed.
void addVanished(juce::StringArray& vanished, const juce::Array<juce::MidiDeviceInfo>& before,
                 const juce::Array<juce::MidiDeviceInfo>& now, const juce::StringArray& wentAway)
{
    for (const auto& device : before)
        if (wentAway.contains(device.identifier) || !isListed(now, device.identifier))
            vanished.addIfNotAlreadyThere(device.identifier);
}
} // namespace

void MidiDeviceChanges::update(const juce::Array<juce::MidiDeviceInfo>& inputs,
                               const juce::Array<juce::MidiDeviceInfo>& outputs,
                               const juce::StringArray& wentAway)
{
    juce::StringArray vanished;
    addVanished(vanished, lastInputs, inputs, wentAway);
    addVanished(vanished, lastOutputs, outputs, wentAway);
    // A device unplugged and plugged in again between two calls can leave both lists equal; its
    // identifier in vanished still makes this true.
    const auto changed = !vanished.isEmpty() || inputs != lastInputs || outputs != lastOutputs;
    // Stored before the listeners run, so an update made from inside a listener compares with the
    // new lists.
    lastInputs = inputs;
    lastOutputs = outputs;
    if (changed)
        listeners.call([&](MidiDevices::Listener& l) { l.midiDevicesChanged(vanished); });
}
