/*
 * Exercises OscCodec in both directions: the put functions must produce exact bytes, and
 * parsePacket must split such bytes into messages and hand them to listeners found in an address
 * table. The fixture owns a RecordingListener that its table entries point to; a parse matches the
 * address against the entries and calls the listener, and the test then compares the recorded
 * calls and the returned status. Calls pile up in the listener, so tests that parse several
 * packets clear it in between. Argument data is recorded as pointers into the packet, which
 * therefore has to outlive the checks that read it.
 */
#include "codec/OscCodec.h"
#include "codec/OscListener.h"

#include "support/OscBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
using OscBytes::Bytes;
using OscBytes::concat;
using OscBytes::text;

/** A bundle header with the given time tag, then each element with its size word. */
Bytes bundle(uint32_t seconds, uint32_t fraction, std::initializer_list<Bytes> elements)
{
    // The length is given because a string made from the literal alone would end before its zero
    // byte, and the tag has to be eight bytes.
    Bytes all = concat({ text(std::string("#bundle\0", 8)), OscCodec::putWord(seconds),
                         OscCodec::putWord(fraction) });
    // Elements go in as they are, without padding, so a test can build one whose length is no
    // multiple of four; an empty one becomes just a size word of 0.
    for (const auto& element : elements)
        all = concat({ all, OscCodec::putWord(uint32_t(element.size())), element });
    return all;
}

/** What a listener saw in one call; argument data as offsets into the packet. */
struct Call
{
    std::string path; // the recorded path parts joined by '/'
    uint32_t methodValue;
    std::string argTypes;
    std::vector<const uint8_t*> argData;
    uint32_t timeTagSeconds, timeTagFraction;
};

// Each callback appends one Call, so the order of dispatch and the number of matches can be
// checked afterwards. Path and type tags are copied into strings; argument data stays where the
// packet has it.
class RecordingListener final : public OscListener
{
public:
    void oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue) override
    {
        Call call{ {}, methodValue, {}, {}, message.timeTagSeconds, message.timeTagFraction };
        // The parts are the names of the matched table entries, not the text of the address:
        // /midi? is recorded as midi1, midi2 and so on.
        for (int i = 0; i < message.numPathParts; ++i)
            call.path += (i == 0 ? "" : "/") + std::string(message.pathParts[i]);
        // Only numArgs tags are taken, because the list can end before the packet's tag string
        // does: ,ix gives one argument, i.
        call.argTypes.assign(message.argTypes, message.numArgs);
        call.argData.assign(message.argData, message.argData + message.numArgs);
        calls.push_back(call);
    }

    std::vector<std::string> paths() const
    {
        std::vector<std::string> result;
        for (const auto& call : calls)
            result.push_back(call.path);
        return result;
    }

    std::vector<Call> calls;
};

/** The link's address table: "/midi" and "/midi1" to "/midi4". */
class OscCodecTest : public ::testing::Test
{
protected:
    int parse(const Bytes& packet)
    {
        return OscCodec::parsePacket(packet.data(), uint32_t(packet.size()), midiTable);
    }

    // googletest builds a new fixture for each test, so calls starts out empty.
    RecordingListener listener;
    // Columns are name, subtree, listener and method value, and the entry with a null name ends
    // the table. midi and midi1 share the value 0, so the tests tell them apart by the recorded
    // path.
    const OscSearchNode midiTable[6] = {
        { "midi", nullptr, &listener, 0 },  { "midi1", nullptr, &listener, 0 },
        { "midi2", nullptr, &listener, 1 }, { "midi3", nullptr, &listener, 2 },
        { "midi4", nullptr, &listener, 3 }, { nullptr, nullptr, nullptr, 0 },
    };
};

const Bytes noteOnDatagram = {
    '/',  'm',  'i',  'd',  'i', '1', 0, 0, // address, 2 bytes of padding
    ',',  'm',  0,    0,                    // type tags, 2 bytes of padding
    0x90, 0x3C, 0x7F, 0x00,                 // MIDI word: status, key, velocity, unused
};

TEST_F(OscCodecTest, NoteOnDatagramIsByteExactAndReachesMidi1)
{
    EXPECT_EQ(concat({ OscCodec::putString("/midi1"), OscCodec::putString(",m"),
                       OscCodec::putWord(0x903C7F00) }),
              noteOnDatagram);

    EXPECT_EQ(parse(noteOnDatagram), OscCodec::statusOk);
    ASSERT_EQ(listener.calls.size(), 1u);
    const auto& call = listener.calls[0];
    EXPECT_EQ(call.path, "midi1");
    EXPECT_EQ(call.methodValue, 0u);
    EXPECT_EQ(call.argTypes, "m");
    // The address takes 8 bytes and the tags 4, hence offset 12. Comparing the pointer itself
    // shows that argument data is handed over in place and not copied.
    EXPECT_EQ(call.argData[0], noteOnDatagram.data() + 12);
    EXPECT_EQ(OscCodec::readWord(call.argData[0]), 0x903C7F00u);
    EXPECT_EQ(call.timeTagSeconds, 0u) << "a message alone has the time tag 'immediately'";
    EXPECT_EQ(call.timeTagFraction, 1u);
}

TEST_F(OscCodecTest, WordsAreMostSignificantByteFirst)
{
    EXPECT_EQ(OscCodec::putWord(0xC0050000), (Bytes{ 0xC0, 0x05, 0x00, 0x00 }));

    // The 0xAA after the four bytes is a guard: it must survive, and the returned pointer is where
    // the next write would go.
    uint8_t buffer[5] = { 0, 0, 0, 0, 0xAA };
    EXPECT_EQ(OscCodec::writeWord(buffer, 0x01020304), buffer + 4);
    EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{ 1, 2, 3, 4, 0xAA }));
    EXPECT_EQ(OscCodec::readWord(buffer), 0x01020304u);
    const uint8_t high[4] = { 0xFF, 0xFE, 0x80, 0x01 };
    EXPECT_EQ(OscCodec::readWord(high), 0xFFFE8001u) << "no sign extension";
}

TEST_F(OscCodecTest, SysexBlobDatagramIsByteExactAndParsed)
{
    const Bytes layoutInfo = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                               0x10, 0x11, 0x03, 0x01, 0x01, 0x01, 0xF7 };
    // Laid out as 8 address + 4 tags + 4 size + 14 data + 2 padding = 32 bytes. The size word
    // holds 14, the length without padding.
    const Bytes datagram = {
        '/',  'm',  'i',  'd',  'i',  '1',  0,    0, // address, 2 bytes of padding
        ',',  'b',  0,    0,                         // type tags, 2 bytes of padding
        0,    0,    0,    14,                        // blob size word
        0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,    // blob data ...
        0x10, 0x11, 0x03, 0x01, 0x01, 0x01, 0xF7,    // ... 14 bytes
        0,    0,                                     // 2 bytes of padding
    };
    ASSERT_EQ(datagram.size(), 32u);
    EXPECT_EQ(concat({ OscCodec::putString("/midi1"), OscCodec::putString(",b"),
                       OscCodec::putBlob(14, layoutInfo.data()) }),
              datagram);

    EXPECT_EQ(parse(datagram), OscCodec::statusOk);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].argTypes, "b");
    // A blob argument points at its size word, so the data begins 4 bytes later and the range 4 to
    // 18 leaves out the padding.
    const uint8_t* blob = listener.calls[0].argData[0];
    EXPECT_EQ(blob, datagram.data() + 12);
    EXPECT_EQ(OscCodec::readWord(blob), 14u);
    EXPECT_EQ(Bytes(blob + 4, blob + 18), layoutInfo);
}

TEST_F(OscCodecTest, StringsAndBlobsArePaddedToFourBytes)
{
    // A string needs at least one zero after it, so a length that is already a multiple of four
    // gains a whole word: abcd takes 8 bytes, while abc and the empty string take 4.
    const struct
    {
        std::string text;
        size_t size;
    } strings[] = {
        { "/midi1", 8 }, { "abcd", 8 },
        { ",m", 4 },     { "", 4 },
        { "abc", 4 },    { "\xC3\xA9t\xC3\xA9", 8 }, // UTF-8 bytes are copied as they are
    };
    for (const auto& c : strings)
    {
        const Bytes bytes = OscCodec::putString(c.text);
        Bytes expected = text(c.text);
        expected.resize(c.size, 0);
        EXPECT_EQ(bytes, expected) << "putString(\"" << c.text << "\")";
    }

    const uint8_t data[14] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 };
    // Blobs carry their length and need no end mark, so 4 bytes of data get no padding: 4 + 4 = 8.
    // With 5 bytes it is 4 + 5 + 3 = 12, and an empty blob is the size word alone.
    const struct
    {
        uint32_t dataSize;
        size_t size;
    } blobs[] = { { 14, 20 }, { 0, 4 }, { 1, 8 }, { 4, 8 }, { 5, 12 } };
    for (const auto& c : blobs)
    {
        Bytes expected = concat({ OscCodec::putWord(c.dataSize), Bytes(data, data + c.dataSize) });
        expected.resize(c.size, 0);
        EXPECT_EQ(OscCodec::putBlob(c.dataSize, data), expected) << "putBlob(" << c.dataSize << ")";
    }
}

TEST_F(OscCodecTest, EveryArgumentTypeRoundTrips)
{
    const uint8_t blobData[5] = { 0xF0, 0x7E, 0x01, 0x02, 0xF7 };
    // The address ends at offset 8 and the tag string at 20, so i is at 20, h at 24, s at 32, b at
    // 40 and m at 52, with 56 bytes in all. T takes no data and so shares offset 52 with m. Eight
    // tags are also the most that the parser passes on.
    const Bytes packet = concat({ OscCodec::putString("/midi4"), OscCodec::putString(",ihsbTm[]"),
                                  OscCodec::putWord(0xFFFFFFFE), OscCodec::putWord(1),
                                  OscCodec::putWord(2), OscCodec::putString("hello"),
                                  OscCodec::putBlob(5, blobData), OscCodec::putWord(0x80402000) });

    EXPECT_EQ(parse(packet), OscCodec::statusOk);
    ASSERT_EQ(listener.calls.size(), 1u);
    const auto& call = listener.calls[0];
    EXPECT_EQ(call.path, "midi4");
    EXPECT_EQ(call.methodValue, 3u);
    ASSERT_EQ(call.argTypes, "ihsbTm[]");
    EXPECT_EQ(OscCodec::readWord(call.argData[0]), 0xFFFFFFFEu);
    // The 64-bit value is sent high word first, so the low word is 4 bytes in.
    EXPECT_EQ(OscCodec::readWord(call.argData[1] + 4), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(call.argData[2]), "hello");
    EXPECT_EQ(OscCodec::readWord(call.argData[3]), 5u);
    EXPECT_EQ(Bytes(call.argData[3] + 4, call.argData[3] + 9), Bytes(blobData, blobData + 5));
    EXPECT_EQ(call.argData[4], call.argData[5]) << "'T' has no data";
    EXPECT_EQ(OscCodec::readWord(call.argData[5]), 0x80402000u);
    EXPECT_EQ(call.argData[6], packet.data() + packet.size()) << "'[' and ']' count, at the end";
    EXPECT_EQ(call.argData[7], packet.data() + packet.size());
}

// Each type tag takes its own amount of data: a marker word after it is found where it lies.
TEST_F(OscCodecTest, EveryTypeTagTakesItsOwnData)
{
    const uint8_t blobData[5] = { 1, 2, 3, 4, 5 };
    const Bytes none, oneWord = OscCodec::putWord(0x11223344),
                      twoWords = concat({ OscCodec::putWord(1), OscCodec::putWord(2) }),
                      textData = OscCodec::putString("abcde"), // 5 bytes, 3 of padding
        blob = OscCodec::putBlob(5, blobData);                 // size word, 5 bytes, 3 of padding
    const struct
    {
        char tag;
        const Bytes& data;
    } cases[] = {
        { 'T', none },     { 'F', none },     { 'N', none },     { 'I', none },
        { '[', none },     { ']', none },     { 'i', oneWord },  { 'f', oneWord },
        { 'c', oneWord },  { 'r', oneWord },  { 'm', oneWord },  { 'h', twoWords },
        { 't', twoWords }, { 'd', twoWords }, { 's', textData }, { 'S', textData },
        { 'b', blob },
    };
    constexpr uint32_t marker = 0xCAFE5A5A;
    for (const auto& c : cases)
    {
        listener.calls.clear();
        // The tag under test comes first and an i after it. If the parser skipped too much or too
        // little for the first, the second argument would not point at the marker: after an s with
        // abcde it must be at 8 + 4 + 8 = 20.
        const Bytes packet = concat({ OscCodec::putString("/midi1"),
                                      OscCodec::putString(std::string(",") + c.tag + "i"), c.data,
                                      OscCodec::putWord(marker) });
        EXPECT_EQ(parse(packet), OscCodec::statusOk) << c.tag;
        ASSERT_EQ(listener.calls.size(), 1u) << c.tag;
        const auto& call = listener.calls[0];
        ASSERT_EQ(call.argTypes, std::string(1, c.tag) + "i") << c.tag;
        EXPECT_EQ(call.argData[1], packet.data() + packet.size() - 4) << c.tag;
        EXPECT_EQ(OscCodec::readWord(call.argData[1]), marker) << c.tag;
    }
}

TEST_F(OscCodecTest, ArgumentListEndsAtTheCapOrAnUnknownTag)
{
    // The rows are all accepted and reach the listener once; what varies is where the argument
    // list ends. Eight arguments is the cap, so of ten i tags eight are kept and 32 bytes are
    // enough. An unknown tag ends the list, since there is no telling how much data to skip for
    // it, and the arguments before it are kept.
    const struct
    {
        const char* tags;
        Bytes data;
        std::string expectedTypes;
    } cases[] = {
        // The data of the ninth and tenth tags are missing and not examined.
        { ",iiiiiiiiii", Bytes(32, 0), "iiiiiiii" },
        { ",ix", Bytes(4, 0), "i" },
        { ",xi", {}, "" },
        { ",", {}, "" }, // no arguments, dispatched all the same
        // The last text or blob needs its data inside the packet, not its padding.
        { ",s", text(std::string("ab\0", 3)), "s" },
        { ",b", Bytes{ 0, 0, 0, 1, 0xF7 }, "b" },
    };
    for (const auto& c : cases)
    {
        listener.calls.clear();
        const Bytes packet =
            concat({ OscCodec::putString("/midi2"), OscCodec::putString(c.tags), c.data });
        EXPECT_EQ(parse(packet), OscCodec::statusOk) << c.tags;
        ASSERT_EQ(listener.calls.size(), 1u) << c.tags;
        EXPECT_EQ(listener.calls[0].argTypes, c.expectedTypes) << c.tags;
    }
}

TEST_F(OscCodecTest, BundleDispatchesItsMessagesInOrderWithItsTimeTag)
{
    const Bytes toMidi3 = concat({ OscCodec::putString("/midi3"), OscCodec::putString(",m"),
                                   OscCodec::putWord(0x90057F00) });
    // The last element is not a multiple of four long; three bytes left over are ignored.
    const Bytes packet =
        concat({ bundle(0x83AA7E80, 0x12345678,
                        { noteOnDatagram, {}, toMidi3, text(std::string("/midi\0\0\0,\0", 10)) }),
                 Bytes{ 0, 0, 0 } });

    EXPECT_EQ(parse(packet), OscCodec::statusOk);
    // Four elements give three calls: the empty one is passed over without ending the bundle.
    ASSERT_EQ(listener.paths(), (std::vector<std::string>{ "midi1", "midi3", "midi" }));
    for (const auto& call : listener.calls)
    {
        EXPECT_EQ(call.timeTagSeconds, 0x83AA7E80u);
        EXPECT_EQ(call.timeTagFraction, 0x12345678u);
    }
    EXPECT_EQ(listener.calls[1].methodValue, 2u);
    EXPECT_EQ(OscCodec::readWord(listener.calls[1].argData[0]), 0x90057F00u);
    EXPECT_EQ(listener.calls[2].argTypes, "");

    listener.calls.clear();
    EXPECT_EQ(parse(bundle(0, 1, {})), OscCodec::statusOk) << "a bare 16-byte bundle";
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(OscCodecTest, MalformedPacketsAreRejectedWithTheirStatus)
{
    const Bytes address = OscCodec::putString("/midi1");
    const auto message = [&](const char* tags, const Bytes& data) {
        return concat({ address, OscCodec::putString(tags), data });
    };
    const Bytes bundleHeader = bundle(0, 1, {});

    // Status is written as a number so that the values themselves are fixed, not just the names.
    // Messages are dispatched while the bundle is being read, so those before a bad element have
    // already been delivered; a bad status does not mean that nothing arrived. The sizes near 2^32
    // catch sums that wrap in 32 bits: 20 + 0xFFFFFFFC would give 16, and 0xFFFFFFFF rounded up to
    // a multiple of four would give 0, both seemingly inside the packet.
    const struct
    {
        const char* what;
        Bytes packet;
        int status;
        size_t callsBefore; // messages of a bundle dispatched before the failure
    } cases[] = {
        { "bundle of 15 bytes", Bytes(bundleHeader.begin(), bundleHeader.end() - 1), -1, 0 },
        { "element size past the end",
          concat({ bundleHeader, OscCodec::putWord(17), noteOnDatagram }), -1, 0 },
        { "element size near 2^32",
          concat({ bundleHeader, OscCodec::putWord(0xFFFFFFFC), noteOnDatagram }), -1, 0 },
        { "element past the end after a good one",
          concat({ bundle(0, 1, { noteOnDatagram }), OscCodec::putWord(4) }), -1, 1 },
        { "bundle inside a bundle", bundle(0, 1, { noteOnDatagram, bundleHeader }), -2, 1 },
        { "bad element stops the bundle", bundle(0, 1, { text(","), noteOnDatagram }), -3, 0 },
        { "not quite \"#bundle\"", text("#bundle!"), -2, 0 },
        { "',' first", text(std::string(",m\0\0", 4)), -3, 0 },
        { "zero byte first", Bytes(8, 0), -2, 0 },
        { "address \"/\" alone", text(std::string("/\0\0\0,\0\0\0", 8)), -2, 0 },
        { "address without '/'", concat({ OscCodec::putString("midi1"), OscCodec::putString(",") }),
          -2, 0 },
        { "unterminated address", text("/midi1"), -2, 0 },
        { "no type tag string", address, -2, 0 },
        { "type tags without ','", concat({ address, OscCodec::putString("m") }), -2, 0 },
        { "empty type tag string", concat({ address, Bytes(4, 0) }), -2, 0 },
        { "unterminated type tags", concat({ address, text(",m") }), -2, 0 },
        { "empty 's' argument", message(",s", Bytes(4, 0)), -2, 0 },
        { "unterminated 's' argument", message(",s", text("abcd")), -2, 0 },
        { "'b' without its size word", message(",b", Bytes(3, 0)), -2, 0 },
        { "'b' size past the end", message(",b", concat({ OscCodec::putWord(5), Bytes(4, 0) })), -2,
          0 },
        { "'b' size near 2^32",
          message(",b", concat({ OscCodec::putWord(0xFFFFFFFF), Bytes(4, 0) })), -2, 0 },
        { "'i' data cut short", message(",i", Bytes(3, 0)), -2, 0 },
        { "'h' data cut short", message(",h", Bytes(4, 0)), -2, 0 },
        { "second argument past the end", message(",ii", Bytes(4, 0)), -2, 0 },
        { "padding of a text runs past the end", message(",si", text(std::string("ab\0", 3))), -2,
          0 },
        // The type tags' padding is cut off, so the first argument would begin past the end;
        // this is checked before the tag is looked up.
        { "arguments begin past the end", text(std::string("/a\0\0,x\0", 7)), -2, 0 },
    };
    for (const auto& c : cases)
    {
        listener.calls.clear();
        EXPECT_EQ(parse(c.packet), c.status) << c.what;
        EXPECT_EQ(listener.calls.size(), c.callsBefore) << c.what;
    }

    // A packet shorter than eight bytes that is a prefix of "#bundle" is a bundle; so is the
    // "#bundle" tag alone.
    const std::string tag("#bundle\0", 8);
    // Goes from no bytes to the full eight, which still fall short of the 16-byte header. With n =
    // 0 the data pointer of the empty vector may be null, so the size has to be checked before a
    // byte is read.
    for (size_t n = 0; n <= tag.size(); ++n)
    {
        const Bytes prefix = text(tag.substr(0, n));
        EXPECT_EQ(OscCodec::parsePacket(prefix.data(), uint32_t(n), midiTable),
                  OscCodec::statusInvalidPacket)
            << "prefix of " << n << " bytes";
    }
}

TEST_F(OscCodecTest, AddressPatternsReachTheTableEntriesInOrder)
{
    // A ? stands for exactly one character, so /midi? passes over midi, and * accepts whatever is
    // left of the name. An address without a match is still a good packet: the status is statusOk
    // and nothing is called.
    const struct
    {
        const char* address;
        std::vector<std::string> reached;
    } cases[] = {
        { "/midi", { "midi" } },
        { "/midi3", { "midi3" } },
        { "/midi?", { "midi1", "midi2", "midi3", "midi4" } },
        { "/midi*", { "midi", "midi1", "midi2", "midi3", "midi4" } },
        { "/*", { "midi", "midi1", "midi2", "midi3", "midi4" } },
        { "/m*z", { "midi", "midi1", "midi2", "midi3", "midi4" } }, // nothing after '*' compared
        { "/?idi2", { "midi2" } },
        { "/mid??", { "midi1", "midi2", "midi3", "midi4" } },
        { "/midi1/x", { "midi1" } }, // a listener ends the search
        { "/midi12", {} },
        { "/mid", {} },
        { "//midi1", {} },
        { "/midi?"
          "?",
          {} },             // '?' does not match the end of the name
        { "/midi[1]", {} }, // brackets are compared as they stand
        { "/MIDI1", {} },
    };
    for (const auto& c : cases)
    {
        listener.calls.clear();
        const Bytes packet = concat({ OscCodec::putString(c.address), OscCodec::putString(",") });
        EXPECT_EQ(parse(packet), OscCodec::statusOk) << c.address;
        EXPECT_EQ(listener.paths(), c.reached) << c.address;
        for (const auto& call : listener.calls)
        {
            const auto* entry = midiTable;
            while (call.path != entry->name)
                ++entry;
            EXPECT_EQ(call.methodValue, entry->methodValue) << c.address << " at " << call.path;
        }
    }
}

TEST_F(OscCodecTest, SubtreesCombineMethodValuesAndRecordTheEntryNames)
{
    // Each value uses a bit of its own, so the combined value shows which entries were passed: dev
    // (0x10) and note (0x1) give 0x11.
    const OscSearchNode deviceTable[] = {
        { "note", nullptr, &listener, 0x1 },
        { "noise", nullptr, &listener, 0x2 },
        { "silent", nullptr, nullptr, 0x4 },
        { nullptr, nullptr, nullptr, 0 },
    };
    const OscSearchNode top[] = {
        { "dev", deviceTable, nullptr, 0x10 },
        { "devx", nullptr, &listener, 0x20 },
        { "dull", nullptr, nullptr, 0x40 }, // neither listener nor subtree: no effect
        { nullptr, nullptr, nullptr, 0 },
    };
    const struct
    {
        const char* address;
        std::vector<std::string> reached;
        std::vector<uint32_t> values;
    } cases[] = {
        { "/dev/no?e", { "dev/note" }, { 0x11 } },
        { "/dev/no*", { "dev/note", "dev/noise" }, { 0x11, 0x12 } },
        { "/d*/note", { "dev/note", "devx" }, { 0x11, 0x20 } },
        { "/devx/anything/else", { "devx" }, { 0x20 } },
        { "/dev", {}, {} }, // the empty rest matches no entry below
        { "/dev/", {}, {} },
        { "/dev/silent", {}, {} },
        { "/dull", {}, {} },
    };
    for (const auto& c : cases)
    {
        listener.calls.clear();
        const Bytes packet = concat({ OscCodec::putString(c.address), OscCodec::putString(",") });
        EXPECT_EQ(OscCodec::parsePacket(packet.data(), uint32_t(packet.size()), top),
                  OscCodec::statusOk)
            << c.address;
        EXPECT_EQ(listener.paths(), c.reached) << c.address;
        std::vector<uint32_t> values;
        for (const auto& call : listener.calls)
            values.push_back(call.methodValue);
        EXPECT_EQ(values, c.values) << c.address;
    }
}

TEST_F(OscCodecTest, AddressDeeperThanEightLevelsGivesMinusFour)
{
    // A table that is its own subtree: every "/n" goes one level deeper.
    OscSearchNode loop[3] = {};
    // Filled in after the declaration because the second entry points back at the array. The third
    // stays null from the empty initialiser and ends the table.
    loop[0] = { "end", nullptr, &listener, 0 };
    loop[1] = { "n", loop, nullptr, 0 };
    const auto parseAddress = [&](const std::string& address)
    {
        listener.calls.clear();
        const Bytes packet = concat({ OscCodec::putString(address), OscCodec::putString(",") });
        return OscCodec::parsePacket(packet.data(), uint32_t(packet.size()), loop);
    };

    // Seven n and end make eight parts, the most that are allowed; the next address has nine.
    EXPECT_EQ(parseAddress("/n/n/n/n/n/n/n/end"), OscCodec::statusOk);
    EXPECT_EQ(listener.paths(), (std::vector<std::string>{ "n/n/n/n/n/n/n/end" }));

    EXPECT_EQ(parseAddress("/n/n/n/n/n/n/n/n/end"), OscCodec::statusTooManyPathParts);
    EXPECT_TRUE(listener.calls.empty());

    // On the eighth level '*' reaches "end" first, then fails one level below "n".
    EXPECT_EQ(parseAddress("/n/n/n/n/n/n/n/*"), OscCodec::statusTooManyPathParts);
    // The call made before the failure stays recorded. The depth is checked before the address is
    // compared on the new level: nothing is left of it there, which would otherwise just match no
    // entry and give statusOk.
    EXPECT_EQ(listener.paths(), (std::vector<std::string>{ "n/n/n/n/n/n/n/end" }));
}

// The link prints each after "[OSC] ".
TEST_F(OscCodecTest, StatusCausesAreTheFixedTexts)
{
    // A null pointer means that there is no cause to print, both for success and for an unknown
    // status such as -5, so callers have to test for it before using the text.
    const struct
    {
        int status;
        const char* cause;
    } cases[] = {
        { OscCodec::statusOk, nullptr },
        { OscCodec::statusInvalidPacket, "received packet with invalid format!" },
        { OscCodec::statusInvalidElement, "received packet with invalid element format!" },
        { OscCodec::statusUnsupported, "received packet with unsupported format!" },
        { OscCodec::statusTooManyPathParts, "ZEKO32_OSC_MAX_PATH_PARTS has been exceeded!" },
        { -5, nullptr },
    };
    for (const auto& c : cases)
    {
        const char* cause = OscCodec::statusCause(c.status);
        if (c.cause == nullptr)
            EXPECT_EQ(cause, nullptr) << c.status;
        else
            EXPECT_STREQ(cause, c.cause) << c.status;
    }
}
} // namespace
