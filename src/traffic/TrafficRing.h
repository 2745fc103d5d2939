#pragma once

#include "traffic/TrafficRecord.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

/** The last `capacity` Monitor records, the bytes of their long messages, and the counters of
    all traffic ever recorded.

    push runs on any thread, many at once (the send route, MIDI input threads, the message
    thread). They share one spin lock, held only to copy one record into its slot (and a long
    message's bytes into the byte store), so that no writer waits for more than the copy of a
    few records: the reader copies out in batches of at most `readBatch` records per hold. The
    counters are atomics apart from the lock.

    The byte store keeps the bytes after a record's first TrafficRecord::maxBytes, the newest
    `byteStoreSize` bytes of all such messages; older ones are overwritten. */
class TrafficRing
{
public:
    static constexpr std::size_t capacity = 10000;
    static constexpr std::size_t readBatch = 32;
    static constexpr std::size_t byteStoreSize = 1 << 20;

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
        ring is full, and counts it. With data, the copy's bytes are data's first `count`
        (those beyond TrafficRecord::maxBytes go into the byte store, unless they are more than
        it holds); without, the record's own bytes stay. Any thread. */
    void push(const TrafficRecord& record, const std::uint8_t* data = nullptr,
              std::size_t count = 0);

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

    /** Every byte kept of a record that this ring stored (also a copy read out of it): its
        first bytes, then those in the byte store while they have not been overwritten. Fewer
        than record.size when the message had more than were at hand or kept. Any thread. */
    std::vector<std::uint8_t> allBytes(const TrafficRecord& record) const;

    /** The counters now; each value is exact, though not all of one instant. Any thread. */
    Counts counts() const;

private:
    mutable juce::SpinLock lock;
    std::unique_ptr<TrafficRecord[]> slots;    // guarded by lock
    std::uint64_t written = 0;                 // guarded by lock
    std::unique_ptr<std::uint8_t[]> byteStore; // guarded by lock
    std::uint64_t bytesWritten = 0;            // guarded by lock

    struct AtomicCounts
    {
        std::atomic<std::uint64_t> in{ 0 }, out{ 0 };
        std::array<std::atomic<std::uint64_t>, numTrafficEvents> drops{};
    };
    std::array<AtomicCounts, numTrafficLinks> counters;

    JUCE_DECLARE_NON_COPYABLE(TrafficRing)
};
