/*
 * Pins down how MIDI bytes become OSC datagrams and how they come back. Encoding is compared with
 * datagrams spelled out byte by byte. For decoding, a listener is entered into a search table
 * built from OscMidiMessages::addressTable, and OscCodec::parsePacket calls it once for each
 * address that matches. The listener records the result of each call, and the tests compare those
 * records after parsing. The last test sends encoder output through the same decoder.
 */
#include "codec/OscMidiMessages.h"
#include "codec/OscCodec.h"
#include "codec/OscListener.h"

#include "support/OscBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using OscBytes::Bytes;

using OscBytes::concat;
using OscBytes::text;

// Its 14 bytes are not a multiple of four, so as a blob it needs padding: 8 address + 4 tags + 4
// size + 14 data + 2 padding = 32 bytes.
const Bytes layoutInformation = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                                  0x10, 0x10, 0x02, 0x01, 0x01, 0x01, 0xF7 };

TEST(OscMidiMessages, OutgoingDatagramsAreByteExact)
{
    const struct
    {
        const char* name;
        Bytes midi;
        // Counts from zero while the address counts from one, so 2 gives /midi3.
        int replyPort;
        // The strings are built with an explicit length because their padding is zero bytes:
        // without it std::string would stop at the first one.
        Bytes datagram;
    } cases[] = {
        { "Note On, port 0",
          { 0x90, 0x3C, 0x7F },
          0,
          concat({ text(std::string("/midi1\0\0", 8)), // address, 2 zero bytes of padding
                   text(std::string(",m\0\0", 4)),     // type tags, 2 zero bytes
                   { 0x90, 0x3C, 0x7F, 0x00 } }) },    // the MIDI word, byte 3 zero
        { "two-byte message: missing bytes are 0",
          { 0xC0, 0x05 },
          0,
          concat({ text(std::string("/midi1\0\0", 8)),
                   text(std::string(",m\0\0", 4)),
                   { 0xC0, 0x05, 0x00, 0x00 } }) },
        { "reply port 2 is /midi3",
          { 0x93, 0x05, 0x00 },
          2,
          concat({ text(std::string("/midi3\0\0", 8)),
                   text(std::string(",m\0\0", 4)),
                   { 0x93, 0x05, 0x00, 0x00 } }) },
        { "reply port 15 is /midi16",
          { 0x90, 0x01, 0x7F },
          15,
          concat({ text(std::string("/midi16\0", 8)),
                   text(std::string(",m\0\0", 4)),
                   { 0x90, 0x01, 0x7F, 0x00 } }) },
        { "System Exclusive of 14 bytes: a blob, 32 bytes in all", layoutInformation, 0,
          concat({ text(std::string("/midi1\0\0", 8)),
                   text(std::string(",b\0\0", 4)),
                   { 0, 0, 0, 14 }, // size word: the data bytes without padding
                   layoutInformation,
                   { 0, 0 } }) }, // padding to a multiple of four
        { "a lone 0xF0 is no System Exclusive",
          { 0xF0 },
          0,
          concat({ text(std::string("/midi1\0\0", 8)),
                   text(std::string(",m\0\0", 4)),
                   { 0xF0, 0x00, 0x00, 0x00 } }) },
    };

    for (const auto& c : cases)
        EXPECT_EQ(OscMidiMessages::encode(c.midi.data(), c.midi.size(), c.replyPort), c.datagram)
            << c.name;
}

// Only F0 starts System Exclusive: every other system message goes as a MIDI word.
TEST(OscMidiMessages, ShortSystemMessagesGoAsMidiWords)
{
    const Bytes cases[] = { { 0xF1, 0x10 }, { 0xF2, 0x10, 0x20 },
                            { 0xF3, 0x05 }, { 0xF6 },
                            { 0xF7 },       { 0xF8 },
                            { 0xFA },       { 0xFE },
                            { 0xFF } };
    for (const auto& midi : cases)
    {
        // The expected word is the message filled up with zeros, so F6 becomes F6 00 00 00. No
        // case is longer than three bytes, so resize never cuts one off.
        Bytes word = midi;
        word.resize(4, 0);
        EXPECT_EQ(OscMidiMessages::encode(midi.data(), midi.size(), 0),
                  concat({ text(std::string("/midi1\0\0,m\0\0", 12)), word }))
            << "status " << (int) midi[0];
    }
}

/** Decodes every message of a packet through the link's address table. */
class Decoder final : public OscListener
{
public:
    void oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue) override
    {
        // Storage that decode may fill. The bytes are copied into a vector below, so the record
        // does not depend on this array or on the packet after the call returns.
        std::array<uint8_t, 3> word;
        const auto midi = OscMidiMessages::decode(message, word);
        // An empty range would be a message with no bytes, not "no message": 'E' marks it.
        decoded.push_back(midi.data != nullptr ? midi.size > 0
                                                     ? Bytes(midi.data, midi.data + midi.size)
                                                     : Bytes{ 'E' }
                                               : Bytes{});
        // Kept apart from the bytes because an empty blob and a first argument of type 'i' both
        // record an empty vector; only this flag, true for the blob and false for the 'i', tells
        // them apart.
        isMidi.push_back(midi.isMidi);
        methodValues.push_back(methodValue);
    }

    // Parses one packet synchronously and returns the codec's status; the results are added to the
    // vectors below.
    int parse(const Bytes& packet)
    {
        std::vector<OscSearchNode> table;
        for (const auto& entry : OscMidiMessages::addressTable)
            table.push_back({ entry.name, nullptr, this, entry.methodValue });
        // An empty entry ends the table: parsePacket gets only a pointer to it, with no count.
        table.push_back({});
        return OscCodec::parsePacket(packet.data(), (uint32_t) packet.size(), table.data());
    }

    // These three vectors grow together, one element per call, so the same index in each belongs
    // to the same call.
    std::vector<Bytes> decoded;
    std::vector<bool> isMidi;
    std::vector<uint32_t> methodValues;
};

TEST(OscMidiMessages, IncomingMessagesGiveTheirMidiBytes)
{
    const struct
    {
        const char* name;
        Bytes datagram;
        bool isMidi; // for every call
        // One inner vector per expected call; an empty one means that decode returned a null
        // pointer.
        std::vector<Bytes> decoded;
        // The table's value for each address called, in call order: /midi and /midi1 both give 0,
        // /midi4 gives 3.
        std::vector<uint32_t> methodValues;
    } cases[] = {
        { "'m' on /midi3: three bytes, byte 3 ignored",
          concat({ text(std::string("/midi3\0\0,m\0\0", 12)), { 0x90, 0x05, 0x7F, 0x55 } }),
          true,
          { { 0x90, 0x05, 0x7F } },
          { 2 } },
        { "'b' on /midi: all its data",
          concat({ text(std::string("/midi\0\0\0,b\0\0", 12)),
                   { 0, 0, 0, 9, 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7, 0, 0, 0 } }),
          true,
          { { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 } },
          { 0 } },
        { "empty blob: MIDI that gives no message (not an empty one)",
          concat({ text(std::string("/midi2\0\0,b\0\0", 12)), { 0, 0, 0, 0 } }),
          true,
          { {} },
          { 1 } },
        { "first argument 'i': nothing, even with an 'm' after it",
          concat({ text(std::string("/midi1\0\0,im\0", 12)), { 0, 0, 0, 1, 0x90, 1, 2, 0 } }),
          false,
          { {} },
          { 0 } },
        { "no arguments: nothing",
          text(std::string("/midi4\0\0,\0\0\0", 12)),
          false,
          { {} },
          { 3 } },
        { "'/midi?' reaches midi1 to midi4",
          concat({ text(std::string("/midi?\0\0,m\0\0", 12)), { 0x80, 0x01, 0x00, 0x00 } }),
          true,
          { { 0x80, 1, 0 }, { 0x80, 1, 0 }, { 0x80, 1, 0 }, { 0x80, 1, 0 } },
          { 0, 1, 2, 3 } },
    };

    for (const auto& c : cases)
    {
        // A new decoder for each case, since the records of an earlier packet would otherwise stay
        // in the vectors.
        Decoder decoder;
        // The status is about the packet, not its content: a message without MIDI still parses as
        // ok.
        EXPECT_EQ(decoder.parse(c.datagram), OscCodec::statusOk) << c.name;
        EXPECT_EQ(decoder.decoded, c.decoded) << c.name;
        // Repeats the single expected flag once per call, four times for '/midi?'.
        EXPECT_EQ(decoder.isMidi, std::vector<bool>(c.decoded.size(), c.isMidi)) << c.name;
        EXPECT_EQ(decoder.methodValues, c.methodValues) << c.name;
    }
}

TEST(OscMidiMessages, EncodedMessagesDecodeToTheirBytes)
{
    // Covers both encodings: the three-byte messages travel as 'm', the System Exclusive as 'b'.
    const std::vector<Bytes> messages = { { 0x9F, 0x60, 0x7F },
                                          layoutInformation,
                                          { 0xB2, 0x10, 0x05 } };
    // Ports 0 to 3 are /midi1 to /midi4, the addresses that the pattern case above reaches.
    for (int port = 0; port < 4; ++port)
        for (const auto& midi : messages)
        {
            Decoder decoder;
            EXPECT_EQ(decoder.parse(OscMidiMessages::encode(midi.data(), midi.size(), port)),
                      OscCodec::statusOk);
            EXPECT_EQ(decoder.decoded, std::vector<Bytes>{ midi }) << "port " << port;
            // The port given to encode must come back as the method value, so the two numberings
            // have to agree.
            EXPECT_EQ(decoder.methodValues, std::vector<uint32_t>{ (uint32_t) port });
        }
}
} // namespace
