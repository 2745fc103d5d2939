#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>
#include <vector>

/** A MidiMessage that holds exactly these bytes (at least one), whatever they are, as a device
    layer may hand on what arrived. JUCE's constructors check short messages (a failed check is
    an assertion in a Debug build), so the bytes go into a valid message of the same size. */
inline juce::MidiMessage rawMidiMessage(const std::vector<juce::uint8>& bytes)
{
    juce::MidiMessage message;
    switch (bytes.size())
    {
        case 1:
            message = juce::MidiMessage(0xF8, 0.0);
            break;
        case 2:
            message = juce::MidiMessage(0xC0, 0x00, 0.0);
            break;
        case 3:
            message = juce::MidiMessage(0x90, 0x00, 0x00, 0.0);
            break;
        default:
            return juce::MidiMessage(bytes.data(), (int) bytes.size(), 0.0);
    }
    std::memcpy(const_cast<juce::uint8*>(message.getRawData()), bytes.data(), bytes.size());
    return message;
}
