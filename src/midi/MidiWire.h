#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <optional>

/** The check that every MIDI message from outside passes before anything acts on it: bytes
    from the OSC link, a MIDI input and a Launchpad. A message starts with a status byte and
    holds at least the bytes its status needs: three for Notes, Control Changes, polyphonic
    pressure and pitch bends, two for program changes, channel pressure, MTC quarter frames
    and song selects, three for song positions, one for the other system messages; a System
    Exclusive message (F0) is taken whole, whatever its length. Plain functions, any thread. */
namespace MidiWire
{
/** The length of the message at the start of [data, data + size): the status's length, or
    size for System Exclusive; 0 when the bytes are no message (empty, no status byte, or
    shorter than the status needs). Bytes after a message of fixed length are not part of it. */
std::size_t messageLength(const std::uint8_t* data, std::size_t size);

/** The message of those bytes, time stamp 0, or nothing when they are no message. Only a
    checked message is ever made, so JUCE's own checks never fail on outside bytes. */
std::optional<juce::MidiMessage> toMidiMessage(const std::uint8_t* data, std::size_t size);

/** Whether a message that JUCE made holds a whole message by the rule above. */
bool isComplete(const juce::MidiMessage& message);
} // namespace MidiWire
