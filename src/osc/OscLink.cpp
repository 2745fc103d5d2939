#include "osc/OscLink.h"

#include "codec/OscCodec.h"
#include "codec/OscMidiMessages.h"
#include "console/ConsoleWriter.h"
#include "midi/MidiWire.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <mutex>
#include <system_error>
#include <thread>

#if JUCE_LINUX || JUCE_BSD
#include <poll.h>
#endif

/** A host lookup on its own thread. The thread holds it until the answer is in; the link drops
    it when it abandons the attempt, and the thread's late answer then goes nowhere. */
struct OscLink::Lookup
{
    /** A leaf lock: the lookup thread holds it to hand over the answer and post the link's
        wake-up (which takes only the message queue's own lock), the message thread to abandon. */
    std::mutex lock;
    OscLink* owner;                             // guarded by lock; null once abandoned
    bool answered = false;                      // guarded by lock
    std::optional<UdpLink::Ipv4Address> answer; // guarded by lock
};

namespace
{
constexpr int datagramsPerWakeUp = 25;

/** What the link says on standard output: "[OSC] " and the cause, each line whole, never
    waiting for a reader. */
void printLine(const juce::String& cause)
{
    ConsoleWriter::standardOutput().writeLine(("[OSC] " + cause).toStdString());
}

/** Why the socket did not open, in the words of the warning and the "[OSC]" line. */
juce::String describe(const UdpLink::OpenResult& result, int localPort)
{
    const auto reason = [&] { return juce::String(std::system_category().message(result.error)); };
    const auto listening = "cannot listen on local port " + juce::String(localPort) + ": ";
    switch (result.status)
    {
        case UdpLink::OpenStatus::opened:
            break;
        case UdpLink::OpenStatus::localPortOutOfRange:
            return "local port must be 1-65535";
        case UdpLink::OpenStatus::remotePortOutOfRange:
            return "remote port must be 1-65535";
        case UdpLink::OpenStatus::localPortInUse:
            return listening + "it is in use";
        case UdpLink::OpenStatus::bindFailed:
            return listening + reason();
        case UdpLink::OpenStatus::socketFailed:
            return "cannot open a UDP socket: " + reason();
    }
    return {};
}
} // namespace

OscLink::OscLink(OscLinkListener& linkListener, TrafficRecorder& recorder, HostLookup hostLookup)
    : listener(linkListener)
    , traffic(recorder)
    , lookUp(std::move(hostLookup))
{
#if !(JUCE_LINUX || JUCE_BSD)
    pollTimer.tick = [this] { receiveDatagrams(); };
#endif
}

OscLink::~OscLink()
{
    disconnect();
}

int OscLink::readPortText(const juce::String& text)
{
    const char* c = text.toRawUTF8();
    while (*c == ' ' || (*c >= '\t' && *c <= '\r'))
        ++c;
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+')
        ++c;

    long long value = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        value = std::min<long long>(value * 10 + (*c - '0'), (long long) INT_MAX + 1);
    value = negative ? -value : value;
    return (int) juce::jlimit<long long>(INT_MIN, INT_MAX, value);
}

void OscLink::connect(const std::string& hostName, const juce::String& localPortText,
                      const juce::String& remotePortText)
{
    disconnect();
    connecting = true;
    host = hostName;
    localPort = readPortText(localPortText);
    remotePort = readPortText(remotePortText);

    // What is missing or wrong in the fields is found without asking the resolver.
    using Status = UdpLink::OpenStatus;
    if (host.empty())
        failure = "enter the sequencer's host name or address, e.g. 127.0.0.1";
    else if (!UdpLink::isValidPort(remotePort))
        failure = describe({ Status::remotePortOutOfRange, 0 }, localPort);
    else if (!UdpLink::isValidPort(localPort))
        failure = describe({ Status::localPortOutOfRange, 0 }, localPort);
    if (failure.isNotEmpty())
    {
        triggerAsyncUpdate();
        return;
    }

    lookup = std::make_shared<Lookup>();
    lookup->owner = this;
    try
    {
        std::thread(
            [pending = lookup, resolve = lookUp, name = host]
            {
                auto answer = resolve(name);
                const std::lock_guard<std::mutex> sl(pending->lock);
                pending->answer = answer;
                pending->answered = true;
                if (pending->owner != nullptr)
                    pending->owner->triggerAsyncUpdate();
            })
            .detach();
    }
    catch (const std::system_error& e)
    {
        lookup.reset();
        failure = "cannot look up host \"" + juce::String::fromUTF8(host.c_str()) +
                  "\": " + juce::String::fromUTF8(e.what());
        triggerAsyncUpdate();
    }
}

void OscLink::disconnect()
{
    abandonLookup();
    cancelPendingUpdate();
    connecting = false;
    failure.clear();
    closeSocket();
}

void OscLink::send(const juce::MidiMessage& message, bool keepAlive)
{
    const juce::ScopedLock sl(oscLock);
    if (socket == nullptr)
        return;
    const auto* data = message.getRawData();
    const auto size = (size_t) message.getRawDataSize();
    const int port = replyPort;
    const auto packet = OscMidiMessages::encode(data, size, port);
    socket->send(packet.data(), packet.size());
    traffic.recordMidi(TrafficLink::osc, TrafficDirection::out, data, size, port, keepAlive);
}

void OscLink::handleAsyncUpdate()
{
    if (!connecting)
        return;

    if (failure.isNotEmpty())
    {
        fail(failure);
        return;
    }

    if (lookup == nullptr)
        return;
    std::optional<UdpLink::Ipv4Address> answer;
    {
        const std::lock_guard<std::mutex> sl(lookup->lock);
        if (!lookup->answered)
            return;
        answer = lookup->answer;
    }
    lookup.reset();

    if (answer.has_value())
        open(*answer);
    else
        fail("host \"" + juce::String::fromUTF8(host.c_str()) + "\" could not be found");
}

void OscLink::open(const UdpLink::Ipv4Address& remoteHost)
{
    auto opened = std::make_unique<UdpLink>();
    const auto result = opened->open(remoteHost, localPort, remotePort);
    if (result.status != UdpLink::OpenStatus::opened)
    {
        fail(describe(result, localPort));
        return;
    }

#if JUCE_LINUX || JUCE_BSD
    // The socket wakes the message thread when a datagram arrives; nothing polls.
    juce::LinuxEventLoop::registerFdCallback(
        opened->getSocketHandle(), [this](int) { receiveDatagrams(); }, POLLIN);
#else
    pollTimer.startTimer(1);
#endif
    {
        const juce::ScopedLock sl(oscLock);
        socket = std::move(opened);
    }
    connecting = false;
    listener.oscLinkConnected();
}

void OscLink::fail(juce::String cause)
{
    connecting = false;
    failure.clear();
    printLine(cause);
    listener.oscLinkFailed(cause);
}

void OscLink::abandonLookup()
{
    if (lookup == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> sl(lookup->lock);
        lookup->owner = nullptr;
    }
    lookup.reset();
}

void OscLink::closeSocket()
{
    if (socket == nullptr)
        return;

#if JUCE_LINUX || JUCE_BSD
    // Never close a descriptor that the event loop still watches.
    juce::LinuxEventLoop::unregisterFdCallback(socket->getSocketHandle());
#else
    pollTimer.stopTimer();
#endif
    std::unique_ptr<UdpLink> closing;
    {
        const juce::ScopedLock sl(oscLock);
        std::swap(closing, socket);
    }
    closing->close();
}

void OscLink::receiveDatagrams()
{
    // A callback already selected in this round of the event loop may come after a close.
    if (socket == nullptr)
        return;

    OscSearchNode table[std::size(OscMidiMessages::addressTable) + 1] = {};
    for (size_t i = 0; i < std::size(OscMidiMessages::addressTable); ++i)
        table[i] = { OscMidiMessages::addressTable[i].name, nullptr, this,
                     OscMidiMessages::addressTable[i].methodValue };

    uint8_t buffer[OscMidiMessages::maxDatagramSize];
    for (int i = 0; i < datagramsPerWakeUp && socket != nullptr; ++i)
    {
        const auto received = socket->receive(buffer, sizeof(buffer));
        if (received.status == UdpLink::ReceiveStatus::dropped)
        {
            recordDatagram(received.tooLong ? TrafficEvent::tooLong : TrafficEvent::foreignSender,
                           received, buffer);
            continue;
        }
        if (received.status != UdpLink::ReceiveStatus::datagram || received.size == 0)
            break;

        messagesTaken = 0;
        const auto status = OscCodec::parsePacket(buffer, (uint32_t) received.size, table);
        if (const auto* cause = OscCodec::statusCause(status))
        {
            printLine(cause);
            recordDatagram(TrafficEvent::malformed, received, buffer, status);
        }
        else if (messagesTaken == 0)
        {
            recordDatagram(TrafficEvent::unmatchedAddress, received, buffer);
        }
    }
    listener.oscDatagramsReceived();
}

void OscLink::oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue)
{
    ++messagesTaken;
    std::array<uint8_t, 3> word;
    const auto argument = OscMidiMessages::decode(message, word);
    if (!argument.isMidi)
    {
        traffic.recordNotMidi(message);
        return;
    }
    traffic.recordMidi(TrafficLink::osc, TrafficDirection::in, argument.data, argument.size,
                       (int) (methodValue & 0xF));

    // Before the message is handed on, so that an answer already goes out on the new address;
    // also for a message that gives nothing to hand on.
    replyPort = (int) (methodValue & 0xF);
    if (argument.data == nullptr)
        return;
    if (auto midi = MidiWire::toMidiMessage(argument.data, argument.size))
        listener.oscMidiReceived(*midi);
}

void OscLink::recordDatagram(TrafficEvent event, const UdpLink::ReceiveResult& received,
                             const uint8_t* buffer, int status)
{
    traffic.recordDatagram(event, buffer, std::min(received.size, OscMidiMessages::maxDatagramSize),
                           received.size, received.source, received.sourcePort, status);
}
