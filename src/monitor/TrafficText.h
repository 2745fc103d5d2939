#pragma once

#include "monitor/TrafficRecord.h"
#include "monitor/TrafficRing.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** The Monitor's words: what a record means in the matrix's terms, built from the same
    protocol functions the matrix acts on, so that the text and the behaviour cannot drift
    apart. Pure functions, any thread. */
namespace TrafficText
{
/** What the matrix makes of a message it receives (MIDI IN, OSC in): `message` when it sets
    an LED or asks for something, otherwise `lightsNothing` (also for bytes that are no whole
    MIDI message, and for real-time messages, which the matrix drops). */
TrafficEvent classifyReceived(const std::uint8_t* data, std::size_t size);

/** "MIDI", "OSC /midi2" (the port's address where the record has one), "Slot 1"... */
juce::String linkName(const TrafficRecord& record);

/** The kept bytes in hex, "90 05 64"; a longer message ends in " …". */
juce::String rawBytes(const TrafficRecord& record);

/** The meaning, e.g. "Note On ch 3 key 5 vel 100 → LED (5, 3) yellow" or, for a drop, its
    cause. */
juce::String meaning(const TrafficRecord& record);

/** One Monitor line: time since start in ms, link, direction, raw bytes and meaning, in
    columns of fixed width (for a fixed-pitch font). */
juce::String line(const TrafficRecord& record);

/** The column heads above the lines, in the same widths. */
juce::String header();

/** A few words for a drop cause, as the counters name it: "other sender", "over 2000 bytes"... */
juce::String causeName(TrafficEvent event);

/** The counters, one line per link: messages in and out, then the drops by cause that
    occurred. */
juce::String countsText(const TrafficRing::Counts& counts);
} // namespace TrafficText
