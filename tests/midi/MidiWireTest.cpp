/*
 * Checks how raw bytes are read as one MIDI message. The status byte decides how many bytes are
 * needed; extra ones are left off, and too few give length 0 and no message. The length, the
 * conversion and the completeness test are held against each other on the same table of inputs,
 * and a loop then covers the channel statuses.
 */
#include "midi/MidiWire.h"

#include "support/RawMidiMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

TEST(MidiWire, AMessageNeedsAStatusByteAndTheBytesItsStatusNeeds)
{
    // length counts the bytes that belong to the message, not those given: C0 05 00 has three
    // bytes but length 2, as a program change carries one data byte.
    const struct
    {
        const char* name;
        Bytes bytes;
        size_t length; // 0: no message
    } cases[] = {
        { "nothing", {}, 0 },
        { "a data byte first", { 0x7F, 0x05, 0x40 }, 0 },
        { "Note On", { 0x90, 0x05, 0x7F }, 3 },
        { "Note On cut short", { 0x93, 0x05 }, 0 },
        { "Note Off, a byte too many", { 0x80, 0x05, 0x00, 0x11 }, 3 },
        { "polyphonic pressure", { 0xA1, 0x05 }, 0 },
        { "Control Change", { 0xBF, 0x10, 0x05 }, 3 },
        { "program change", { 0xC0, 0x05 }, 2 },
        { "program change as an OSC word", { 0xC0, 0x05, 0x00 }, 2 },
        { "channel pressure without its byte", { 0xD2 }, 0 },
        { "pitch bend", { 0xE0, 0x00, 0x40 }, 3 },
        { "pitch bend cut short", { 0xEF, 0x00 }, 0 },
        { "System Exclusive, whole", { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x0F, 0xF7 }, 8 },
        { "a lone F0", { 0xF0 }, 1 },
        { "MTC quarter frame", { 0xF1, 0x10, 0x20 }, 2 },
        { "song position", { 0xF2, 0x10, 0x20 }, 3 },
        { "song position cut short", { 0xF2, 0x10 }, 0 },
        { "song select", { 0xF3 }, 0 },
        { "tune request", { 0xF6, 0x01 }, 1 },
        { "end of exclusive", { 0xF7 }, 1 },
        { "undefined F4", { 0xF4 }, 1 },
        { "clock", { 0xF8 }, 1 },
        { "reset", { 0xFF, 0x00, 0x00 }, 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(MidiWire::messageLength(c.bytes.data(), c.bytes.size()), c.length) << c.name;
        const auto message = MidiWire::toMidiMessage(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(message.has_value(), c.length > 0) << c.name;
        if (message)
        {
            const auto* data = message->getRawData();
            // Just the first length bytes may come back: 80 05 00 11 has to become 80 05 00.
            EXPECT_EQ(Bytes(data, data + message->getRawDataSize()),
                      Bytes(c.bytes.begin(), c.bytes.begin() + (long) c.length))
                << c.name;
        }
        // The empty case is left out here, as it has no byte to build a message from.
        if (!c.bytes.empty())
        {
            EXPECT_EQ(MidiWire::isComplete(rawMidiMessage(c.bytes)), c.length > 0) << c.name;
        }
    }
}

// Every status byte in one loop: the length of channel messages goes by the high nibble.
TEST(MidiWire, EveryChannelMessageHasTheLengthOfItsKind)
{
    const size_t lengths[] = { 3, 3, 3, 3, 2, 2, 3 }; // 8x to Ex
    // Stops before 0xF0, because system messages have no channel and their length depends on the
    // whole status byte.
    for (int status = 0x80; status < 0xF0; ++status)
    {
        // The high nibble less 8 is the index: 0xC5 >> 4 is 12, which gives 4 and so a length of
        // 2.
        const auto expected = lengths[(status >> 4) - 8];
        // Four bytes are more than any channel message needs, so returning the size of the input
        // would fail.
        const Bytes full = { (juce::uint8) status, 0x01, 0x02, 0x03 };
        EXPECT_EQ(MidiWire::messageLength(full.data(), full.size()), expected) << status;
        // One byte less than needed gives no message: two bytes for 0x90, the status alone for
        // 0xC0.
        EXPECT_EQ(MidiWire::messageLength(full.data(), expected - 1), 0u) << status;
    }
}
} // namespace
