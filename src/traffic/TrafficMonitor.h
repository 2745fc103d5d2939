#pragma once

#include "codec/OscParsedMessage.h"
#include "traffic/TrafficRecord.h"
#include "traffic/TrafficRing.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** The program's traffic log: every message in and out of every link, and every drop with its
    cause, recorded where the traffic is into a TrafficRing, and a wake-up of the readers on the
    message thread.

    The links record through the static functions, which reach the one monitor that exists
    (none: they do nothing). Readers are woken at most 30 times a second, and only while
    records arrive: the first record after a wake-up posts one message; a wake-up that comes
    sooner than 1/30 s after the previous one waits in a one-shot timer, which stops itself.
    So nothing runs while nothing happens.

    Construction and destruction on the message thread, before any link can record and after
    every link has stopped; the static functions on any thread. */
class TrafficMonitor : private juce::AsyncUpdater, private juce::Timer
{
public:
    /** Hears that traffic arrived: on the message thread, with the links and directions that
        saw any since the last call. Readers then read the ring from where they stopped. */
    class Listener
    {
    public:
        virtual void trafficArrived(TrafficLinkMask links) = 0;

    protected:
        ~Listener() = default;
    };

    /** Becomes the monitor that the static functions record into; there is one at a time. */
    TrafficMonitor();
    ~TrafficMonitor() override;

    /** A MIDI message that passed a link. Received messages of MIDI and OSC are classified as
        the matrix takes them (TrafficText::classifyReceived). oscPort is the port of the OSC
        address (0-3), -1 elsewhere; keepAlive marks the matrix's keep-alive and its answer to
        a ping. Any thread. */
    static void recordMidi(TrafficLink link, TrafficDirection direction,
                           const juce::MidiMessage& message, bool keepAlive = false);
    static void recordMidi(TrafficLink link, TrafficDirection direction, const std::uint8_t* data,
                           std::size_t size, int oscPort = -1, bool keepAlive = false);

    /** A datagram that the OSC link dropped or rejected whole: event foreignSender, tooLong,
        unmatchedAddress or malformed (with the codec's status). size is its length, data its
        first `count` bytes (what the receive buffer took), all kept as far as the ring's byte
        store holds them; the text is the address at its start, cut to fit. Any thread. */
    static void recordDatagram(TrafficEvent event, const std::uint8_t* data, std::size_t count,
                               std::size_t size, const std::array<std::uint8_t, 4>& sender,
                               int senderPort, int oscStatus = 0);

    /** An OSC message whose first argument is no MIDI; its address is made of the names of
        the entries it matched. Any thread. */
    static void recordNotMidi(const OscParsedMessage& message);

    /** Anything else the links fill in themselves; stamped here. The record's bytes are
        data's first `count` (all kept, as far as the ring's byte store holds them); without
        data, its own. Any thread. */
    static void record(TrafficRecord record, const std::uint8_t* data = nullptr,
                       std::size_t count = 0);

    TrafficRing& getRing() noexcept { return ring; }

    /** Message thread; a listener must be removed before it is deleted. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    static constexpr double minWakeIntervalMs = 1000.0 / 30.0;

private:
    void add(TrafficRecord& record, const std::uint8_t* data, std::size_t count);
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void wakeReaders();

    static std::atomic<TrafficMonitor*> current;

    TrafficRing ring;
    const std::int64_t startTicks;
    std::atomic<TrafficLinkMask> activity{ 0 }; // links seen since the last wake-up
    std::atomic<bool> wakePending{ false };     // a wake-up is posted or waits in the timer
    double lastWakeMs = 0;                      // message thread only
    juce::ListenerList<Listener> listeners;     // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrafficMonitor)
};
