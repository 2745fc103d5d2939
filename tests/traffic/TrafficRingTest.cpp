/*
 * Checks the ring that keeps the latest traffic records and the monitor that wakes listeners about
 * them. The ring tests push records whose content can be predicted, read them back by sequence
 * number and compare content, order and the count of overwritten records; long messages also go
 * through a byte store that newer messages overwrite. One test runs four writers against a reader,
 * with redundant fields in each record to expose mixed-up content. The monitor test pumps the
 * message loop and measures when and with which links its listener is called.
 */
#include "traffic/TrafficRing.h"
#include "traffic/TrafficMonitor.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
TrafficRecord recordOf(TrafficLink link, TrafficDirection direction, std::uint32_t tag,
                       TrafficEvent event = TrafficEvent::message)
{
    TrafficRecord record;
    record.link = link;
    record.direction = direction;
    record.event = event;
    record.size = 4;
    // The tag goes into the message bytes themselves, so reading it back shows that the content
    // survived and not just the header fields.
    std::memcpy(record.bytes, &tag, sizeof tag);
    return record;
}

std::uint32_t tagOf(const TrafficRecord& record)
{
    std::uint32_t tag;
    std::memcpy(&tag, record.bytes, sizeof tag);
    return tag;
}

/** Reads everything from `from` on, as a reader does, batch by batch. */
std::vector<TrafficRecord> readAll(const TrafficRing& ring, std::uint64_t from,
                                   std::uint64_t* overwritten = nullptr)
{
    std::vector<TrafficRecord> all;
    TrafficRecord batch[TrafficRing::readBatch];
    for (;;)
    {
        const auto result = ring.read(from, batch, TrafficRing::readBatch);
        // Added up over all batches, since a writer may overtake the reader between any two reads.
        if (overwritten != nullptr)
            *overwritten += result.overwritten;
        all.insert(all.end(), batch, batch + result.count);
        from = result.next;
        // A read that returns no records is the only end condition; a partly filled batch leads to
        // one more read.
        if (result.count == 0)
            return all;
    }
}

TEST(TrafficRing, KeepsTheLastTenThousandAndCountsWhatWasOverwritten)
{
    TrafficRing ring;
    // 1234 more than fit, so the records numbered 0 to 1233 are gone and the oldest one left is
    // 1234.
    const auto total = TrafficRing::capacity + 1234;
    for (std::uint32_t i = 0; i < total; ++i)
        ring.push(recordOf(TrafficLink::midi, TrafficDirection::in, i));

    std::uint64_t overwritten = 0;
    const auto all = readAll(ring, 0, &overwritten);
    EXPECT_EQ(overwritten, 1234u);
    ASSERT_EQ(all.size(), TrafficRing::capacity);
    // The sequence numbers have to run on without a gap or a repeat across the batch borders.
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i].sequence, 1234 + i);
    // One writer pushes tag i as record i, so tag and sequence number agree.
    EXPECT_EQ(tagOf(all.front()), 1234u);
    EXPECT_EQ(tagOf(all.back()), total - 1);

    // A reader that is up to date gets nothing and loses nothing.
    TrafficRecord one;
    const auto result = ring.read(ring.end(), &one, 1);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(result.overwritten, 0u);
    EXPECT_EQ(result.next, total);
}

TEST(TrafficRing, CountsEveryRecordByLinkDirectionAndCause)
{
    TrafficRing ring;
    ring.push(recordOf(TrafficLink::osc, TrafficDirection::in, 0));
    ring.push(recordOf(TrafficLink::osc, TrafficDirection::in, 0, TrafficEvent::tooLong));
    ring.push(recordOf(TrafficLink::osc, TrafficDirection::in, 0, TrafficEvent::tooLong));
    ring.push(recordOf(TrafficLink::osc, TrafficDirection::out, 0));
    ring.push(recordOf(TrafficLink::slot2, TrafficDirection::out, 0));
    const auto counts = ring.counts();
    const auto& osc = counts[(size_t) TrafficLink::osc];
    // Dropped messages count as traffic as well: one message and two that were too long make 3 in,
    // while drops holds the 2 alone.
    EXPECT_EQ(osc.in, 3u);
    EXPECT_EQ(osc.out, 1u);
    EXPECT_EQ(osc.drops[(size_t) TrafficEvent::tooLong], 2u);
    EXPECT_EQ(osc.drops[(size_t) TrafficEvent::message], 0u);
    EXPECT_EQ(counts[(size_t) TrafficLink::slot2].out, 1u);
    EXPECT_EQ(counts[(size_t) TrafficLink::midi].in, 0u);
}

std::vector<std::uint8_t> messageOf(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    // Wraps at 256, and as 7 is odd, 256 bytes pass before the pattern repeats. The seed shifts
    // it: seed 2 gives 2, 9, 16, so two messages with different seeds differ at every position.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = (std::uint8_t)(seed + i * 7);
    return bytes;
}

/** Pushes a message of these bytes and returns the record as a reader gets it. */
TrafficRecord pushAndRead(TrafficRing& ring, const std::vector<std::uint8_t>& bytes)
{
    TrafficRecord record;
    record.size = (std::uint32_t) bytes.size();
    ring.push(record, bytes.data(), bytes.size());
    TrafficRecord copy;
    // The newest record is the one before end(). This holds because no other thread pushes between
    // the two calls.
    EXPECT_EQ(ring.read(ring.end() - 1, &copy, 1).count, 1u);
    return copy;
}

TEST(TrafficRing, LongMessagesKeepEveryByteUntilTheStoreOverwritesThem)
{
    TrafficRing ring;
    const std::size_t storeSize = TrafficRing::byteStoreSize;
    // What allBytes falls back to once the rest of a message is gone. The message must have at
    // least maxBytes bytes, or the range would run past its end.
    const auto head = [](const std::vector<std::uint8_t>& bytes)
    { return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + TrafficRecord::maxBytes); };

    // Read back whole although it is far shorter than maxBytes allows for in the later messages.
    const auto shortOne = messageOf(3, 1);
    EXPECT_EQ(ring.allBytes(pushAndRead(ring, shortOne)), shortOne);
    const auto first = messageOf(300, 2);
    const auto firstRecord = pushAndRead(ring, first);
    EXPECT_EQ(ring.allBytes(firstRecord), first);

    // Filled up to a few bytes before the store's end, then one that goes round its end.
    const auto filler = messageOf(storeSize - 300 - 100 + TrafficRecord::maxBytes, 3);
    // Counting only the bytes past maxBytes, the first message takes 300 - maxBytes and this one
    // storeSize - 400. That leaves 100 + maxBytes free, so both must still be readable in full.
    const auto fillerRecord = pushAndRead(ring, filler);
    EXPECT_EQ(ring.allBytes(fillerRecord), filler);
    EXPECT_EQ(ring.allBytes(firstRecord), first) << "the store is not full yet";
    const auto wrapping = messageOf(500, 4);
    const auto wrappingRecord = pushAndRead(ring, wrapping);
    EXPECT_EQ(ring.allBytes(wrappingRecord), wrapping);
    EXPECT_EQ(ring.allBytes(firstRecord), head(first)) << "overwritten: the first bytes stay";
    EXPECT_EQ(ring.allBytes(fillerRecord), head(filler)) << "its start was overwritten";

    // One byte more than the store holds even when the first maxBytes are left out of the count.
    // The previous long message must survive it, which shows that such a message does not displace
    // others.
    const auto huge = messageOf(storeSize + TrafficRecord::maxBytes + 1, 5);
    EXPECT_EQ(ring.allBytes(pushAndRead(ring, huge)), head(huge)) << "more than the store holds";
    EXPECT_EQ(ring.allBytes(wrappingRecord), wrapping) << "and it took nothing from it";
}

// Writers on four threads (the send route, MIDI inputs) and a reader at the same time: every
// record is counted, none is torn, each writer's records keep their order, and what the
// reader missed is exactly what it was told was overwritten.
TEST(TrafficRingConcurrency, WritersAndAReaderNeverTearARecordNorLoseCount)
{
    TrafficRing ring;
    constexpr int numWriters = 4;
    constexpr std::uint32_t perWriter = 40000;
    std::atomic<int> running{ numWriters };
    std::vector<std::thread> writers;
    for (int w = 0; w < numWriters; ++w)
        writers.emplace_back(
            [&ring, &running, w]
            {
                for (std::uint32_t i = 0; i < perWriter; ++i)
                {
                    // The writer's number doubles as the link, so the reader can tell the writers
                    // apart and the per-link counts can be checked at the end.
                    auto record = recordOf((TrafficLink) w, TrafficDirection::in, i);
                    record.senderPort = (std::uint16_t)(i & 0xFFFF); // must match the tag
                    ring.push(record);
                }
                --running;
            });

    std::uint64_t next = 0, seen = 0, overwritten = 0;
    // Signed and starting at -1, so that each writer's first tag, 0, already counts as larger than
    // the last one.
    std::array<std::int64_t, numWriters> lastTag;
    lastTag.fill(-1);
    TrafficRecord batch[TrafficRing::readBatch];
    for (bool done = false; !done;)
    {
        // Taken before the ring is drained, not after. Once it is true every push has finished, so
        // the drain that follows finds the last records; asked afterwards, records pushed in
        // between would be missed.
        done = running == 0;
        for (;;)
        {
            const auto result = ring.read(next, batch, TrafficRing::readBatch);
            overwritten += result.overwritten;
            for (std::size_t i = 0; i < result.count; ++i)
            {
                const auto& r = batch[i];
                // result.next is one past the last record of the batch: with next 200 and 64
                // records, the first is number 136.
                ASSERT_EQ(r.sequence, result.next - result.count + i);
                ASSERT_EQ(r.senderPort, tagOf(r) & 0xFFFF) << "a torn record";
                auto& last = lastTag[(size_t) r.link];
                ASSERT_GT((std::int64_t) tagOf(r), last) << "out of order";
                last = tagOf(r);
            }
            seen += result.count;
            next = result.next;
            if (result.count == 0)
                break;
        }
    }
    for (auto& writer : writers)
        writer.join();

    EXPECT_EQ(ring.end(), (std::uint64_t) numWriters * perWriter);
    // Every one of the 160000 records was either read or reported as overwritten, never both and
    // never neither.
    EXPECT_EQ(seen + overwritten, ring.end());
    const auto counts = ring.counts();
    for (int w = 0; w < numWriters; ++w)
        EXPECT_EQ(counts[(size_t) w].in, perWriter) << "writer " << w;
}

struct WakeRecorder : TrafficMonitor::Listener
{
    // Read by the test without a lock, so the callbacks have to come on the test's own thread
    // while it pumps.
    std::vector<TrafficLinkMask> wakes;
    std::vector<double> times;
    void trafficArrived(TrafficLinkMask links) override
    {
        wakes.push_back(links);
        times.push_back(juce::Time::getMillisecondCounterHiRes());
    }
};

// Readers and the lamps hear of traffic at most 30 times a second, with the links that saw
// it; once it stops, nothing more comes.
TEST(TrafficMonitor, WakesReadersAtMostThirtyTimesASecondWhileTrafficFlows)
{
    TrafficMonitor monitor;
    WakeRecorder recorder;
    monitor.addListener(&recorder);

    const std::uint8_t note[] = { 0x90, 1, 1 };
    // Both messages are recorded before the loop runs, so the first wake-up has to report the two
    // links together.
    monitor.recordMidi(TrafficLink::midi, TrafficDirection::in, note, 3);
    monitor.recordMidi(TrafficLink::slot2, TrafficDirection::out, note, 3);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.wakes.empty(); }));
    EXPECT_EQ(recorder.wakes.front(),
              trafficLinkBit(TrafficLink::midi, TrafficDirection::in) |
                  trafficLinkBit(TrafficLink::slot2, TrafficDirection::out));

    // 300 ms of steady traffic from another thread.
    std::atomic<bool> stop{ false };
    std::thread writer(
        [&]
        {
            while (!stop)
            {
                monitor.recordMidi(TrafficLink::osc, TrafficDirection::out, note, 3);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    pumpFor(300);
    stop = true;
    writer.join();
    // Gives a wake-up still owed for the last records time to arrive, so that the count taken next
    // is final.
    pumpFor(100);
    const auto wakesAfterTraffic = recorder.wakes.size();

    // 300 ms leave room for about nine wake-ups at 30 a second; asking for four tolerates a slow
    // machine.
    ASSERT_GE(wakesAfterTraffic, 4u);
    // The allowance of 1 ms covers timer rounding.
    for (size_t i = 1; i < recorder.times.size(); ++i)
        EXPECT_GE(recorder.times[i] - recorder.times[i - 1],
                  TrafficMonitor::minWakeIntervalMs - 1.0)
            << "wake " << i;
    // Only the OSC bit: the links of the first wake-up must not be carried over into later ones.
    EXPECT_EQ(recorder.wakes.back(), trafficLinkBit(TrafficLink::osc, TrafficDirection::out));

    pumpFor(200);
    EXPECT_EQ(recorder.wakes.size(), wakesAfterTraffic) << "a wake-up without traffic";
    // The recorder is destroyed before the monitor, which would otherwise be left with a dangling
    // listener.
    monitor.removeListener(&recorder);
}
} // namespace
