/*
 * Translates between raw MIDI bytes and the link's datagrams: encode joins address, type tag and
 * argument, each already padded to four bytes, and decode reads the first argument of a message
 * whose bounds parseMessage has checked.
 */
#include "codec/OscMidiMessages.h"

#include "codec/OscCodec.h"

#include <string>

namespace OscMidiMessages
{
namespace
{
void append(std::vector<uint8_t>& packet, const std::vector<uint8_t>& field)
{
    packet.insert(packet.end(), field.begin(), field.end());
}
} // namespace

std::vector<uint8_t> encode(const uint8_t* midi, std::size_t size, int replyPort)
{
    const bool sysex = size > 1 && midi[0] == 0xF0;
    std::vector<uint8_t> packet;
    // Address 8, tags 4 and the word or blob size 4 make 16; a blob adds its data and at most 3
    // bytes of padding.
    packet.reserve(16 + (sysex ? size + 3 : 0));
    append(packet, OscCodec::putString("/midi" + std::to_string(replyPort + 1)));
    append(packet, OscCodec::putString(sysex ? ",b" : ",m"));
    if (sysex)
    {
        append(packet, OscCodec::putBlob((uint32_t) size, midi));
    }
    else
    {
        // The two bytes 0xC0 0x05 give the word 0xC0050000.
        const auto byte = [&](std::size_t i) { return i < size ? (uint32_t) midi[i] : 0u; };
        append(packet, OscCodec::putWord((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8)));
    }
    return packet;
}

MidiArgument decode(const OscParsedMessage& message, std::array<uint8_t, 3>& wordBuffer)
{
    if (message.numArgs == 0)
        return {};

    const auto* argument = message.argData[0];
    switch (message.argTypes[0])
    {
        case 'm':
        {
            const auto word = OscCodec::readWord(argument);
            wordBuffer = { (uint8_t) (word >> 24), (uint8_t) (word >> 16), (uint8_t) (word >> 8) };
            // The result points into the caller's wordBuffer, which must outlive it; a blob's
            // result depends on the packet instead.
            return { true, wordBuffer.data(), wordBuffer.size() };
        }
        case 'b':
        {
            const auto size = OscCodec::readWord(argument);
            if (size == 0)
                return { true, nullptr, 0 };
            return { true, argument + 4, size };
        }
        default:
            return {};
    }
}
} // namespace OscMidiMessages
