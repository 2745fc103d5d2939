/*
 * Keeps records in a circular array addressed by sequence number modulo capacity. push writes at
 * written, and read copies out from a position the caller keeps, so several readers can follow the
 * ring independently.
 */
#include "monitor/TrafficRing.h"

#include <algorithm>

TrafficRing::TrafficRing()
    : slots(new TrafficRecord[capacity])
{
}

// Any thread.
void TrafficRing::push(const TrafficRecord& record)
{
    auto& counter = counters[(size_t) record.link];
    (record.direction == TrafficDirection::in ? counter.in : counter.out)
        .fetch_add(1, std::memory_order_relaxed);
    if (record.event != TrafficEvent::message)
        counter.drops[(size_t) record.event].fetch_add(1, std::memory_order_relaxed);

    const juce::SpinLock::ScopedLockType sl(lock);
    auto& slot = slots[written % capacity];
    slot = record;
    // Set after the copy, which has just overwritten the slot's sequence with the caller's value.
    slot.sequence = written++;
}

std::uint64_t TrafficRing::end() const
{
    const juce::SpinLock::ScopedLockType sl(lock);
    return written;
}

TrafficRing::ReadResult TrafficRing::read(std::uint64_t from, TrafficRecord* out,
                                          std::size_t maxCount) const
{
    maxCount = std::min(maxCount, readBatch);
    const juce::SpinLock::ScopedLockType sl(lock);
    // With 10005 records written, oldest is 5: a read from 0 starts at 5, reports 5 overwritten,
    // and with 32 copied returns 37 as next.
    const auto oldest = written > capacity ? written - capacity : 0;
    const auto first = std::max(from, oldest);
    // The inner min keeps the unsigned subtraction from wrapping when from lies beyond written;
    // count is then 0.
    const auto count =
        (std::size_t) std::min<std::uint64_t>(maxCount, written - std::min(first, written));
    for (std::size_t i = 0; i < count; ++i)
        out[i] = slots[(first + i) % capacity];
    return { count, first + count, first - std::min(from, first) };
}

TrafficRing::Counts TrafficRing::counts() const
{
    Counts result;
    for (size_t link = 0; link < counters.size(); ++link)
    {
        result[link].in = counters[link].in.load(std::memory_order_relaxed);
        result[link].out = counters[link].out.load(std::memory_order_relaxed);
        for (size_t e = 0; e < counters[link].drops.size(); ++e)
            result[link].drops[e] = counters[link].drops[e].load(std::memory_order_relaxed);
    }
    return result;
}
