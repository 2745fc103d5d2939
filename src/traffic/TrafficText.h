#pragma once

#include "traffic/TrafficRecord.h"
#include "traffic/TrafficRing.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/** The Monitor's words: what a record means in the matrix's terms, built from the same
    protocol functions the matrix acts on, so that the text and the behaviour cannot drift
    apart. Pure functions, any thread. */
namespace TrafficText
{
/** What the matrix makes of a message it receives (MIDI IN, OSC in): `message` when it sets
    an LED or asks for something, otherwise `lightsNothing` (also for bytes that are no whole
    MIDI message, and for real-time messages, which the matrix drops). */
TrafficEvent classifyReceived(const std::uint8_t* data, std::size_t size);

/** Text from outside (an OSC address, a type tag) as it may be shown and printed: up to
    maxSize bytes, or to the first zero byte. Valid UTF-8 stays as it is, except that control
    characters (C0, DEL, C1), line and paragraph separators and bidirectional formatting
    characters are shown as their bytes escaped, "\x1B"; so is every byte that is not part of
    valid UTF-8, and a backslash is shown as "\\". So the text is one line of valid UTF-8 that
    shows what was received and can neither end a line early nor reach a terminal's controls. */
juce::String outsideText(const char* text, std::size_t maxSize);

/** "MIDI", "OSC /midi2" (the port's address where the record has one), "Slot 1"... */
juce::String linkName(const TrafficRecord& record);

/** The first 10 bytes in hex, "90 05 64"; a longer message ends in " …". */
juce::String rawBytes(const TrafficRecord& record);

/** Keep-alive traffic: the matrix's periodic keep-alive, a ping received and the answer to it. */
bool isKeepAlive(const TrafficRecord& record);

/** The meaning, e.g. "Note On ch 3 key 5 vel 100 → LED (5, 3) yellow" or, for a drop, its
    cause. */
juce::String meaning(const TrafficRecord& record);

/** One Monitor line: time since start in ms, link, direction, raw bytes (rawBytes) and
    meaning, in columns of fixed width (for a fixed-pitch font). */
juce::String line(const TrafficRecord& record);

/** The same line with all of `bytes` in the bytes column (TrafficRing::allBytes: Copy and
    Save), which widens the column for a long message; " …" follows only when they are fewer
    than the message had. */
juce::String line(const TrafficRecord& record, const std::vector<std::uint8_t>& bytes);

/** The column heads above the lines, in the same widths. */
juce::String header();

/** A few words for a drop cause, as the counters name it: "other sender", "over 2000 bytes"
    (the link's receive buffer)... */
juce::String causeName(TrafficEvent event);

/** The counters, one line per link: messages in and out, then the drops by cause that
    occurred. */
juce::String countsText(const TrafficRing::Counts& counts);
} // namespace TrafficText
