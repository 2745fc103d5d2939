#pragma once

#include <cstdint>

/** The links that traffic passes: the main MIDI ports, the OSC link and the four Launchpad
    slots. */
enum class TrafficLink : std::uint8_t
{
    midi,
    osc,
    slot1,
    slot2,
    slot3,
    slot4
};
constexpr int numTrafficLinks = 6;
static_assert((int) TrafficLink::slot4 + 1 == numTrafficLinks, "one count per link");

enum class TrafficDirection : std::uint8_t
{
    in,
    out
};

/** What became of one piece of traffic: a message taken (in) or sent (out), or the cause for
    which something received was dropped. */
enum class TrafficEvent : std::uint8_t
{
    message,
    foreignSender,    // a datagram from another address than the remote host's
    tooLong,          // a datagram over the receive buffer (OscMidiMessages::maxDatagramSize)
    unmatchedAddress, // an OSC message whose address no entry matches
    notMidi,          // an OSC message whose first argument is no MIDI
    malformed,        // an OSC packet the codec rejects
    lightsNothing     // MIDI that the matrix takes but that sets no LED and asks for nothing
};
constexpr int numTrafficEvents = 7;
static_assert((int) TrafficEvent::lightsNothing + 1 == numTrafficEvents, "one count per event");

/** One line of the Monitor, as recorded where the traffic is: fixed size, so that it is
    copied into the ring without allocating; turned into text only when it is read. */
struct TrafficRecord
{
    static constexpr int maxBytes = 24;
    static constexpr int maxText = 24;

    std::uint64_t sequence = 0;    // given by the ring, 0 for the first record ever
    std::int64_t microseconds = 0; // since the program started
    TrafficLink link = TrafficLink::midi;
    TrafficDirection direction = TrafficDirection::in;
    TrafficEvent event = TrafficEvent::message;
    /** The OSC port of "/midi1"-"/midi4" (0-3), or -1 where none applies. */
    std::int8_t oscPort = -1;
    /** The OSC codec's status for `malformed`, otherwise 0. */
    std::int8_t oscStatus = 0;
    /** The first argument's type tag for `notMidi`; 0 when the message has no argument. */
    char typeTag = 0;
    /** The number of bytes the message or datagram had; the first maxBytes are kept here, the
        rest in the ring's byte store (TrafficRing::allBytes). */
    std::uint32_t size = 0;
    std::uint8_t bytes[maxBytes] = {};
    /** Where the bytes after the first maxBytes begin in the ring's byte store, and how many
        were put there: none when the bytes at hand fit in `bytes` or are more than the whole
        store holds. */
    std::uint64_t storedAt = 0;
    std::uint32_t numStored = 0;
    /** The OSC address for `unmatchedAddress` and `notMidi`, cut to fit, zero-terminated. */
    char text[maxText] = {};
    /** The sender of a received datagram: IPv4 address (network order) and port. */
    std::uint8_t sender[4] = {};
    std::uint16_t senderPort = 0;
    /** Sent as the matrix's periodic keep-alive or as the answer to a ping. */
    bool keepAlive = false;

    int numKeptBytes() const { return size < (std::uint32_t) maxBytes ? (int) size : maxBytes; }
};

/** One bit per link and direction, for "these links saw traffic". */
using TrafficLinkMask = std::uint32_t;
constexpr TrafficLinkMask trafficLinkBit(TrafficLink link, TrafficDirection direction)
{
    return TrafficLinkMask(1) << ((int) link * 2 + (int) direction);
}
