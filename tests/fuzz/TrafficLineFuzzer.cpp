// libFuzzer target for the Monitor's text of outside input. Every input is taken as the OSC
// link takes a datagram from the remote host (parsed with the link's table, each message's
// MIDI or its drop recorded, a rejected or unmatched datagram recorded whole; one over the
// receive buffer dropped), and as the same datagram from another host; and its bytes as a MIDI
// message on every link in both directions. Every record is then formatted as the Monitor
// shows it, as Copy and Save give it and as --trace prints it. Besides the sanitizers' checks
// and JUCE's assertions (which trap here), each text must be valid UTF-8 on one line without
// a control character.

#include "codec/OscCodec.h"
#include "codec/OscListener.h"
#include "codec/OscMidiMessages.h"
#include "midi/MidiWire.h"
#include "traffic/TrafficMonitor.h"
#include "traffic/TrafficText.h"

#include <array>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace
{
constexpr std::size_t receiveBufferSize = OscMidiMessages::maxDatagramSize; // the link's
const std::array<std::uint8_t, 4> remoteHost = { 127, 0, 0, 1 };
const std::array<std::uint8_t, 4> otherHost = { 127, 0, 0, 2 };

void check(bool condition)
{
    if (!condition)
        std::abort();
}

/** Valid UTF-8 without a control character, a line break or a bidirectional formatting
    character: nothing that ends a line, reorders it or reaches a terminal. */
void checkShowable(const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    check(juce::CharPointer_UTF8::isValidString(utf8, std::numeric_limits<int>::max()));
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        check(c >= 0x20 && (c < 0x7F || c > 0x9F));
        check(c != 0x061C && c != 0x200E && c != 0x200F && (c < 0x2028 || c > 0x202E) &&
              (c < 0x2066 || c > 0x2069));
    }
}

/** JUCE's message manager for the monitor's wake-ups, which nothing here dispatches; shut
    down at exit, after the monitor. */
struct JuceRuntime
{
    JuceRuntime() { juce::initialiseJuce_GUI(); }
    ~JuceRuntime() { juce::shutdownJuce_GUI(); }
};

struct Session
{
    JuceRuntime juce;
    TrafficMonitor monitor;
    std::uint64_t next = 0; // the next record to format
};

Session& session()
{
    static Session s;
    return s;
}

/** What the link does with each message of a datagram. */
class LinkListener final : public OscListener
{
public:
    void oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue) override
    {
        ++messagesTaken;
        std::array<uint8_t, 3> word;
        const auto argument = OscMidiMessages::decode(message, word);
        if (!argument.isMidi)
        {
            session().monitor.recordNotMidi(message);
            return;
        }
        session().monitor.recordMidi(TrafficLink::osc, TrafficDirection::in, argument.data,
                                     argument.size, (int) (methodValue & 0xF));
        if (argument.data != nullptr)
            MidiWire::toMidiMessage(argument.data, argument.size);
    }

    int messagesTaken = 0;
};

LinkListener listener;
OscSearchNode table[std::size(OscMidiMessages::addressTable) + 1] = {};

void takeDatagram(const std::uint8_t* data, std::size_t size)
{
    auto& monitor = session().monitor;
    const auto taken = std::min(size, receiveBufferSize);
    monitor.recordDatagram(TrafficEvent::foreignSender, data, taken, size, otherHost, 9001);
    if (size > receiveBufferSize)
    {
        monitor.recordDatagram(TrafficEvent::tooLong, data, taken, size, remoteHost, 9000);
        return;
    }
    listener.messagesTaken = 0;
    const auto status = OscCodec::parsePacket(data, (uint32_t) size, table);
    if (OscCodec::statusCause(status) != nullptr)
        monitor.recordDatagram(TrafficEvent::malformed, data, size, size, remoteHost, 9000, status);
    else if (listener.messagesTaken == 0)
        monitor.recordDatagram(TrafficEvent::unmatchedAddress, data, size, size, remoteHost, 9000);
}

void formatEveryRecord(TrafficMonitor& monitor, std::uint64_t& next)
{
    TrafficRecord batch[TrafficRing::readBatch];
    for (;;)
    {
        const auto result = monitor.getRing().read(next, batch, TrafficRing::readBatch);
        next = result.next;
        for (std::size_t i = 0; i < result.count; ++i)
        {
            const auto& record = batch[i];
            checkShowable(TrafficText::line(record));
            checkShowable(TrafficText::line(record, monitor.getRing().allBytes(record)));
            TrafficText::isKeepAlive(record);
        }
        if (result.count == 0)
            return;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (size_t i = 0; i < std::size(OscMidiMessages::addressTable); ++i)
        table[i] = { OscMidiMessages::addressTable[i].name, nullptr, &listener,
                     OscMidiMessages::addressTable[i].methodValue };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& s = session();
    takeDatagram(data, size);
    for (int link = 0; link < numTrafficLinks; ++link)
        for (auto direction : { TrafficDirection::in, TrafficDirection::out })
            s.monitor.recordMidi((TrafficLink) link, direction, data, size);
    formatEveryRecord(s.monitor, s.next);
    return 0;
}
