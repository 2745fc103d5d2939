/*
 * Puts traffic records into words and decides which received messages count as acted on by the
 * matrix. line() and header() share one column layout; a line's last column comes from meaning(),
 * which words drops by their cause, slot traffic as plain MIDI, and MIDI and OSC traffic by
 * direction: receivedText() decodes what the matrix does with a message, sentText() recognises
 * buttons and SysEx answers. Both start from midiText(). OSC addresses and type tags pass through
 * outsideText() before they are shown. The functions read just their arguments and the constants
 * built at start-up.
 */
#include "traffic/TrafficText.h"

#include "codec/OscCodec.h"
#include "codec/OscMidiMessages.h"
#include "engine/MatrixProtocol.h"
#include "midi/MidiWire.h"

namespace TrafficText
{
namespace
{
const juce::String arrow = juce::String::fromUTF8(" \xe2\x86\x92 ");
const juce::String dash = juce::String::fromUTF8("\xe2\x80\x93");
const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
const juce::String unsetBit = juce::String::fromUTF8("\xc2\xb7");

// Indexed by the numeric value of TrafficLink, so the order here must follow that enum.
constexpr const char* linkNames[numTrafficLinks] = { "MIDI",   "OSC",    "Slot 1",
                                                     "Slot 2", "Slot 3", "Slot 4" };

// Must stand before causeNames: objects like these are initialised in the order they are declared
// in the file, and causeNames copies this one.
const juce::String overTheBuffer =
    "over " + juce::String((int) OscMidiMessages::maxDatagramSize) + " bytes";

struct CauseRow
{
    TrafficEvent event;
    juce::String name;
};
// TrafficEvent::message has no row, so causeName() returns an empty string for it. The order of
// the rows is also the order in which countsText() lists the drops.
const CauseRow causeNames[] = {
    { TrafficEvent::foreignSender, "other sender" },
    { TrafficEvent::tooLong, overTheBuffer },
    { TrafficEvent::unmatchedAddress, "no address match" },
    { TrafficEvent::notMidi, "not MIDI" },
    { TrafficEvent::malformed, "malformed" },
    { TrafficEvent::lightsNothing, "lights nothing" },
};

constexpr int rawColumnBytes = 10;
constexpr int timeColumnWidth = 14; // ms with three decimals up to 115 days

/** A code point and the length of its UTF-8 sequence at the start of [s, s + size); length 0
    when the bytes there are no valid sequence (a stray continuation byte, an overlong form, a
    surrogate, beyond U+10FFFF, or cut short). */
struct Utf8Sequence
{
    int length;
    std::uint32_t codePoint;
};

// Reads s[0] without a check, so size must be at least 1. As an example, E2 86 92: the lead byte
// gives length 3 and the bits 2, the continuation bytes add 6 and 0x12, and (2 << 12) | (6 << 6) |
// 0x12 is U+2192, the arrow above.
Utf8Sequence decodeUtf8(const std::uint8_t* s, std::size_t size)
{
    const auto lead = s[0];
    if (lead < 0x80)
        return { 1, lead };
    int length = 0;
    std::uint32_t codePoint = 0, smallest = 0;
    // C0, C1 and F5 upwards match no range, since they could begin nothing but overlong forms or
    // code points beyond U+10FFFF; 80 to BF are continuation bytes. All of these leave length at
    // 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, codePoint = lead & 0x1Fu, smallest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, codePoint = lead & 0x0Fu, smallest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, codePoint = lead & 0x07u, smallest = 0x10000;
    if (length == 0 || size < (std::size_t) length)
        return { 0, 0 };
    for (int i = 1; i < length; ++i)
    {
        if ((s[i] & 0xC0) != 0x80)
            return { 0, 0 };
        codePoint = (codePoint << 6) | (s[i] & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below the 0x800 where
    // three bytes become necessary; ED A0 80 is the surrogate U+D800; F4 90 80 80 is U+110000.
    if (codePoint < smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return { 0, 0 };
    return { length, codePoint };
}

/** Characters that change how a line reads rather than showing something: controls, line
    breaks and bidirectional formatting. */
bool isFormatting(std::uint32_t c)
{
    // Beside the control codes these are the direction marks U+061C, U+200E and U+200F, the
    // separators U+2028 and U+2029, the embeddings and overrides up to U+202E, and the isolates
    // U+2066 to U+2069.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void appendHex(std::string& text, std::uint8_t byte)
{
    constexpr char digits[] = "0123456789ABCDEF";
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
}

/** Hex digits of bytes, "F0 00 7F", then " …" when the message had more than count. */
juce::String hexText(const std::uint8_t* bytes, std::size_t count, std::uint32_t size)
{
    std::string text;
    text.reserve(3 * count);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ' ';
        appendHex(text, bytes[i]);
    }
    auto result = juce::String(text);
    if (size > count)
        result << " " << ellipsis;
    return result;
}

// The last number is inclusive: range(8, 8) gives "8–15".
juce::String range(int first, int count)
{
    return juce::String(first) + dash + juce::String(first + count - 1);
}

juce::String cellText(const MatrixProtocol::Cell& cell)
{
    if (cell.x == 16 && cell.y == 16)
        return "Shift";
    return "(" + juce::String(cell.x) + ", " + juce::String(cell.y) + ")";
}

/** The message in MIDI's own terms: "Note On ch 3 key 5 vel 100", "CC 16 ch 2 value 5". */
juce::String midiText(const std::uint8_t* d, std::size_t size, std::uint32_t totalSize)
{
    if (size == 0)
        return "no bytes";
    const auto status = d[0];
    // The low four bits as they are, so channels count from 0: status 0x93 gives "ch 3".
    const auto channel = " ch " + juce::String(status & 0x0F);
    const auto hex = juce::String::toHexString(status).paddedLeft('0', 2).toUpperCase();
    if (status < 0x80)
        return "first byte " + hex + " is no status byte";
    // The cases below read d[1] and d[2] without a check of their own, so they depend on this test
    // turning away messages that lack their data bytes.
    if (MidiWire::messageLength(d, size) == 0)
        return "incomplete message: status " + hex + ", " + juce::String((int) size) + " bytes";
    switch (status >> 4)
    {
        case 0x8:
            return "Note Off" + channel + " key " + juce::String(d[1]) + " vel " +
                   juce::String(d[2]);
        case 0x9:
            return "Note On" + channel + " key " + juce::String(d[1]) + " vel " +
                   juce::String(d[2]);
        case 0xA:
            return "Poly Pressure" + channel + " key " + juce::String(d[1]) + " value " +
                   juce::String(d[2]);
        case 0xB:
            return "CC " + juce::String(d[1]) + channel + " value " + juce::String(d[2]);
        case 0xC:
            return "Program Change" + channel + " value " + juce::String(d[1]);
        case 0xD:
            return "Channel Pressure" + channel + " value " + juce::String(d[1]);
        case 0xE:
            // The low seven bits come first: data bytes 0 and 64 give 0 | (64 << 7) = 8192, the
            // centre position.
            return "Pitch Bend" + channel + " value " + juce::String(d[1] | (d[2] << 7));
        default:
            break;
    }
    // Uses totalSize rather than size, because a record may keep fewer bytes than the message had.
    if (status == 0xF0)
        return "SysEx of " + juce::String(totalSize) + " bytes";
    return "System " + juce::String::toHexString(status).toUpperCase();
}

/** An LED pattern as the eight LEDs see it, first LED first: '1' on, '0' off; the eighth comes
    from the controller's lowest bit, '1' for an odd controller and a dot for an even one. */
juce::String patternText(const MatrixProtocol::PatternController& row, int bits)
{
    const auto length = MatrixProtocol::patternLength(row);
    juce::String text;
    for (int i = 0; i < length; ++i)
    {
        // The lowest bit is the first LED. With a length of 8, bits 0x05 give "1010000" and a dot,
        // and 0x85 gives "10100001".
        const bool on = ((bits >> i) & 1) != 0;
        text += i == 7 && !on ? unsetBit : juce::String(on ? "1" : "0");
    }
    return text;
}

// The channel matters for the two lines that take their row or column from it; the others name a
// fixed one. Shift leaves the switch because it is a single target without a range.
juce::String patternTarget(const MatrixProtocol::PatternController& row, int channel)
{
    using L = MatrixProtocol::PatternLine;
    switch (row.line)
    {
        case L::rowOfChannel:
            return "row " + juce::String(channel) + ", columns " + range(row.first, 8);
        case L::columnOfChannel:
            return "column " + juce::String(channel) + ", rows " + range(row.first, 8);
        case L::column16:
            return "column 16, rows " + range(row.first, 8);
        case L::column17:
            return "column 17, rows " + range(row.first, 8);
        case L::extraRow:
            return "row 16, columns " + range(row.first, 8);
        case L::shift:
            break;
    }
    return "Shift";
}

/** A message towards the matrix, and what the matrix does with it: the action it decodes. */
juce::String receivedText(const TrafficRecord& r)
{
    const auto size = (std::size_t) r.numKeptBytes();
    const auto text = midiText(r.bytes, size, r.size);
    // A record already classified as lightsNothing is not decoded again, since its bytes may be no
    // whole MIDI message.
    const auto action = r.event == TrafficEvent::lightsNothing
                            ? MatrixProtocol::Action{}
                            : MatrixProtocol::decode(r.bytes, size);
    using Kind = MatrixProtocol::Action::Kind;
    switch (action.kind)
    {
        case Kind::setLed:
            return text + arrow + "LED " + cellText(action.cell) + " " +
                   LedColours::nameOf(action.colour);
        case Kind::setPattern:
        {
            // The action's pattern pointer is followed in this case alone; the other kinds do
            // without it.
            const auto& row = *action.pattern;
            return text + arrow + patternTarget(row, action.channel) + " " +
                   LedColours::nameOf(row.colourBit) + " " + patternText(row, action.bits);
        }
        case Kind::answerLayout:
            return "SysEx layout request" + arrow + "answered";
        case Kind::answerPing:
            return "SysEx ping" + arrow + "acknowledged";
        case Kind::none:
            break;
    }
    return text + ": lights nothing";
}

/** A message the matrix sends, in its terms where it is one of the protocol's. */
juce::String sentText(const TrafficRecord& r)
{
    const auto* d = r.bytes;
    const auto size = (std::size_t) r.numKeptBytes();
    const auto text = midiText(d, size, r.size);
    // Three bytes are needed because d[1] selects the button and d[2] tells a press from a
    // release: velocity 0 reads as released. A note for which buttonCell() finds no cell falls
    // through to the plain MIDI text.
    if (size >= 3 && (d[0] >> 4) == 0x9)
        if (const auto cell = MatrixProtocol::buttonCell(d[0] & 0x0F, d[1]))
            return text + arrow +
                   (cell->x == 16 && cell->y == 16 ? "Shift button" : "button " + cellText(*cell)) +
                   (d[2] > 0 ? " pressed" : " released");

    // Matches one of the protocol's own SysEx messages by its full length, its command byte and
    // its header. The length is r.size, not the number of kept bytes, so a longer message that
    // merely begins alike is not mistaken for it.
    const auto sysex = [&](juce::uint8 command, int length)
    {
        return r.size == (std::uint32_t) length &&
               d[MatrixProtocol::sysexCommandIndex] == command &&
               std::equal(std::begin(MatrixProtocol::sysexHeader),
                          std::end(MatrixProtocol::sysexHeader), d);
    };
    if (sysex(MatrixProtocol::layoutInformation, 14))
        return "SysEx layout information: " + juce::String(d[7]) + " columns, " +
               juce::String(d[8]) + " rows, " + juce::String(d[9]) + " colours";
    if (sysex(MatrixProtocol::acknowledge, 9))
        return "SysEx acknowledge";
    return text;
}

juce::String senderText(const TrafficRecord& r)
{
    return juce::String(r.sender[0]) + "." + juce::String(r.sender[1]) + "." +
           juce::String(r.sender[2]) + "." + juce::String(r.sender[3]) + ":" +
           juce::String(r.senderPort);
}

juce::String datagramText(const TrafficRecord& r)
{
    return "datagram of " + juce::String(r.size) + " bytes from " + senderText(r);
}
} // namespace

TrafficEvent classifyReceived(const std::uint8_t* d, std::size_t size)
{
    // Bytes that form no whole MIDI message are settled before decode() sees them.
    // TrafficRecorder::recordMidi stores the result in the record, and receivedText() relies on it
    // later.
    if (MidiWire::messageLength(d, size) == 0)
        return TrafficEvent::lightsNothing;
    return MatrixProtocol::decode(d, size).kind == MatrixProtocol::Action::Kind::none
               ? TrafficEvent::lightsNothing
               : TrafficEvent::message;
}

juce::String outsideText(const char* text, std::size_t maxSize)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text);
    // The search stays within maxSize, so the text needs no terminating zero: meaning() passes the
    // single character typeTag this way.
    const auto size = (std::size_t)(std::find(s, s + maxSize, 0) - s);
    std::string safe;
    safe.reserve(size);
    for (std::size_t i = 0; i < size;)
    {
        const auto sequence = decodeUtf8(s + i, size - i);
        if (sequence.length > 0 && !isFormatting(sequence.codePoint))
        {
            // Doubled so that a received backslash followed by the letters x1B cannot be taken for
            // the escape of a byte 1B.
            if (s[i] == '\\')
                safe += '\\';
            safe.append(text + i, (std::size_t) sequence.length);
            i += (std::size_t) sequence.length;
            continue;
        }
        // Escaped: a formatting character's whole sequence, or an invalid byte alone (the
        // next one may begin a valid sequence).
        for (auto end = i + (std::size_t) std::max(1, sequence.length); i < end; ++i)
        {
            // U+202E, the bytes E2 80 AE, becomes "\xE2\x80\xAE"; the invalid pair C3 41 becomes
            // "\xC3" and then a plain "A". At least one byte is consumed here, so the outer loop
            // always moves on.
            safe += "\\x";
            appendHex(safe, s[i]);
        }
    }
    return juce::String::fromUTF8(safe.data(), (int) safe.size());
}

juce::String linkName(const TrafficRecord& r)
{
    juce::String name = linkNames[(size_t) r.link];
    // oscPort counts from 0 and the addresses from 1, so port 1 gives "OSC /midi2". A negative
    // port leaves the plain "OSC".
    if (r.link == TrafficLink::osc && r.oscPort >= 0)
        name << " /midi" << (r.oscPort + 1);
    return name;
}

juce::String rawBytes(const TrafficRecord& r)
{
    return hexText(r.bytes, (std::size_t) std::min(r.numKeptBytes(), rawColumnBytes), r.size);
}

bool isKeepAlive(const TrafficRecord& r)
{
    // The flag is set by whoever recorded the message. A received ping needs no flag, as the test
    // below recognises it by its bytes; requiring the event message keeps dropped datagrams out of
    // that test.
    if (r.keepAlive)
        return true;
    return r.direction == TrafficDirection::in && r.event == TrafficEvent::message &&
           (r.link == TrafficLink::midi || r.link == TrafficLink::osc) &&
           MatrixProtocol::classifySysex(r.bytes, r.numKeptBytes()) ==
               MatrixProtocol::SysexRequest::acknowledgeRequest;
}

juce::String meaning(const TrafficRecord& r)
{
    // The drop causes return from within the switch. The two events that carry a MIDI message to
    // or from a link leave it and are worded by link and direction below.
    switch (r.event)
    {
        case TrafficEvent::message:
        case TrafficEvent::lightsNothing:
            break;
        case TrafficEvent::foreignSender:
            return datagramText(r) + ", not the remote host: dropped";
        case TrafficEvent::tooLong:
            return datagramText(r) + ", " + overTheBuffer + ": dropped";
        case TrafficEvent::unmatchedAddress:
            return "address " + outsideText(r.text, sizeof r.text) + " matches no entry: dropped";
        case TrafficEvent::notMidi:
            return outsideText(r.text, sizeof r.text) +
                   (r.typeTag == 0 ? juce::String(" has no argument")
                                   : " first argument '" + outsideText(&r.typeTag, 1) + "'") +
                   ", not MIDI: dropped";
        case TrafficEvent::malformed:
            // As the link printed it.
            return "[OSC] " + juce::String(OscCodec::statusCause(r.oscStatus)) + " " +
                   juce::String(r.size) + " bytes from " + senderText(r);
    }

    if (r.link != TrafficLink::midi && r.link != TrafficLink::osc)
        return midiText(r.bytes, (std::size_t) r.numKeptBytes(), r.size);
    return r.direction == TrafficDirection::in ? receivedText(r) : sentText(r);
}

namespace
{
juce::String columns(const juce::String& time, const juce::String& link,
                     const juce::String& direction, const juce::String& raw,
                     const juce::String& text)
{
    // Ten bytes in hex take 29 characters and the " …" two more, which makes the 3 * 10 + 1 of the
    // bytes column. Padding does not cut, so a longer text moves the meaning to the right instead
    // of losing characters.
    return time.paddedLeft(' ', timeColumnWidth) + "  " + link.paddedRight(' ', 11) + " " +
           direction.paddedRight(' ', 3) + "  " + raw.paddedRight(' ', 3 * rawColumnBytes + 1) +
           " " + text;
}

juce::String recordLine(const TrafficRecord& r, const juce::String& raw)
{
    // Microseconds become milliseconds with three decimals: 1234567 prints as "1234.567".
    return columns(juce::String((double) r.microseconds / 1000.0, 3), linkName(r),
                   r.direction == TrafficDirection::in ? "in" : "out", raw, meaning(r));
}
} // namespace

juce::String line(const TrafficRecord& r)
{
    return recordLine(r, rawBytes(r));
}

juce::String line(const TrafficRecord& r, const std::vector<std::uint8_t>& bytes)
{
    return recordLine(r, hexText(bytes.data(), bytes.size(), r.size));
}

juce::String header()
{
    return columns("time (ms)", "link", "dir", "bytes", "meaning");
}

juce::String causeName(TrafficEvent event)
{
    // Searched by event rather than indexed, so the rows need not follow the order of the enum.
    for (const auto& row : causeNames)
        if (row.event == event)
            return row.name;
    return {};
}

juce::String countsText(const TrafficRing::Counts& counts)
{
    juce::StringArray lines;
    for (int link = 0; link < numTrafficLinks; ++link)
    {
        const auto& c = counts[(size_t) link];
        // The counts line up below each other up to eight digits, 99999999; a larger one widens
        // its own line.
        auto text = juce::String(linkNames[link]).paddedRight(' ', 8) + "in " +
                    juce::String(c.in).paddedLeft(' ', 8) + "   out " +
                    juce::String(c.out).paddedLeft(' ', 8);
        juce::StringArray drops;
        // Causes with a count of 0 are skipped, so a link without drops ends after its "out"
        // number.
        for (const auto& row : causeNames)
            if (const auto n = c.drops[(size_t) row.event]; n > 0)
                drops.add(juce::String(row.name) + " " + juce::String(n));
        if (!drops.isEmpty())
            text << "   dropped: " << drops.joinIntoString(", ");
        lines.add(text);
    }
    return lines.joinIntoString("\n");
}
} // namespace TrafficText
