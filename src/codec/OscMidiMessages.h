#pragma once

#include "codec/OscParsedMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** How the OSC link carries MIDI messages: one OSC message per MIDI message, addressed
    "/midi1" to "/midi4" (the port), with one argument: a short message as a MIDI word ('m':
    status, data 1, data 2, then a byte that is 0 on sending and ignored on receipt; no port
    byte) or a System Exclusive message as a blob ('b'). Plain C++ without JUCE. */
namespace OscMidiMessages
{
/** The top-level entries of the link's search tree: their names and method values. "/midi"
    and "/midi1" both address port 0. */
struct AddressEntry
{
    const char* name;
    uint32_t methodValue;
};
inline constexpr AddressEntry addressTable[] = {
    { "midi", 0 }, { "midi1", 0 }, { "midi2", 1 }, { "midi3", 2 }, { "midi4", 3 }
};

/** The longest datagram the link takes: its receive buffer. A longer one is dropped whole. */
inline constexpr std::size_t maxDatagramSize = 2000;

/** The datagram for one outgoing MIDI message of size bytes on port replyPort (the address is
    "/midi" followed by replyPort + 1): a blob of all its bytes when it is longer than one byte
    and starts with 0xF0, otherwise a MIDI word of its first three bytes, missing ones 0. */
std::vector<uint8_t> encode(const uint8_t* midi, std::size_t size, int replyPort);

/** What a received message carries in its first argument. */
struct MidiArgument
{
    bool isMidi = false;           // 'm' or 'b': the message is MIDI and sets the reply port
    const uint8_t* data = nullptr; // its bytes; null when it gives none (an empty blob)
    std::size_t size = 0;
};

/** An 'm' first argument gives its three bytes, copied into wordBuffer; a 'b' one its data in
    place, inside the packet, and an empty blob no bytes at all. A message without arguments,
    or whose first argument is of any other type, is no MIDI. The bytes are unchecked. */
MidiArgument decode(const OscParsedMessage& message, std::array<uint8_t, 3>& wordBuffer);
} // namespace OscMidiMessages
