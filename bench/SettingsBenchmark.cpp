#include "settings/AtomicFile.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsFile.h"

#include <benchmark/benchmark.h>

// Reading, writing and saving a settings file of 100, 10 000 and 50 000 keys. Each reports the
// time per key ("per_key"); bench/settings_bench.py sets them against the 100-key figure.
namespace
{
constexpr benchmark::IterationCount keyCounts[] = { 100, 10000, 50000 };

/** A four-character key name for every n below 36^4. */
juce::String keyName(int n)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    juce::String name;
    for (int i = 0; i < 4; ++i, n /= 36)
        name = juce::String::charToString(digits[n % 36]) + name;
    return name;
}

SettingsDocument::Entries entriesOf(int keys)
{
    SettingsDocument::Entries entries;
    for (int n = 0; n < keys; ++n)
        entries.push_back({ keyName(n), "Port " + juce::String(n) });
    return entries;
}

juce::File benchFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("kov_settings_bench_" +
                      juce::String(juce::Time::getCurrentTime().toMilliseconds()));
}

void reportPerKey(benchmark::State& state)
{
    state.counters["per_key"] =
        benchmark::Counter((double) state.range(0), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.SetComplexityN(state.range(0));
}

// What a start pays for the file: read, checked, parsed and held, the keys without values so
// that 50 000 of them fit the 1 MiB that the reader accepts.
void settingsRead(benchmark::State& state)
{
    const auto keys = (int) state.range(0);
    juce::String text = "<PROPERTIES>";
    for (int n = 0; n < keys; ++n)
        text << "<VALUE name=\"" << keyName(n) << "\"/>";
    text << "</PROPERTIES>";
    const auto folder = benchFolder();
    const auto file = folder.getChildFile("Pendrax_KOV16x16.xml");
    folder.createDirectory();
    file.replaceWithText(text);

    for (auto _ : state)
    {
        SettingsFile settings(file);
        benchmark::DoNotOptimize(settings.getValue(keyName(keys - 1)));
    }

    folder.deleteRecursively();
    reportPerKey(state);
}

// The text of a save.
void settingsWrite(benchmark::State& state)
{
    const auto entries = entriesOf((int) state.range(0));

    for (auto _ : state)
        benchmark::DoNotOptimize(SettingsDocument::serialise(entries));

    reportPerKey(state);
}

// The whole save: the text made and written by atomic replacement, synced to the disk; in real
// time, as the disk takes part. (The store itself refuses to save the 50 000 keys: in this
// layout they take more than the 1 MiB that the reader accepts.)
void settingsSave(benchmark::State& state)
{
    const auto entries = entriesOf((int) state.range(0));
    const auto folder = benchFolder();
    const auto file = folder.getChildFile("Pendrax_KOV16x16.xml");

    for (auto _ : state)
        AtomicFile::replace(file, SettingsDocument::serialise(entries));

    folder.deleteRecursively();
    reportPerKey(state);
}

void keyCountsOf(benchmark::internal::Benchmark* b)
{
    for (const auto keys : keyCounts)
        b->Arg(keys);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(settingsRead)->Apply(keyCountsOf);
BENCHMARK(settingsWrite)->Apply(keyCountsOf);
BENCHMARK(settingsSave)->Apply(keyCountsOf)->UseRealTime();
} // namespace
