#include "traffic/TrafficMonitor.h"

#include "traffic/TrafficText.h"

#include <algorithm>
#include <cmath>
#include <string>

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
                                const juce::MidiMessage& message, bool keepAlive)
{
    recordMidi(link, direction, message.getRawData(), (std::size_t) message.getRawDataSize(), -1,
               keepAlive);
}

// Any thread.
void TrafficMonitor::recordMidi(TrafficLink link, TrafficDirection direction,
                                const std::uint8_t* data, std::size_t size, int oscPort,
                                bool keepAlive)
{
    auto* monitor = current.load(std::memory_order_acquire);
    if (monitor == nullptr)
        return;

    TrafficRecord record;
    record.link = link;
    record.direction = direction;
    record.oscPort = (std::int8_t) oscPort;
    record.size = (std::uint32_t) size;
    record.keepAlive = keepAlive;
    if (direction == TrafficDirection::in &&
        (link == TrafficLink::midi || link == TrafficLink::osc))
        record.event = TrafficText::classifyReceived(data, size);
    monitor->add(record, data, size);
}

// Any thread.
void TrafficMonitor::recordDatagram(TrafficEvent event, const std::uint8_t* data, std::size_t count,
                                    std::size_t size, const std::array<std::uint8_t, 4>& sender,
                                    int senderPort, int oscStatus)
{
    TrafficRecord record;
    record.link = TrafficLink::osc;
    record.event = event;
    record.oscStatus = (std::int8_t) oscStatus;
    record.size = (std::uint32_t) size;
    std::copy(sender.begin(), sender.end(), record.sender);
    record.senderPort = (std::uint16_t) senderPort;
    // The address: the text at the start of a single message (a bundle's is "#bundle").
    const auto textEnd = std::find(
        data, data + std::min<std::size_t>(count, sizeof record.text - 1), std::uint8_t(0));
    std::copy(data, textEnd, record.text);
    TrafficMonitor::record(record, data, count);
}

// Any thread.
void TrafficMonitor::recordNotMidi(const OscParsedMessage& message)
{
    TrafficRecord record;
    record.link = TrafficLink::osc;
    record.event = TrafficEvent::notMidi;
    record.typeTag = message.numArgs > 0 ? message.argTypes[0] : 0;
    std::string address;
    for (int i = 0; i < message.numPathParts; ++i)
        address.append("/").append(message.pathParts[i]);
    address.copy(record.text, sizeof record.text - 1);
    TrafficMonitor::record(record);
}

// Any thread.
void TrafficMonitor::record(TrafficRecord record, const std::uint8_t* data, std::size_t count)
{
    if (auto* monitor = current.load(std::memory_order_acquire))
        monitor->add(record, data, count);
}

void TrafficMonitor::add(TrafficRecord& record, const std::uint8_t* data, std::size_t count)
{
    const auto ticks = juce::Time::getHighResolutionTicks() - startTicks;
    record.microseconds = (std::int64_t)((double) ticks * 1.0e6 /
                                         (double) juce::Time::getHighResolutionTicksPerSecond());
    ring.push(record, data, count);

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
