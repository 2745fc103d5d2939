#include "monitor/TrafficMonitor.h"

#include "monitor/TrafficText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::atomic<TrafficMonitor*> TrafficMonitor::current{ nullptr };

TrafficMonitor::TrafficMonitor()
    : startTicks(juce::Time::getHighResolutionTicks())
{
    current = this;
}

TrafficMonitor::~TrafficMonitor()
{
    TrafficMonitor* self = this;
    current.compare_exchange_strong(self, nullptr);
    stopTimer();
    cancelPendingUpdate();
}

// Any thread.
void TrafficMonitor::recordMidi(TrafficLink link, TrafficDirection direction,
                                const juce::MidiMessage& message)
{
    recordMidi(link, direction, message.getRawData(), (std::size_t) message.getRawDataSize());
}

// Any thread.
void TrafficMonitor::recordMidi(TrafficLink link, TrafficDirection direction,
                                const std::uint8_t* data, std::size_t size, int oscPort)
{
    auto* monitor = current.load(std::memory_order_acquire);
    if (monitor == nullptr)
        return;

    TrafficRecord record;
    record.link = link;
    record.direction = direction;
    record.oscPort = (std::int8_t) oscPort;
    record.size = (std::uint32_t) size;
    if (size > 0)
        std::memcpy(record.bytes, data, (std::size_t) record.numKeptBytes());
    if (direction == TrafficDirection::in &&
        (link == TrafficLink::midi || link == TrafficLink::osc))
        record.event = TrafficText::classifyReceived(data, size);
    monitor->add(record);
}

// Any thread.
void TrafficMonitor::record(TrafficRecord record)
{
    if (auto* monitor = current.load(std::memory_order_acquire))
        monitor->add(record);
}

void TrafficMonitor::add(TrafficRecord& record)
{
    const auto ticks = juce::Time::getHighResolutionTicks() - startTicks;
    record.microseconds = (std::int64_t)((double) ticks * 1.0e6 /
                                         (double) juce::Time::getHighResolutionTicksPerSecond());
    ring.push(record);

    const auto bit = trafficLinkBit(record.link, record.direction);
    if ((activity.load(std::memory_order_relaxed) & bit) == 0)
        activity.fetch_or(bit, std::memory_order_relaxed);
    // One message per wake-up: writers after the first only read the flag.
    if (!wakePending.load(std::memory_order_acquire) && !wakePending.exchange(true))
        triggerAsyncUpdate();
}

void TrafficMonitor::addListener(Listener* listener)
{
    listeners.add(listener);
}

void TrafficMonitor::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

void TrafficMonitor::handleAsyncUpdate()
{
    const auto wait = lastWakeMs + minWakeIntervalMs - juce::Time::getMillisecondCounterHiRes();
    if (wait > 0)
        startTimer(std::max(1, (int) std::ceil(wait)));
    else
        wakeReaders();
}

void TrafficMonitor::timerCallback()
{
    stopTimer();
    // The first callback of a timer can come early (JUCE's timer thread counts the time it slept
    // before the timer started against it): the interval is checked again.
    handleAsyncUpdate();
}

void TrafficMonitor::wakeReaders()
{
    lastWakeMs = juce::Time::getMillisecondCounterHiRes();
    // Cleared before the readers read: a record that comes meanwhile posts the next wake-up.
    wakePending = false;
    const auto links = activity.exchange(0);
    listeners.call([links](Listener& l) { l.trafficArrived(links); });
}
