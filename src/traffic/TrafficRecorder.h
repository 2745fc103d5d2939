#pragma once

#include "codec/OscParsedMessage.h"
#include "traffic/TrafficRecord.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>

/** Where the links record their traffic, where it is: every message in and out of every
    link, and every drop with its cause (the Monitor's lines). Each link is handed one.

    Every function may run on any thread: the send route, MIDI input threads and the message
    thread record at the same time. */
class TrafficRecorder
{
public:
    /** What the links fill in themselves; stamped by the recorder. The record's bytes are
        data's first `count` (all kept, as far as the recorder keeps them); without data, its
        own. */
    virtual void record(TrafficRecord record, const std::uint8_t* data = nullptr,
                        std::size_t count = 0) = 0;

    /** A MIDI message that passed a link. Received messages of MIDI and OSC are classified as
        the matrix takes them (TrafficText::classifyReceived). oscPort is the port of the OSC
        address (0-3), -1 elsewhere; keepAlive marks the matrix's keep-alive and its answer to
        a ping. */
    void recordMidi(TrafficLink link, TrafficDirection direction, const juce::MidiMessage& message,
                    bool keepAlive = false);
    void recordMidi(TrafficLink link, TrafficDirection direction, const std::uint8_t* data,
                    std::size_t size, int oscPort = -1, bool keepAlive = false);

    /** A datagram that the OSC link dropped or rejected whole: event foreignSender, tooLong,
        unmatchedAddress or malformed (with the codec's status). size is its length, data its
        first `count` bytes (what the receive buffer took); the text is the address at its
        start, cut to fit. */
    void recordDatagram(TrafficEvent event, const std::uint8_t* data, std::size_t count,
                        std::size_t size, const std::array<std::uint8_t, 4>& sender, int senderPort,
                        int oscStatus = 0);

    /** An OSC message whose first argument is no MIDI; its address is made of the names of
        the entries it matched. */
    void recordNotMidi(const OscParsedMessage& message);

protected:
    ~TrafficRecorder() = default;
};
