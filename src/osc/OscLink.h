#pragma once

#include "codec/OscListener.h"
#include "osc/OscLinkListener.h"
#include "osc/UdpLink.h"
#include "traffic/TrafficRecorder.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/** The OSC link's whole life: a connection attempt (the ports checked, the host looked up on a
    thread of its own, the socket opened and watched by the message loop), the datagrams
    received (at most 25 each time the socket wakes the message thread, each parsed and its
    MIDI handed on at once), the send route's OSC step, the reply port, and the close (the
    socket unwatched first). What goes wrong is said once: a line "[OSC] ..." on standard
    output, and the same cause to the listener.

    Message thread, except send, which any thread may call. */
class OscLink : private OscListener, private juce::AsyncUpdater
{
public:
    /** Resolves a host name; may wait for seconds. Called on a thread of its own. */
    using HostLookup = std::function<std::optional<UdpLink::Ipv4Address>(const std::string&)>;

    /** The link starts disconnected and records its traffic in traffic; the listener and the
        recorder must outlive it. */
    OscLink(OscLinkListener& listener, TrafficRecorder& traffic,
            HostLookup lookUp = UdpLink::lookUpIpv4);

    /** Abandons an attempt in progress and closes the link. Returns at once, even while a
        host lookup still waits for its answer. */
    ~OscLink() override;

    /** Begins a connection attempt to host (used as given) from the local port to the remote
        port, each read from its text as atoi reads it. An open link or an attempt in progress
        is closed or abandoned first. The outcome reaches the listener later, on the message
        thread, never from inside this call: an empty host or a port that is not 1-65535 fails
        at the next wake-up, the rest once the host lookup has answered. */
    void connect(const std::string& host, const juce::String& localPortText,
                 const juce::String& remotePortText);

    /** Closes the link, or abandons the attempt in progress, whose outcome is then never
        reported. The reply port stays as it is. */
    void disconnect();

    /** The send route's OSC step: one datagram to the remote host, addressed "/midi" and the
        reply port + 1; nothing while the link is not open. keepAlive marks the matrix's
        keep-alive traffic for the Monitor. Any thread; never overlaps the link's opening or
        closing. */
    void send(const juce::MidiMessage& message, bool keepAlive = false);

    /** The number at the start of a port text as the C library's atoi reads it (leading white
        space, a sign, then digits up to the first other character; 0 when there are none).
        Values beyond the int range are clamped, so they stay out of the port range. */
    static int readPortText(const juce::String& text);

private:
    struct Lookup;

    void handleAsyncUpdate() override;
    void oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue) override;

    void open(const UdpLink::Ipv4Address& remoteHost);
    void fail(juce::String cause);
    void abandonLookup();
    void closeSocket();
    /** Receives and dispatches at most 25 datagrams, then returns to the message loop; the
        socket stays readable, so the rest follow at the next wake-up. */
    void receiveDatagrams();
    /** The Monitor's records of what the link drops; status is the codec's for `malformed`. */
    void recordDatagram(TrafficEvent event, const UdpLink::ReceiveResult& received,
                        const uint8_t* buffer, int status = 0);

    OscLinkListener& listener;
    TrafficRecorder& traffic;
    const HostLookup lookUp;

    // The attempt in progress; message thread only.
    bool connecting = false;
    std::string host;
    int localPort = 0, remotePort = 0;
    juce::String failure;           // a cause found before the lookup, reported at wake-up
    std::shared_ptr<Lookup> lookup; // the lookup the attempt waits for, shared with its thread

    /** Held to set and clear socket and around each send on it: the datagram is built, sent
        and recorded under it (recording takes the traffic ring's spin lock), and nothing else
        is taken under it; the socket opens and closes outside. External controllers' MIDI
        input threads take it while their device layer's lock is held (see the lock order in
        KovCore.h). Only the message thread changes socket, so it reads it without the lock. */
    juce::CriticalSection oscLock;
    std::unique_ptr<UdpLink> socket; // guarded by oscLock; null unless connected

    /** The messages of the datagram being parsed that reached oscMessageReceived. */
    int messagesTaken = 0;

    /** The OSC port of the last MIDI message received (0-15), which selects the address of
        outgoing messages. Written on the message thread, read by every sender. */
    std::atomic<int> replyPort{ 0 };

#if !(JUCE_LINUX || JUCE_BSD)
    /** Where the message loop cannot watch a socket, it is read every 1 ms while open. */
    struct PollTimer : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } pollTimer;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OscLink)
};
