#include "traffic/TrafficMonitor.h"
#include "traffic/TrafficText.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
TrafficRecord noteRecord(int i)
{
    TrafficRecord record;
    record.link = TrafficLink::osc;
    record.oscPort = 0;
    record.microseconds = 1234567 + i;
    record.size = 3;
    const std::uint8_t note[] = { (std::uint8_t)(0x90 | (i & 15)), (std::uint8_t)(i & 15), 100 };
    std::memcpy(record.bytes, note, 3);
    return record;
}

// What a link pays to record one message, no reader attached (the Monitor closed).
void recordOneMessage(benchmark::State& state)
{
    TrafficMonitor monitor;
    const std::uint8_t note[] = { 0x93, 5, 100 };
    for (auto _ : state)
        monitor.recordMidi(TrafficLink::osc, TrafficDirection::in, note, sizeof note, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(recordOneMessage);

// One Monitor line made from its record: what --trace pays per message.
void formatOneLine(benchmark::State& state)
{
    const auto record = noteRecord(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(TrafficText::line(record));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(formatOneLine);
} // namespace
