/*
 * Keeps recent traffic in two circular buffers under one spin lock: record slots, and a byte store
 * for the part of a message that does not fit its slot. Both are addressed by running totals
 * (written, bytesWritten) taken modulo the size, so a saved total tells later whether its data has
 * been overwritten. push fills both, read copies slots out, and allBytes joins a copied record
 * with its stored bytes.
 */
#include "traffic/TrafficRing.h"

#include <algorithm>

TrafficRing::TrafficRing()
    : slots(new TrafficRecord[capacity])
    , byteStore(new std::uint8_t[byteStoreSize])
{
}

// Any thread.
void TrafficRing::push(const TrafficRecord& record, const std::uint8_t* data, std::size_t count)
{
    // Counted before the lock is taken, as atomics need none. A dropped record counts in its
    // direction's total as well as under its cause.
    auto& counter = counters[(size_t) record.link];
    (record.direction == TrafficDirection::in ? counter.in : counter.out)
        .fetch_add(1, std::memory_order_relaxed);
    if (record.event != TrafficEvent::message)
        counter.drops[(size_t) record.event].fetch_add(1, std::memory_order_relaxed);

    const auto kept = std::min(count, (std::size_t) TrafficRecord::maxBytes);
    const auto more = count - kept;
    const juce::SpinLock::ScopedLockType sl(lock);
    auto& slot = slots[written % capacity];
    slot = record;
    slot.sequence = written++;
    if (data == nullptr)
        return;
    std::copy(data, data + kept, slot.bytes);
    std::fill(slot.bytes + kept, std::end(slot.bytes), std::uint8_t(0));
    slot.storedAt = bytesWritten;
    slot.numStored = 0;
    // A tail longer than the whole store would overwrite itself, so numStored stays 0 and the
    // slot's first bytes are what remains.
    if (more == 0 || more > byteStoreSize)
        return;
    const auto at = (std::size_t)(bytesWritten % byteStoreSize);
    // With at 6 bytes before the end and more = 10, first is 6 and the other 4 bytes go to the
    // start of the store.
    const auto first = std::min(more, byteStoreSize - at);
    std::copy(data + kept, data + kept + first, byteStore.get() + at);
    std::copy(data + kept + first, data + count, byteStore.get());
    slot.numStored = (std::uint32_t) more;
    bytesWritten += more;
}

std::vector<std::uint8_t> TrafficRing::allBytes(const TrafficRecord& record) const
{
    std::vector<std::uint8_t> all(record.bytes, record.bytes + record.numKeptBytes());
    if (record.numStored == 0)
        return all;
    const juce::SpinLock::ScopedLockType sl(lock);
    // Once more than byteStoreSize bytes have been written since storedAt, at least the tail's
    // first byte is gone, so the whole tail is left out.
    if (record.storedAt + byteStoreSize < bytesWritten)
        return all;
    const auto at = (std::size_t)(record.storedAt % byteStoreSize);
    const auto first = std::min((std::size_t) record.numStored, byteStoreSize - at);
    all.insert(all.end(), byteStore.get() + at, byteStore.get() + at + first);
    all.insert(all.end(), byteStore.get(), byteStore.get() + (record.numStored - first));
    return all;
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
    // With 10050 written and from = 0, oldest and first are 50: a full batch of 32 returns next =
    // 82 and overwritten = 50. A from beyond written gives count 0 and leaves next at from.
    const auto oldest = written > capacity ? written - capacity : 0;
    const auto first = std::max(from, oldest);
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
