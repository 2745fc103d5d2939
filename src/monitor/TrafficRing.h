#pragma once

#include "monitor/TrafficRecord.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

/** The last `capacity` Monitor records and the counters of all traffic ever recorded.

    push runs on any thread, many at once (the send route, MIDI input threads, the message
    thread). They share one spin lock, held only to copy one record into its slot, so that no
    writer waits for more than the copy of a few records: the reader copies out in batches of
    at most `readBatch` records per hold. The counters are atomics apart from the lock. */
class TrafficRing
{
public:
    static constexpr std::size_t capacity = 10000;
    static constexpr std::size_t readBatch = 32;

    /** The counters one link keeps: messages in, messages out, and drops by cause (indexed by
        TrafficEvent; the `message` entry stays 0). */
    struct LinkCounts
    {
        std::uint64_t in = 0, out = 0;
        std::array<std::uint64_t, numTrafficEvents> drops{};
    };
    using Counts = std::array<LinkCounts, numTrafficLinks>;

    TrafficRing();

    /** Stores a copy of record with the next sequence number, overwriting the oldest once the
        ring is full, and counts it. Any thread. */
    void push(const TrafficRecord& record);

    /** The sequence number the next record will get: the number of records ever pushed. */
    std::uint64_t end() const;

    struct ReadResult
    {
        std::size_t count;         // records copied into out, oldest first
        std::uint64_t next;        // where the following read goes on
        std::uint64_t overwritten; // records from `from` on that were gone before this read
    };

    /** Copies up to maxCount records from sequence `from` on into out (one batch under the
        lock). Records already overwritten are skipped and counted. Any thread. */
    ReadResult read(std::uint64_t from, TrafficRecord* out, std::size_t maxCount) const;

    /** The counters now; each value is exact, though not all of one instant. Any thread. */
    Counts counts() const;

private:
    mutable juce::SpinLock lock;
    std::unique_ptr<TrafficRecord[]> slots; // guarded by lock
    std::uint64_t written = 0;              // guarded by lock

    struct AtomicCounts
    {
        std::atomic<std::uint64_t> in{ 0 }, out{ 0 };
        std::array<std::atomic<std::uint64_t>, numTrafficEvents> drops{};
    };
    std::array<AtomicCounts, numTrafficLinks> counters;

    JUCE_DECLARE_NON_COPYABLE(TrafficRing)
};
