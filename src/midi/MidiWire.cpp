#include "midi/MidiWire.h"

namespace MidiWire
{
namespace
{
// The length of a channel message by the high nibble of its status byte, 0x8 to 0xE.
constexpr std::uint8_t channelMessageLengths[] = { 3, 3, 3, 3, 2, 2, 3 };

// The length of a system message by the low nibble of its status byte; F0 is System
// Exclusive (its length is its own) and F4, F5, F7 and the real-time messages are one byte.
constexpr std::uint8_t systemMessageLengths[] = { 0, 2, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
constexpr std::uint8_t systemExclusive = 0xF0;
} // namespace

std::size_t messageLength(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || data[0] < 0x80)
        return 0;

    const auto status = data[0];
    if (status == systemExclusive)
        return size;

    const std::size_t needed = status < 0xF0 ? channelMessageLengths[(status >> 4) - 8]
                                             : systemMessageLengths[status & 0x0F];
    return size < needed ? 0 : needed;
}

std::optional<juce::MidiMessage> toMidiMessage(const std::uint8_t* data, std::size_t size)
{
    const auto length = messageLength(data, size);
    if (length == 0)
        return std::nullopt;
    return juce::MidiMessage(data, (int) length, 0.0);
}

bool isComplete(const juce::MidiMessage& message)
{
    return messageLength(message.getRawData(), (std::size_t) message.getRawDataSize()) != 0;
}
} // namespace MidiWire
