#include "traffic/TrafficMonitor.h"

#include <algorithm>
#include <cmath>

TrafficMonitor::TrafficMonitor()
    : startTicks(juce::Time::getHighResolutionTicks())
{
}

TrafficMonitor::~TrafficMonitor()
{
    stopTimer();
    cancelPendingUpdate();
}

// Any thread.
void TrafficMonitor::record(TrafficRecord record, const std::uint8_t* data, std::size_t count)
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
