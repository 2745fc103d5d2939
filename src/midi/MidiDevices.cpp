/*
 * Looks a device up by linear search, so list order decides between devices of equal name.
 */
#include "midi/MidiDevices.h"

juce::MidiDeviceInfo MidiDevices::findDeviceByName(const juce::Array<juce::MidiDeviceInfo>& devices,
                                                   const juce::String& name)
{
    for (const auto& device : devices)
        if (device.name == name)
            return device;
    return {};
}
