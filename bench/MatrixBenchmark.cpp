#include "MatrixHarness.h"
#include "support/ApplicationLoop.h"

#include "engine/MatrixProtocol.h"
#include "support/MessagePump.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Clock = ProbeTimer::Clock;

juce::MidiMessage bytes(int b0, int b1, int b2)
{
    return juce::MidiMessage(b0, b1, b2, 0.0);
}

/** Notes for every cell a Note reaches (grid, extra column 16, extra row, Shift), in a fixed
    shuffled order, in four rounds green, red, yellow, off. Starting from all LEDs off, every
    message changes one LED, and the cycle ends where it started. Velocities vary within each
    colour's range; "off" alternates between Note On velocity 0 and Note Off. */
std::vector<juce::MidiMessage> makeNoteCycle()
{
    struct Address
    {
        int channel, key;
    };
    std::vector<Address> cells;
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
            cells.push_back({ y, x });
        cells.push_back({ y, MatrixProtocol::extraColumn16Key });
    }
    for (int x = 0; x < 16; ++x)
        cells.push_back({ 0, MatrixProtocol::extraRowFirstKey + x });
    cells.push_back({ MatrixProtocol::shiftChannel, MatrixProtocol::shiftKey });

    std::mt19937 random(1234);
    std::shuffle(cells.begin(), cells.end(), random);

    std::vector<juce::MidiMessage> cycle;
    for (const LedColour colour :
         { LedColours::green, LedColours::red, LedColours::yellow, LedColours::off })
        for (size_t i = 0; i < cells.size(); ++i)
        {
            const auto [channel, key] = cells[i];
            const int k = (int) i;
            switch (colour)
            {
                case LedColours::green:
                    cycle.push_back(bytes(0x90 | channel, key, 1 + (k * 7) % 63));
                    break;
                case LedColours::red:
                    cycle.push_back(bytes(0x90 | channel, key, 64 + (k * 5) % 32));
                    break;
                case LedColours::yellow:
                    cycle.push_back(bytes(0x90 | channel, key, 96 + (k * 3) % 32));
                    break;
                default:
                    cycle.push_back(k % 2 == 0 ? bytes(0x90 | channel, key, 0)
                                               : bytes(0x80 | channel, key, 64));
                    break;
            }
        }
    return cycle;
}

/** Pattern controllers whose LED bits do not overlap: the green and red row patterns of every
    grid row, and the column and row patterns of the extra column 16 and 17 and the extra row.
    A first pass sets all eight bits of each (odd controller, value 7F), a second clears them
    (even controller, value 0), so from all LEDs off every message changes eight LEDs and
    the cycle ends where it started. */
std::vector<juce::MidiMessage> makePatternCycle()
{
    struct Target
    {
        int channel, evenController;
    };
    std::vector<Target> targets;
    for (int channel = 0; channel < 16; ++channel)
        for (const int controller : { 16, 18, 32, 34 })
            targets.push_back({ channel, controller });
    for (const int controller : { 64, 66, 72, 74, 80, 82, 88, 90, 96, 98, 104, 106 })
        targets.push_back({ 0, controller });

    std::mt19937 random(4321);
    std::vector<juce::MidiMessage> cycle;
    for (const bool set : { true, false })
    {
        std::shuffle(targets.begin(), targets.end(), random);
        for (const auto& target : targets)
            cycle.push_back(set ? bytes(0xB0 | target.channel, target.evenController + 1, 0x7F)
                                : bytes(0xB0 | target.channel, target.evenController, 0x00));
    }
    return cycle;
}

MatrixHarness::Placement placementOf(const benchmark::State& state)
{
    return state.range(0) != 0 ? MatrixHarness::Placement::windowIfAvailable
                               : MatrixHarness::Placement::offScreen;
}

/** Runs cycle through processMessage over and over, in batches of as many messages as
    change ledsPerPaint LEDs (the second argument). The clock runs for each batch, repaint
    requests included; after each batch the window paints what the batch asked for, outside
    the clock, as the message loop paints between the drain ticks that ask for it. */
void runProcessMessage(benchmark::State& state, const std::vector<juce::MidiMessage>& cycle,
                       int ledsPerMessage)
{
    MatrixHarness harness(placementOf(state));
    if (harness.getFailure().isNotEmpty())
    {
        state.SkipWithError(harness.getFailure().toRawUTF8());
        return;
    }
    auto& matrix = harness.matrix();
    harness.clearLeds();

    // One cycle outside the clock: each message must change as many LEDs as it claims to.
    for (const auto& message : cycle)
    {
        const auto before = harness.snapshotLeds();
        matrix.processMessage(message);
        const auto after = harness.snapshotLeds();
        int changed = 0;
        for (size_t i = 0; i < before.size(); ++i)
            changed += before[i] != after[i] ? 1 : 0;
        if (changed != ledsPerMessage)
        {
            state.SkipWithError("a message of the cycle does not change the expected LEDs");
            return;
        }
    }
    if (!harness.flushRepaints())
    {
        state.SkipWithError("the window did not paint");
        return;
    }

    const int ledsPerPaint = (int) state.range(1);
    const int batch = std::max(1, ledsPerPaint / ledsPerMessage);
    size_t next = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
        {
            matrix.processMessage(cycle[next]);
            if (++next == cycle.size())
                next = 0;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!harness.flushRepaints())
        {
            state.SkipWithError("the window did not paint");
            return;
        }
    }

    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["onScreen"] = harness.isOnScreen() ? 1 : 0;
    state.counters["messagesPerBatch"] = batch;
    state.SetLabel(harness.describePlacement().toStdString() + ", " +
                   std::to_string(batch * ledsPerMessage) + " LED changes per paint");
}

void BM_ProcessNoteOn(benchmark::State& state)
{
    static const auto cycle = makeNoteCycle();
    runProcessMessage(state, cycle, 1);
}

void BM_ProcessPatternControlChange(benchmark::State& state)
{
    static const auto cycle = makePatternCycle();
    runProcessMessage(state, cycle, 8);
}

double percentile(const std::vector<double>& sorted, double fraction)
{
    const auto rank = (size_t) std::ceil(fraction * (double) sorted.size());
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

/** A thread other than the message thread calls the matrix's MIDI input callback, through
    the virtual input "Sequencer", with probes 0.5 to 2.5 ms apart (and, with LED traffic, a
    burst of notes before each probe, which repaint the window). The message thread runs the
    JUCE message loop. A probe is a Note On of the hidden probe cell that changes its LED; its
    delay is the time from just before the callback to the moment the matrix, applying it,
    mirrors that LED. */
void BM_MidiInputToProcessingDelay(benchmark::State& state)
{
    constexpr int numProbes = 4000;
    constexpr int notesPerProbe = 8;
    const bool withLedTraffic = state.range(1) != 0;
    const bool applicationLoop = state.range(2) != 0;

    MatrixHarness harness(placementOf(state), MatrixLayout::small);
    if (harness.getFailure().isNotEmpty())
    {
        state.SkipWithError(harness.getFailure().toRawUTF8());
        return;
    }
    harness.clearLeds();

    static const auto notes = []
    {
        std::vector<juce::MidiMessage> traffic;
        for (const auto& note : makeNoteCycle())
            if (note.getChannel() - 1 != MatrixHarness::probeY ||
                note.getNoteNumber() != MatrixHarness::probeX)
                traffic.push_back(note);
        return traffic;
    }();
    const juce::MidiMessage probes[] = {
        bytes(0x90 | MatrixHarness::probeY, MatrixHarness::probeX, 127),
        bytes(0x90 | MatrixHarness::probeY, MatrixHarness::probeX, 0),
    };
    auto& input = harness.sequencerInput();
    auto& timing = harness.timing();

    std::vector<double> delaysUs;
    for (auto _ : state)
    {
        timing.startRecording(numProbes);
        std::vector<Clock::time_point> sentAt((size_t) numProbes);

        std::thread sequencer(
            [&]
            {
                std::mt19937 random(99);
                std::uniform_int_distribution<int> gapUs(500, 2500);
                size_t nextNote = 0;
                auto due = Clock::now();
                for (int i = 0; i < numProbes; ++i)
                {
                    due += std::chrono::microseconds(gapUs(random));
                    std::this_thread::sleep_until(due);
                    if (withLedTraffic)
                        for (int n = 0; n < notesPerProbe; ++n)
                        {
                            input.deliver(notes[nextNote]);
                            nextNote = (nextNote + 1) % notes.size();
                        }
                    sentAt[(size_t) i] = Clock::now();
                    input.deliver(probes[i % 2]);
                }
            });

        const auto allProcessed = [&] { return timing.numRecorded() == numProbes; };
        const int timeoutMs = numProbes * 3 + 5000;
        const bool complete = applicationLoop ? runApplicationLoopUntil(allProcessed, timeoutMs)
                                              : pumpUntil(allProcessed, timeoutMs);
        sequencer.join();
        if (!complete)
        {
            state.SkipWithError("not every probe was processed");
            return;
        }

        for (int i = 0; i < numProbes; ++i)
            delaysUs.push_back(
                std::chrono::duration<double, std::micro>(timing.timeOf(i) - sentAt[(size_t) i])
                    .count());
    }

    std::sort(delaysUs.begin(), delaysUs.end());
    const auto median = percentile(delaysUs, 0.5);
    const auto p99 = percentile(delaysUs, 0.99);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["max_us"] = delaysUs.back();
    state.counters["messages"] = (double) delaysUs.size();
    state.counters["onScreen"] = harness.isOnScreen() ? 1 : 0;
    state.SetLabel(harness.describePlacement().toStdString() +
                   (withLedTraffic ? ", 8 notes per probe" : ", probes only") +
                   (applicationLoop ? ", application loop" : ", test pump loop") + ": median " +
                   juce::String(median, 0).toStdString() + " us, p99 " +
                   juce::String(p99, 0).toStdString() + " us");
}

// Arguments: on-screen window (1, when there is a display) or off-screen (0); LED changes
// between two paints.
const bool throughputRegistered = []
{
    const std::pair<const char*, void (*)(benchmark::State&)> kinds[] = {
        { "BM_ProcessNoteOn", BM_ProcessNoteOn },
        { "BM_ProcessPatternControlChange", BM_ProcessPatternControlChange }
    };
    // The window paints between batches, which takes milliseconds of wall time: the batch
    // counts are fixed so that each case runs for a few seconds.
    const std::pair<int, int> windowCases[] = { { 16, 1000 }, { 256, 250 }, { 1024, 100 } };
    for (const auto& [name, function] : kinds)
    {
        for (const auto& [ledsPerPaint, batches] : windowCases)
            benchmark::RegisterBenchmark(name, function)
                ->ArgNames({ "window", "ledsPerPaint" })
                ->Args({ 1, ledsPerPaint })
                ->Iterations(batches)
                ->UseManualTime();
        benchmark::RegisterBenchmark(name, function)
            ->ArgNames({ "window", "ledsPerPaint" })
            ->Args({ 0, 1024 })
            ->UseManualTime();
    }
    return true;
}();

// Arguments: window (as above); a burst of LED notes before each probe; the message loop the
// application runs (1) or the one the tests pump (0).
BENCHMARK(BM_MidiInputToProcessingDelay)
    ->ArgNames({ "window", "notes", "appLoop" })
    ->Args({ 1, 0, 1 })
    ->Args({ 1, 1, 1 })
    ->Args({ 0, 1, 1 })
    ->Args({ 1, 0, 0 })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
