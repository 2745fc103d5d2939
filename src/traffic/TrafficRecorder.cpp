/*
 * Turns what a link saw into a TrafficRecord and hands it to the virtual record(), which a
 * subclass implements to stamp and keep it. Nothing here holds state: each call fills a record of
 * its own on the stack, so calls on several threads share nothing until they reach record().
 */
#include "traffic/TrafficRecorder.h"

#include "traffic/TrafficText.h"

#include <algorithm>
#include <string>

void TrafficRecorder::recordMidi(TrafficLink link, TrafficDirection direction,
                                 const juce::MidiMessage& message, bool keepAlive)
{
    recordMidi(link, direction, message.getRawData(), (std::size_t) message.getRawDataSize(), -1,
               keepAlive);
}

void TrafficRecorder::recordMidi(TrafficLink link, TrafficDirection direction,
                                 const std::uint8_t* data, std::size_t size, int oscPort,
                                 bool keepAlive)
{
    TrafficRecord r;
    r.link = link;
    r.direction = direction;
    r.oscPort = (std::int8_t) oscPort;
    r.size = (std::uint32_t) size;
    r.keepAlive = keepAlive;
    // Messages sent by the matrix, and those of the slot links, keep the event that a new
    // TrafficRecord starts with.
    if (direction == TrafficDirection::in &&
        (link == TrafficLink::midi || link == TrafficLink::osc))
        r.event = TrafficText::classifyReceived(data, size);
    record(r, data, size);
}

void TrafficRecorder::recordDatagram(TrafficEvent event, const std::uint8_t* data,
                                     std::size_t count, std::size_t size,
                                     const std::array<std::uint8_t, 4>& sender, int senderPort,
                                     int oscStatus)
{
    TrafficRecord r;
    r.link = TrafficLink::osc;
    r.event = event;
    r.oscStatus = (std::int8_t) oscStatus;
    r.size = (std::uint32_t) size;
    std::copy(sender.begin(), sender.end(), r.sender);
    r.senderPort = (std::uint16_t) senderPort;
    // The address: the text at the start of a single message (a bundle's is "#bundle").
    const auto textEnd =
        std::find(data, data + std::min<std::size_t>(count, sizeof r.text - 1), std::uint8_t(0));
    // The search ends at count or one byte short of r.text's size, whichever is less, so a
    // datagram without a zero byte stays inside both buffers.
    std::copy(data, textEnd, r.text);
    record(r, data, count);
}

void TrafficRecorder::recordNotMidi(const OscParsedMessage& message)
{
    TrafficRecord r;
    r.link = TrafficLink::osc;
    r.event = TrafficEvent::notMidi;
    // 0 stands for a message without arguments, which TrafficText::meaning words differently.
    r.typeTag = message.numArgs > 0 ? message.argTypes[0] : 0;
    std::string address;
    // Parts "a" and "b" give "/a/b".
    for (int i = 0; i < message.numPathParts; ++i)
        address.append("/").append(message.pathParts[i]);
    address.copy(r.text, sizeof r.text - 1);
    record(r);
}
