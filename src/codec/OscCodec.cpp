/*
 * Turns one datagram into listener calls and builds the padded fields of outgoing ones.
 * parsePacket splits a bundle into elements and hands each to parseMessage, which checks the
 * address, the type tags and the argument bounds before searchPath walks the caller's tables. One
 * record on parsePacket's stack serves all elements: the time tag is set once, the arguments per
 * message, and the path parts grow and shrink with the recursion. Failures travel back as negative
 * statuses, and the first one ends the packet.
 */
#include "codec/OscCodec.h"

#include "codec/OscListener.h"

#include <algorithm>
#include <array>

namespace OscCodec
{
namespace
{
// Offsets are computed in 64 bits, so that sizes read from the packet cannot wrap around.
using Offset = uint64_t;

// Adding 3 and clearing the low two bits rounds up: 7 gives 8, and 8 stays 8.
Offset roundUp4(Offset n)
{
    return (n + 3) & ~Offset(3);
}

/** The length of the zero-terminated text at offset in [bytes, bytes + end), or -1 when its
    zero byte is not inside. The texts are short: a plain loop beats a call to memchr. */
int64_t textLength(const uint8_t* bytes, Offset offset, Offset end)
{
    // An offset at or past end skips the loop and gives -1, so callers may pass a rounded-up
    // offset without checking it first.
    for (Offset i = offset; i < end; ++i)
        if (bytes[i] == 0)
            return int64_t(i - offset);
    return -1;
}

enum class ArgumentData : uint8_t
{
    // Must stay first: makeTagLookup relies on its value 0 for every tag that no row names.
    unknown, // ends the argument list
    none,
    oneWord,
    twoWords,
    text,
    blob
};

struct TagRow
{
    const char* tags;
    ArgumentData data;
};

constexpr TagRow tagTable[] = {
    { "TFNI[]", ArgumentData::none },  { "ifcrm", ArgumentData::oneWord },
    { "htd", ArgumentData::twoWords }, { "sS", ArgumentData::text },
    { "b", ArgumentData::blob },
};

constexpr std::array<ArgumentData, 256> makeTagLookup()
{
    std::array<ArgumentData, 256> lookup{};
    for (const auto& row : tagTable)
        for (const char* tag = row.tags; *tag != '\0'; ++tag)
            lookup[static_cast<uint8_t>(*tag)] = row.data;
    return lookup;
}

constexpr auto tagLookup = makeTagLookup();

constexpr uint8_t bundleTag[8] = { '#', 'b', 'u', 'n', 'd', 'l', 'e', '\0' };
constexpr Offset bundleHeaderSize = 16;

/** One part of an address: the text up to the next '/' or the end. */
struct AddressPart
{
    const char* text;
    size_t length;
    bool hasWildcard;
};

// Stops at '/' or the zero byte without copying: "midi1/x" gives length 5, and an empty path gives
// length 0, which matches no entry since names are never empty.
AddressPart firstPart(const char* path)
{
    AddressPart part{ path, 0, false };
    for (char c = path[0]; c != '\0' && c != '/'; c = path[++part.length])
        part.hasWildcard |= c == '*' || c == '?';
    return part;
}

/** The path after the part and the '/' that ended it; empty when the path ended there. */
const char* afterPart(const AddressPart& part)
{
    const char* end = part.text + part.length;
    return *end == '/' ? end + 1 : end;
}

/** Matches a part against an entry's name: '*' matches any rest of the name, '?' any one
    character but not the name's end. */
bool partMatches(const AddressPart& part, const char* name)
{
    if (!part.hasWildcard)
    {
        // The part holds no zero byte, so a shorter name differs at its end.
        for (size_t i = 0; i < part.length; ++i)
            if (name[i] != part.text[i])
                return false;
        return name[part.length] == '\0';
    }

    // name is not read past its zero byte: there '?' and any literal character both fail, which
    // ends the loop.
    for (size_t i = 0; i < part.length; ++i)
    {
        const char c = part.text[i];
        if (c == '*')
            return true;
        if (c == '?' ? name[i] == '\0' : c != name[i])
            return false;
    }
    return name[part.length] == '\0';
}

struct StatusCause
{
    int status;
    const char* cause;
};

constexpr StatusCause statusCauses[] = {
    { statusInvalidPacket, "received packet with invalid format!" },
    { statusInvalidElement, "received packet with invalid element format!" },
    { statusUnsupported, "received packet with unsupported format!" },
    { statusTooManyPathParts, "ZEKO32_OSC_MAX_PATH_PARTS has been exceeded!" },
};
} // namespace

const char* statusCause(int status)
{
    for (const auto& row : statusCauses)
        if (row.status == status)
            return row.cause;
    return nullptr;
}

uint32_t readWord(const uint8_t* bytes)
{
    // Widening each byte before its shift keeps the top byte out of a signed int's sign bit;
    // reading bytewise also needs no alignment.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

uint8_t* writeWord(uint8_t* buffer, uint32_t value)
{
    buffer[0] = uint8_t(value >> 24);
    buffer[1] = uint8_t(value >> 16);
    buffer[2] = uint8_t(value >> 8);
    buffer[3] = uint8_t(value);
    return buffer + 4;
}

std::vector<uint8_t> putWord(uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    writeWord(bytes.data(), value);
    return bytes;
}

std::vector<uint8_t> putString(std::string_view text)
{
    // The extra 1 guarantees a terminator: 6 characters take 8 bytes, but 8 characters take 12.
    std::vector<uint8_t> bytes(roundUp4(text.size() + 1), 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

std::vector<uint8_t> putBlob(uint32_t size, const uint8_t* data)
{
    // Only the space is rounded up; the size word keeps the unpadded count, so 5 bytes of data
    // give 12 bytes that begin with the size 5.
    std::vector<uint8_t> bytes(4 + roundUp4(size), 0);
    writeWord(bytes.data(), size);
    std::copy(data, data + size, bytes.begin() + 4);
    return bytes;
}

int parsePacket(const uint8_t* packet, uint32_t length, const OscSearchNode* table)
{
    OscParsedMessage record; // each field is set before a listener sees it
    // A packet shorter than the tag is compared only as far as it goes, so a cut-off "#bun" counts
    // as a bundle and then fails the header length check.
    const bool isBundle =
        std::equal(packet, packet + std::min<Offset>(length, sizeof(bundleTag)), bundleTag);

    if (!isBundle)
    {
        record.timeTagSeconds = 0;
        record.timeTagFraction = 1;
        const int status = parseMessage(packet, length, table, record);
        return status < 0 ? status : statusOk;
    }

    if (length < bundleHeaderSize)
        return statusInvalidPacket;
    record.timeTagSeconds = readWord(packet + 8);
    record.timeTagFraction = readWord(packet + 12);

    // One to three bytes left after the last element cannot hold a size word and are ignored.
    for (Offset p = bundleHeaderSize; p + 4 <= length;)
    {
        const Offset size = readWord(packet + p);
        if (p + 4 + size > length)
            return statusInvalidPacket;
        // parseMessage rejects a length of 0, so an empty element is passed over here instead of
        // failing the bundle.
        if (size != 0)
        {
            const int status = parseMessage(packet + p + 4, uint32_t(size), table, record);
            if (status < 0)
                return status;
        }
        p += 4 + size;
    }
    return statusOk;
}

int parseMessage(const uint8_t* bytes, uint32_t length, const OscSearchNode* table,
                 OscParsedMessage& record)
{
    const Offset n = length;
    if (n == 0)
        return statusInvalidElement;
    if (bytes[0] == ',')
        return statusUnsupported;

    const int64_t addressLength = textLength(bytes, 0, n);
    // Rejects a bare "/" as well as an unterminated address. A bundle nested inside a bundle fails
    // here too, since it begins with '#'.
    if (addressLength < 2 || bytes[0] != '/')
        return statusInvalidElement;

    // For "/midi1" with the tags ",m", the address length 6 puts t at 8, the tag length 2 puts d
    // at 12, and the word ends at 16.
    const Offset t = roundUp4(Offset(addressLength) + 1);
    const int64_t tagsLength = textLength(bytes, t, n);
    // tagsLength is tested first: it is -1 when t lies past the end, and bytes[t] must not be read
    // then.
    if (tagsLength < 1 || bytes[t] != ',')
        return statusInvalidElement;

    const auto numTags = std::min<Offset>(Offset(tagsLength) - 1, oscMaxArguments);
    Offset d = roundUp4(t + Offset(tagsLength) + 1);
    record.numArgs = 0;

    for (Offset i = 0; i < numTags; ++i)
    {
        if (d > n)
            return statusInvalidElement;

        const char tag = char(bytes[t + 1 + i]);
        const ArgumentData kind = tagLookup[uint8_t(tag)];
        // Without a known size the arguments after this one cannot be located; the message still
        // goes out with those found so far.
        if (kind == ArgumentData::unknown)
            break;

        Offset dataSize = 0; // must lie inside the element; the padding after it need not
        Offset advance = 0;
        switch (kind)
        {
            case ArgumentData::unknown:
            case ArgumentData::none:
                break;
            case ArgumentData::oneWord:
                dataSize = advance = 4;
                break;
            case ArgumentData::twoWords:
                dataSize = advance = 8;
                break;
            case ArgumentData::text:
            {
                const int64_t textSize = textLength(bytes, d, n);
                if (textSize < 1)
                    return statusInvalidElement;
                dataSize = Offset(textSize) + 1;
                advance = roundUp4(dataSize);
                break;
            }
            case ArgumentData::blob:
            {
                if (d + 4 > n)
                    return statusInvalidElement;
                const Offset blobSize = readWord(bytes + d);
                dataSize = 4 + blobSize;
                advance = 4 + roundUp4(blobSize);
                break;
            }
        }
        if (d + dataSize > n)
            return statusInvalidElement;

        record.argTypes[record.numArgs] = tag;
        record.argData[record.numArgs] = bytes + d;
        ++record.numArgs;
        d += advance;
    }

    record.numPathParts = 0;
    return searchPath(reinterpret_cast<const char*>(bytes) + 1, record, 0, table);
}

int searchPath(const char* path, OscParsedMessage& record, uint32_t parentValue,
               const OscSearchNode* table)
{
    // Checked before pathParts is written, and it also bounds the recursion.
    if (record.numPathParts >= ZEKO32_OSC_MAX_PATH_PARTS)
        return statusTooManyPathParts;

    const AddressPart part = firstPart(path);
    for (const auto* entry = table; entry != nullptr && entry->name != nullptr; ++entry)
    {
        if (!partMatches(part, entry->name))
            continue;

        // The part is visible to listeners below this entry and taken off again before the next
        // sibling, so numPathParts is the same on return as on entry.
        record.pathParts[record.numPathParts++] = entry->name;
        const uint32_t value = entry->methodValue | parentValue;
        int status = statusOk;
        // A listener takes whatever is left of the address: the subtree of its entry is not
        // searched.
        if (entry->listener != nullptr)
            entry->listener->oscMessageReceived(record, value);
        else if (entry->subtree != nullptr)
            status = searchPath(afterPart(part), record, value, entry->subtree);
        --record.numPathParts;

        if (status < 0)
            return status;
    }
    return statusOk;
}
} // namespace OscCodec
