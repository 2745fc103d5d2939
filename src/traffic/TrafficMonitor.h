#pragma once

#include "traffic/TrafficRecord.h"
#include "traffic/TrafficRecorder.h"
#include "traffic/TrafficRing.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** The program's traffic log, the recorder every link records into: every message in and out
    of every link, and every drop with its cause, kept in a TrafficRing, and a wake-up of the
    readers on the message thread.

    Readers are woken at most 30 times a second, and only while records arrive: the first
    record after a wake-up posts one message; a wake-up that comes sooner than 1/30 s after the
    previous one waits in a one-shot timer, which stops itself. So nothing runs while nothing
    happens.

    Construction and destruction on the message thread, before any link can record and after
    every link has stopped; recording on any thread. */
class TrafficMonitor : public TrafficRecorder, private juce::AsyncUpdater, private juce::Timer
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

    TrafficMonitor();
    ~TrafficMonitor() override;

    /** Stamps the record with the time since the monitor was made and keeps it in the ring. */
    void record(TrafficRecord record, const std::uint8_t* data = nullptr,
                std::size_t count = 0) override;

    TrafficRing& getRing() noexcept { return ring; }

    /** Message thread; a listener must be removed before it is deleted. */
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    static constexpr double minWakeIntervalMs = 1000.0 / 30.0;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void wakeReaders();

    TrafficRing ring;
    const std::int64_t startTicks;
    std::atomic<TrafficLinkMask> activity{ 0 }; // links seen since the last wake-up
    std::atomic<bool> wakePending{ false };     // a wake-up is posted or waits in the timer
    double lastWakeMs = 0;                      // message thread only
    juce::ListenerList<Listener> listeners;     // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrafficMonitor)
};
