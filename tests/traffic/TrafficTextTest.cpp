/*
 * Checks the words the Monitor shows for traffic records against fixed tables and against the
 * engine itself. Most tests build a record, either through a TrafficMonitor or by hand, and
 * compare the text made of it. The largest test turns that text back into a claim about LEDs and
 * answers, feeds the same bytes to a MatrixEngine and compares the claim with what the engine
 * reports through its output and listener. The rest cover column layout, escaping of text from
 * outside, keep-alives and the counters.
 */
#include "traffic/TrafficText.h"
#include "traffic/TrafficMonitor.h"

#include "codec/OscCodec.h"
#include "engine/MatrixEngine.h"
#include "support/RawMidiMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
/** The record the monitor makes of a MIDI message passing a link, as its readers get it. */
TrafficRecord midiRecord(TrafficLink link, TrafficDirection direction, std::vector<int> bytes,
                         bool keepAlive = false)
{
    // A new monitor for each record, so the record sought is number 0 in its ring.
    TrafficMonitor monitor;
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    monitor.recordMidi(link, direction, data.data(), data.size(), -1, keepAlive);
    TrafficRecord record;
    EXPECT_EQ(monitor.getRing().read(0, &record, 1).count, 1u);
    return record;
}

juce::String utf8(const char* text)
{
    // The expected texts hold arrows, dashes and dots outside ASCII, which the plain String
    // constructor does not accept from a char pointer.
    return juce::String::fromUTF8(text);
}

TEST(TrafficText, EveryKindOfMessageTheMatrixTakesReadsInItsTerms)
{
    // For received notes the channel is the row and the key picks the column: key 5 on channel 3
    // is LED (5, 3), key 64 on channel 2 is (16, 2). Keys from 96 up on channel 0 are row 16, so
    // 97 gives (1, 16). In a pattern the value's lowest bit is the first LED: 5 gives 1010000. The
    // eighth LED does not fit into seven data bits, so the controller number carries it: CC 16
    // leaves it off, shown as a dot, and CC 17 turns it on.
    const struct
    {
        std::vector<int> bytes;
        const char* meaning;
        // The monitor stores this when it records the message, apart from the text, so both are
        // compared.
        TrafficEvent event;
    } cases[] = {
        { { 0x93, 5, 100 },
          "Note On ch 3 key 5 vel 100 → LED (5, 3) yellow",
          TrafficEvent::message },
        { { 0x90, 15, 1 }, "Note On ch 0 key 15 vel 1 → LED (15, 0) green", TrafficEvent::message },
        { { 0x9F, 0, 64 }, "Note On ch 15 key 0 vel 64 → LED (0, 15) red", TrafficEvent::message },
        { { 0x93, 5, 0 }, "Note On ch 3 key 5 vel 0 → LED (5, 3) off", TrafficEvent::message },
        { { 0x83, 5, 100 }, "Note Off ch 3 key 5 vel 100 → LED (5, 3) off", TrafficEvent::message },
        { { 0x92, 64, 96 },
          "Note On ch 2 key 64 vel 96 → LED (16, 2) yellow",
          TrafficEvent::message },
        { { 0x90, 97, 1 }, "Note On ch 0 key 97 vel 1 → LED (1, 16) green", TrafficEvent::message },
        { { 0x9F, 96, 1 }, "Note On ch 15 key 96 vel 1 → LED Shift green", TrafficEvent::message },
        { { 0x90, 80, 1 },
          "Note On ch 0 key 80 vel 1: lights nothing",
          TrafficEvent::lightsNothing },
        { { 0x91, 97, 1 },
          "Note On ch 1 key 97 vel 1: lights nothing",
          TrafficEvent::lightsNothing },
        { { 0xB2, 16, 5 },
          "CC 16 ch 2 value 5 → row 2, columns 0–7 green 1010000·",
          TrafficEvent::message },
        { { 0xB2, 17, 5 },
          "CC 17 ch 2 value 5 → row 2, columns 0–7 green 10100001",
          TrafficEvent::message },
        { { 0xB0, 35, 127 },
          "CC 35 ch 0 value 127 → row 0, columns 8–15 red 11111111",
          TrafficEvent::message },
        { { 0xB4, 24, 1 },
          "CC 24 ch 4 value 1 → column 4, rows 0–7 green 1000000·",
          TrafficEvent::message },
        { { 0xB0, 74, 2 },
          "CC 74 ch 0 value 2 → column 16, rows 8–15 red 0100000·",
          TrafficEvent::message },
        { { 0xB0, 80, 0 },
          "CC 80 ch 0 value 0 → column 17, rows 0–7 green 0000000·",
          TrafficEvent::message },
        { { 0xB0, 98, 3 },
          "CC 98 ch 0 value 3 → row 16, columns 8–15 green 1100000·",
          TrafficEvent::message },
        { { 0xBF, 104, 1 }, "CC 104 ch 15 value 1 → Shift red 1", TrafficEvent::message },
        { { 0xB1, 64, 1 }, "CC 64 ch 1 value 1: lights nothing", TrafficEvent::lightsNothing },
        { { 0xB0, 20, 1 }, "CC 20 ch 0 value 1: lights nothing", TrafficEvent::lightsNothing },
        { { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 },
          "SysEx layout request → answered",
          TrafficEvent::message },
        { { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 },
          "SysEx ping → acknowledged",
          TrafficEvent::message },
        { { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x05, 0xF7 },
          "SysEx of 8 bytes: lights nothing",
          TrafficEvent::lightsNothing },
        { { 0xC0, 5 }, "Program Change ch 0 value 5: lights nothing", TrafficEvent::lightsNothing },
        { { 0xE1, 0, 64 },
          "Pitch Bend ch 1 value 8192: lights nothing",
          TrafficEvent::lightsNothing },
        { { 0xF8 }, "System F8: lights nothing", TrafficEvent::lightsNothing },
        { { 0x90, 5 },
          "incomplete message: status 90, 2 bytes: lights nothing",
          TrafficEvent::lightsNothing },
        { { 0x00, 0x93, 0x05 },
          "first byte 00 is no status byte: lights nothing",
          TrafficEvent::lightsNothing },
        { {}, "no bytes: lights nothing", TrafficEvent::lightsNothing },
    };
    for (const auto& c : cases)
    {
        // Received on the MIDI link. The same bytes going out, or on a slot's link, read
        // differently, as later tests show.
        const auto record = midiRecord(TrafficLink::midi, TrafficDirection::in, c.bytes);
        EXPECT_EQ(TrafficText::meaning(record), utf8(c.meaning));
        EXPECT_EQ(record.event, c.event) << c.meaning;
    }
}

/** What the Monitor's words say the matrix does with a message it receives. */
struct Said
{
    enum class Kind
    {
        // The default, so a text that ends in "lights nothing" needs no more parsing.
        nothing,
        led,
        pattern,
        layoutAnswer,
        pingAnswer
    };
    Kind kind = Kind::nothing;
    std::vector<MatrixProtocol::Cell> cells; // led: the one; pattern: in the order of its LEDs
    LedColour colour = 0;                    // led: its colour; pattern: the colour bit
    juce::String bits;                       // pattern: '1' on, '0' or a dot off, per LED
};

// The position in the list is the colour: green 1 and red 2 are single bits, and yellow is 3, both
// of them. The order of the names therefore matters.
LedColour colourNamed(const juce::String& name)
{
    const juce::StringArray names{ "off", "green", "red", "yellow" };
    return names.indexOf(name);
}

/** Reads "… → LED (5, 3) yellow", "… → row 2, columns 0–7 green 1010000·", "… → Shift red 1",
    "… → answered", "… → acknowledged" and "…: lights nothing"; anything else fails the test. */
Said read(const juce::String& meaning)
{
    Said said;
    // Has to come first, as these texts have no arrow to split at.
    if (meaning.endsWith(": lights nothing"))
        return said;
    // Takes what follows the arrow; the part before it only repeats the message's own fields.
    const auto what = meaning.fromFirstOccurrenceOf(utf8(" → "), false, false);
    if (what == "answered" || what == "acknowledged")
    {
        said.kind = what == "answered" ? Said::Kind::layoutAnswer : Said::Kind::pingAnswer;
        return said;
    }

    // Without commas and brackets "LED (5, 3) yellow" becomes four words: LED, 5, 3, yellow.
    auto words = juce::StringArray::fromTokens(what.removeCharacters(",()"), " ", "");
    if (words[0] == "LED")
    {
        said.kind = Said::Kind::led;
        // Shift has no coordinates in the text; its cell is column 16, row 16.
        said.cells = { words[1] == "Shift" ? MatrixProtocol::Cell{ 16, 16 }
                                           : MatrixProtocol::Cell{ words[1].getIntValue(),
                                                                   words[2].getIntValue() } };
        said.colour = colourNamed(words[words.size() - 1]);
        return said;
    }

    said.kind = Said::Kind::pattern;
    // Counted from the end, because the Shift form has fewer words in front: "Shift red 1" and
    // "row 2 columns 0–7 green 1010000·" both end in colour and bits.
    said.bits = words[words.size() - 1];
    said.colour = colourNamed(words[words.size() - 2]);
    if (words[0] == "Shift")
    {
        // One LED and one bit, so there is no range to read.
        said.cells = { { 16, 16 } };
        return said;
    }
    // "row N columns A–B …" or "column N rows A–B …"
    const auto line = words[1].getIntValue();
    // Only the start of the range is read. The number of bits decides how many cells follow:
    // "column 16, rows 8–15" with eight bits gives (16, 8) to (16, 15).
    const auto first = words[3].upToFirstOccurrenceOf(utf8("–"), false, false).getIntValue();
    for (int i = 0; i < said.bits.length(); ++i)
        said.cells.push_back(words[0] == "row" ? MatrixProtocol::Cell{ first + i, line }
                                               : MatrixProtocol::Cell{ line, first + i });
    return said;
}

/** An engine that records what it sends and every LED it sets. */
struct WatchedEngine : MatrixEngine::Output, MatrixEngine::Listener
{
    // One ledSet call. Calls that leave the colour as it was are kept too, with changed false.
    struct SetLed
    {
        int x, y;
        LedColour colour;
        bool changed;
    };

    WatchedEngine() { engine.addListener(this); }
    // Runs before the members are destroyed, so the engine is still there to take the listener
    // off.
    ~WatchedEngine() override { engine.removeListener(this); }

    void sendMidiMessage(const juce::MidiMessage& message, bool) override
    {
        // The bytes are copied, since the message belongs to the caller and is only lent for the
        // call.
        const auto* d = message.getRawData();
        sent.emplace_back(d, d + message.getRawDataSize());
    }
    void ledSet(int x, int y, LedColour colour, bool changed) override
    {
        sets.push_back({ x, y, colour, changed });
    }

    std::vector<std::vector<juce::uint8>> sent;
    std::vector<SetLed> sets;
    // Declared last, so that both vectors exist before the engine is made and are still there
    // while it is destroyed, should it call back.
    MatrixEngine engine{ *this };
};

// One reading of a message makes the matrix act and the Monitor speak (MatrixProtocol::decode):
// for every message of one and of two bytes, and every MIDI message of three (a status byte
// and two data bytes), what the Monitor says is what the engine does, from whatever LEDs the
// messages before left.
TEST(TrafficText, WhatItSaysOfEveryShortMessageIsWhatTheEngineDoes)
{
    // One engine for the whole run. Each message meets the LEDs left by the ones before it, which
    // gives the patterns varied colours to work on.
    WatchedEngine watched;
    auto& engine = watched.engine;
    // Fetched once up front, to be compared byte for byte with the answer to each layout request.
    const auto layoutInformation = engine.layoutInformation();
    const std::vector<juce::uint8> layoutBytes(layoutInformation.getRawData(),
                                               layoutInformation.getRawData() +
                                                   layoutInformation.getRawDataSize());
    int failures = 0;

    const auto check = [&](const std::vector<juce::uint8>& bytes)
    {
        TrafficRecord record;
        record.link = TrafficLink::midi;
        record.direction = TrafficDirection::in;
        record.size = (std::uint32_t) bytes.size();
        std::copy(bytes.begin(), bytes.end(), record.bytes);
        // Classified by the same function for every message, so the record carries the event that
        // belongs to its bytes.
        record.event = TrafficText::classifyReceived(bytes.data(), bytes.size());
        const auto meaning = TrafficText::meaning(record);
        const auto said = read(meaning);

        // Read before the engine acts: a pattern changes one colour bit of each LED, so the
        // expected result depends on the colour held until then.
        std::vector<LedColour> before;
        for (const auto& cell : said.cells)
            before.push_back(engine.getLed(cell.x, cell.y));
        // Emptied each time, so that what is found afterwards comes from this message alone.
        watched.sent.clear();
        watched.sets.clear();
        engine.processMessage(rawMidiMessage(bytes));

        bool agrees = true;
        switch (said.kind)
        {
            case Said::Kind::nothing:
                // Stricter than leaving the LEDs unchanged: not even a set to the same colour may
                // be reported.
                agrees = watched.sets.empty() && watched.sent.empty();
                break;
            case Said::Kind::layoutAnswer:
                agrees = watched.sets.empty() && watched.sent.size() == 1 &&
                         watched.sent[0] == layoutBytes;
                break;
            case Said::Kind::pingAnswer:
                // The size is tested first, which makes reading the seventh byte valid.
                agrees = watched.sets.empty() && watched.sent.size() == 1 &&
                         watched.sent[0].size() == 9 && watched.sent[0][6] == 0x0F;
                break;
            case Said::Kind::led:
            case Said::Kind::pattern:
                // The counts must match before the loop compares pairs. If they differ, agrees is
                // false and the loop does not start, so no index runs past the engine's list.
                agrees = watched.sent.empty() && watched.sets.size() == said.cells.size();
                for (size_t i = 0; agrees && i < said.cells.size(); ++i)
                {
                    // A note replaces the colour; a pattern touches only its own bit. A yellow LED
                    // (3) under a green pattern with '0' becomes 3 & ~1 = 2, red; a green LED (1)
                    // under a red pattern with '1' becomes 1 | 2 = 3, yellow. A dot counts like
                    // '0'.
                    const auto expected = said.kind == Said::Kind::led ? said.colour
                                          : said.bits[(int) i] == '1'  ? before[i] | said.colour
                                                                       : before[i] & ~said.colour;
                    const auto& set = watched.sets[i];
                    // The order counts as well: the engine has to set the LEDs in the order in
                    // which the bits are written. changed must be false where the LED already had
                    // the colour.
                    agrees = set.x == said.cells[i].x && set.y == said.cells[i].y &&
                             set.colour == expected && set.changed == (expected != before[i]);
                }
                break;
        }
        // The first ten disagreements are described and the rest only counted, since one wrong
        // rule could fail thousands of messages.
        if (!agrees && ++failures <= 10)
            ADD_FAILURE() << "the Monitor says \"" << meaning << "\" of "
                          << juce::String::toHexString(bytes.data(), (int) bytes.size())
                          << ", but the engine set " << watched.sets.size() << " LEDs and sent "
                          << watched.sent.size() << " messages";
    };

    // All 256 values in both places, so data bytes without a status byte and incomplete messages
    // are covered too.
    for (int a = 0; a < 256; ++a)
    {
        check({ (juce::uint8) a });
        for (int b = 0; b < 256; ++b)
            check({ (juce::uint8) a, (juce::uint8) b });
    }
    // 128 status bytes with 128 by 128 data values: 2097152 messages. Data bytes stay below 0x80,
    // as MIDI requires.
    for (int status = 0x80; status < 0x100; ++status)
        for (int b = 0; b < 128; ++b)
            for (int c = 0; c < 128; ++c)
                check({ (juce::uint8) status, (juce::uint8) b, (juce::uint8) c });
    EXPECT_EQ(failures, 0);
}

TEST(TrafficText, WhatTheMatrixSendsReadsAsButtonsAndAnswers)
{
    // Sent notes stand for buttons, with the same layout as the LEDs: key 80 on channel 3 is
    // column 17, and key 111 on channel 0 is 111 - 96 = column 15 of row 16. Velocity 0 means
    // released. The controller message has no meaning as a button, so its text stops after the
    // plain fields.
    const struct
    {
        std::vector<int> bytes;
        const char* meaning;
    } cases[] = {
        { { 0x97, 4, 127 }, "Note On ch 7 key 4 vel 127 → button (4, 7) pressed" },
        { { 0x97, 4, 0 }, "Note On ch 7 key 4 vel 0 → button (4, 7) released" },
        { { 0x93, 80, 127 }, "Note On ch 3 key 80 vel 127 → button (17, 3) pressed" },
        { { 0x90, 111, 127 }, "Note On ch 0 key 111 vel 127 → button (15, 16) pressed" },
        { { 0x9F, 96, 127 }, "Note On ch 15 key 96 vel 127 → Shift button pressed" },
        { { 0xF0, 0, 0, 0x7E, 0x4E, 0, 1, 16, 8, 2, 1, 1, 1, 0xF7 },
          "SysEx layout information: 16 columns, 8 rows, 2 colours" },
        { { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0, 0xF7 }, "SysEx acknowledge" },
        { { 0xB0, 0, 0 }, "CC 0 ch 0 value 0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            TrafficText::meaning(midiRecord(TrafficLink::osc, TrafficDirection::out, c.bytes)),
            utf8(c.meaning));
}

TEST(TrafficText, LaunchpadTrafficReadsAsPlainMidi)
{
    // A Note On that would light an LED on the MIDI link. On a slot's link it gets no LED reading
    // and is not classed as lighting nothing either.
    const auto in = midiRecord(TrafficLink::slot3, TrafficDirection::in, { 0x90, 0x23, 127 });
    EXPECT_EQ(TrafficText::meaning(in), "Note On ch 0 key 35 vel 127");
    EXPECT_EQ(in.event, TrafficEvent::message);
    EXPECT_EQ(TrafficText::linkName(in), "Slot 3");
}

TrafficRecord datagram(TrafficEvent event, std::uint32_t size, const char* text = "")
{
    TrafficRecord record;
    record.link = TrafficLink::osc;
    record.event = event;
    record.size = size;
    const std::uint8_t sender[] = { 192, 168, 1, 20 };
    std::copy(std::begin(sender), std::end(sender), record.sender);
    record.senderPort = 9000;
    // Copies at most maxText - 1 characters, so a longer text cannot fill the last place, where
    // the terminating zero belongs.
    std::strncpy(record.text, text, TrafficRecord::maxText - 1);
    return record;
}

TEST(TrafficText, EveryDropNamesItsCause)
{
    // Two records share this event. The one given a type tag is described by its first argument;
    // the one without is described as having no argument.
    auto notMidi = datagram(TrafficEvent::notMidi, 20, "/midi2");
    notMidi.typeTag = 'i';
    auto malformed = datagram(TrafficEvent::malformed, 13);
    // Stored in a single signed byte. The codec's own wording for this status opens the expected
    // text.
    malformed.oscStatus = (std::int8_t) OscCodec::statusInvalidElement;
    const struct
    {
        TrafficRecord record;
        const char* meaning;
        const char* cause;
    } cases[] = {
        { datagram(TrafficEvent::foreignSender, 24),
          "datagram of 24 bytes from 192.168.1.20:9000, not the remote host: dropped",
          "other sender" },
        { datagram(TrafficEvent::tooLong, 2401),
          "datagram of 2401 bytes from 192.168.1.20:9000, over 2000 bytes: dropped",
          "over 2000 bytes" },
        { datagram(TrafficEvent::unmatchedAddress, 16, "/midi5"),
          "address /midi5 matches no entry: dropped", "no address match" },
        { notMidi, "/midi2 first argument 'i', not MIDI: dropped", "not MIDI" },
        { datagram(TrafficEvent::notMidi, 12, "/midi"), "/midi has no argument, not MIDI: dropped",
          "not MIDI" },
        { malformed,
          "[OSC] received packet with invalid element format! 13 bytes from 192.168.1.20:9000",
          "malformed" },
    };
    for (const auto& c : cases)
    {
        // The text tells the whole story with sizes and sender, while the cause is a short name
        // that depends on the event alone.
        EXPECT_EQ(TrafficText::meaning(c.record), c.meaning);
        EXPECT_EQ(TrafficText::causeName(c.record.event), c.cause);
    }
}

TEST(TrafficText, LinesKeepTheirColumnsAndLongMessagesAreCut)
{
    auto note = midiRecord(TrafficLink::osc, TrafficDirection::in, { 0x93, 5, 100 });
    // Counted from 0 here and from 1 in the text: 1 reads as /midi2.
    note.oscPort = 1;
    // Shown in milliseconds with three decimals: 1234567 becomes 1234.567, and the 5 further down
    // becomes 0.005.
    note.microseconds = 1234567;
    // 40 bytes: the start, 38 times 0x11 and the end. The short line shows ten of them and then an
    // ellipsis.
    std::vector<int> sysex(40, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    auto longSysex = midiRecord(TrafficLink::midi, TrafficDirection::out, sysex);
    longSysex.microseconds = 5;

    const auto noteLine = TrafficText::line(note);
    const auto sysexLine = TrafficText::line(longSysex);
    EXPECT_TRUE(noteLine.startsWith("      1234.567  OSC /midi2  in   93 05 64  ")) << noteLine;
    EXPECT_TRUE(noteLine.endsWith(utf8(" Note On ch 3 key 5 vel 100 → LED (5, 3) yellow")))
        << noteLine;
    EXPECT_TRUE(sysexLine.startsWith(
        utf8("         0.005  MIDI        out  F0 11 11 11 11 11 11 11 11 11 …")))
        << sysexLine;
    EXPECT_TRUE(sysexLine.endsWith("SysEx of 40 bytes")) << sysexLine;

    // The header is the reference, so a change of column widths has to be made there and in the
    // lines alike. indexOf counts characters, which makes the ellipsis one column wide.
    const auto meaningColumn = TrafficText::header().indexOf("meaning");
    EXPECT_EQ(noteLine.indexOf("Note On"), meaningColumn);
    EXPECT_EQ(sysexLine.indexOf("SysEx"), meaningColumn);

    // Copy and Save: every byte, the meaning after them.
    std::vector<std::uint8_t> all(sysex.begin(), sysex.end());
    // Given all 40 bytes, the line is not cut, and the meaning moves right instead of staying in
    // its column.
    const auto fullLine = TrafficText::line(longSysex, all);
    EXPECT_TRUE(fullLine.contains("out  F0 " + juce::String::repeatedString("11 ", 38) +
                                  "F7 SysEx of 40 bytes"))
        << fullLine;
    // With 30 of the 40 bytes left, as when the rest was overwritten, an ellipsis marks the gap
    // while the meaning still names the full size.
    all.resize(30);
    EXPECT_TRUE(TrafficText::line(longSysex, all).contains(utf8(" 11 … SysEx of 40 bytes")))
        << "fewer bytes than the message had";
}

TEST(TrafficText, TheTimeColumnKeepsItsWidthPastTenThousandSeconds)
{
    const auto meaningColumn = TrafficText::header().indexOf("meaning");
    // Both sides of the border at 10000 seconds, and 100 days as the extreme. In milliseconds with
    // three decimals that last time is 8640000001.000, 14 characters, as wide as the padded times
    // in the test above.
    for (const std::int64_t seconds : { 0LL, 9999LL, 10000LL, 123456LL, 100LL * 24 * 3600 })
    {
        auto note = midiRecord(TrafficLink::midi, TrafficDirection::in, { 0x93, 5, 100 });
        // The extra millisecond keeps the first time from being zero.
        note.microseconds = seconds * 1000000 + 1000;
        const auto line = TrafficText::line(note);
        EXPECT_EQ(line.indexOf("MIDI"), TrafficText::header().indexOf("link")) << line;
        EXPECT_EQ(line.indexOf("Note On"), meaningColumn) << line;
    }
}

TEST(TrafficText, OutsideTextIsShownAsOneLineOfValidUtf8)
{
    const struct
    {
        // Some literals are split in two, because a hex escape takes in every hex digit that
        // follows: "\x80AAAA" in one piece would be a single escape. Valid UTF-8 is escaped as
        // well where it would break the line or reorder it, such as the line separator E2 80 A8
        // and the direction override E2 80 AE.
        const char* bytes;
        // Each escaped byte becomes a backslash, an x and two capital hex digits. A backslash in
        // the input is doubled, so text that merely looks like an escape cannot be mistaken for
        // one.
        const char* shown;
    } cases[] = {
        { "/midi1", "/midi1" },
        { "/caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb9", "/café → 🎹" },
        { "/\x80"
          "AAAA",
          "/\\x80AAAA" },                                 // a stray continuation byte
        { "/\xc3", "/\\xC3" },                            // cut short at the end
        { "/\xc3(", "/\\xC3(" },                          // cut short by an ASCII byte
        { "/\xc0\xaf", "/\\xC0\\xAF" },                   // an overlong '/'
        { "/\xed\xa0\x80", "/\\xED\\xA0\\x80" },          // a surrogate
        { "/\xf4\x90\x80\x80", "/\\xF4\\x90\\x80\\x80" }, // beyond U+10FFFF
        { "/\xff\xfe", "/\\xFF\\xFE" },
        { "/\x1b[2J\x1b]0;title\x07", "/\\x1B[2J\\x1B]0;title\\x07" }, // terminal controls
        { "/a\rb\nc\td\x7f", "/a\\x0Db\\x0Ac\\x09d\\x7F" },
        { "/\xc2\x85\xc2\x9b", "/\\xC2\\x85\\xC2\\x9B" }, // C1: next line, CSI
        { "/\xe2\x80\xa8\xe2\x80\xae\xe2\x81\xa6",
          "/\\xE2\\x80\\xA8\\xE2\\x80\\xAE\\xE2\\x81\\xA6" },
        { "/a\\x41", "/a\\\\x41" }, // a backslash is escaped too
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrafficText::outsideText(c.bytes, std::strlen(c.bytes)), utf8(c.shown))
            << c.shown;

    // Nine bytes are offered, with a zero after the sixth; the part behind it must not appear.
    EXPECT_EQ(TrafficText::outsideText("/midi1\0/x", 9), "/midi1") << "the text ends at a zero";
    EXPECT_EQ(TrafficText::outsideText("/midi1", 3), "/mi") << "or at its size";
}

// A datagram from the remote host whose address is not UTF-8: the record that the link makes
// of it is shown and printed escaped (once a heap-buffer overflow in the text's making).
TEST(TrafficText, AnAddressThatIsNotUtf8IsShownEscaped)
{
    TrafficMonitor monitor;
    const std::uint8_t datagram[] = { 0x2F, 0x80, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
                                      0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x00, 0x00,
                                      0x2C, 0x6D, 0x00, 0x00, 0x00, 0x90, 0x01, 0x64 };
    monitor.recordDatagram(TrafficEvent::unmatchedAddress, datagram, sizeof datagram,
                           sizeof datagram, { 127, 0, 0, 1 }, 9000);
    // Zeroed first, so that only the fields set below say anything about the message.
    OscParsedMessage notMidi{};
    notMidi.numPathParts = 1;
    notMidi.pathParts[0] = "midi1";
    notMidi.numArgs = 1;
    // A control character as the type tag. It has to be escaped in the text just as an address is.
    notMidi.argTypes[0] = 0x1B;
    monitor.recordNotMidi(notMidi);
    TrafficRecord records[2];
    // Both records are read in one go, in the order in which they were recorded: the unmatched
    // address, then the message that is not MIDI.
    ASSERT_EQ(monitor.getRing().read(0, records, 2).count, 2u);

    const auto dropped = juce::String("address /\\x80AAAAAAAAAAAA matches no entry: dropped");
    EXPECT_EQ(TrafficText::meaning(records[0]), dropped);
    // The printed line must carry the escaped form too, not just the meaning on its own.
    EXPECT_TRUE(TrafficText::line(records[0]).endsWith(dropped));
    EXPECT_EQ(TrafficText::meaning(records[1]), "/midi1 first argument '\\x1B', not MIDI: dropped");
}

TEST(TrafficText, KeepAlivesAreTheMatrixsOwnAndPingsWithTheirAnswers)
{
    // A received ping is recognised by its bytes, on the MIDI and the OSC link alike. Messages
    // going out are judged by the flag given when they were recorded: the same acknowledge counts
    // with it and does not count without it.
    const std::vector<int> ping{ 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 };
    const std::vector<int> acknowledge{ 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0, 0xF7 };
    const std::vector<int> layoutInfo{ 0xF0, 0, 0, 0x7E, 0x4E, 0, 1, 16, 16, 2, 1, 1, 1, 0xF7 };
    EXPECT_TRUE(
        TrafficText::isKeepAlive(midiRecord(TrafficLink::midi, TrafficDirection::in, ping)));
    EXPECT_TRUE(TrafficText::isKeepAlive(midiRecord(TrafficLink::osc, TrafficDirection::in, ping)));
    EXPECT_FALSE(
        TrafficText::isKeepAlive(midiRecord(TrafficLink::slot1, TrafficDirection::in, ping)))
        << "a Launchpad's SysEx is its own";
    EXPECT_FALSE(
        TrafficText::isKeepAlive(midiRecord(TrafficLink::osc, TrafficDirection::out, acknowledge)))
        << "sent for another reason";

    EXPECT_TRUE(TrafficText::isKeepAlive(
        midiRecord(TrafficLink::osc, TrafficDirection::out, acknowledge, true)));
    EXPECT_TRUE(TrafficText::isKeepAlive(
        midiRecord(TrafficLink::midi, TrafficDirection::out, layoutInfo, true)))
        << "the periodic keep-alive without LED messages";
}

TEST(TrafficText, CountersListEveryLinkAndOnlyTheDropsThatHappened)
{
    // Starts with every counter at zero, so each number in the expected lines comes from the four
    // set below.
    TrafficRing::Counts counts{};
    counts[(size_t) TrafficLink::osc].in = 12;
    counts[(size_t) TrafficLink::osc].out = 3;
    counts[(size_t) TrafficLink::osc].drops[(size_t) TrafficEvent::tooLong] = 2;
    counts[(size_t) TrafficLink::osc].drops[(size_t) TrafficEvent::lightsNothing] = 1;
    const auto lines = juce::StringArray::fromLines(TrafficText::countsText(counts));
    // A line for each link, even one without traffic, so a reader finds a link at the same place
    // every time.
    ASSERT_EQ(lines.size(), numTrafficLinks);
    EXPECT_EQ(lines[0], "MIDI    in        0   out        0");
    // Only causes with a count above zero are listed; with none, as for MIDI, the word "dropped"
    // is left out as well.
    EXPECT_EQ(lines[1], "OSC     in       12   out        3   dropped: over 2000 bytes 2, "
                        "lights nothing 1");
    // The slots follow MIDI and OSC, so slot 4 is at index 5.
    EXPECT_EQ(lines[5], "Slot 4  in        0   out        0");
}
} // namespace
