#include "support/EngineFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace
{
using Protocol = EngineFixture;

TEST_F(Protocol, NoteVelocitySetsColourAtEveryBoundary)
{
    const struct
    {
        int velocity;
        LedColour colour;
    } cases[] = { { 100, 3 }, { 1, 1 },  { 63, 1 },  { 64, 2 },
                  { 95, 2 },  { 96, 3 }, { 127, 3 }, { 0, 0 } };

    for (const auto& c : cases)
    {
        process({ 0x93, 0x05, c.velocity });
        EXPECT_EQ(engine->getLed(5, 3), c.colour) << "velocity " << c.velocity;
    }

    process({ 0x93, 0x05, 0x7F });
    process({ 0x83, 0x05, 0x40 });
    EXPECT_EQ(engine->getLed(5, 3), 0) << "Note Off turns the LED off whatever its velocity";
}

TEST_F(Protocol, NoteRulesAddressTheirCells)
{
    const struct
    {
        int status, key;
        int x, y; // -1: no LED changes
    } cases[] = {
        { 0x90, 0x00, 0, 0 },   { 0x9F, 0x0F, 15, 15 }, { 0x97, 0x40, 16, 7 },
        { 0x97, 0x50, -1, -1 }, { 0x90, 0x6F, 15, 16 }, { 0x90, 0x60, 0, 16 },
        { 0x91, 0x64, -1, -1 }, { 0x9F, 0x60, 16, 16 }, { 0x90, 0x10, -1, -1 },
        { 0x9E, 0x60, -1, -1 }, { 0x90, 0x70, -1, -1 },
    };

    for (const auto& c : cases)
    {
        const auto before = leds.sets.size();
        std::array<std::array<LedColour, 17>, 18> shown{};
        for (int x = 0; x < 18; ++x)
            for (int y = 0; y < 17; ++y)
                shown[(size_t) x][(size_t) y] = engine->getLed(x, y);

        process({ c.status, c.key, 0x7F });

        for (int x = 0; x < 18; ++x)
            for (int y = 0; y < 17; ++y)
            {
                const bool target = x == c.x && y == c.y;
                EXPECT_EQ(engine->getLed(x, y), target ? 3 : shown[(size_t) x][(size_t) y])
                    << "status " << c.status << " key " << c.key << " cell " << x << "," << y;
            }
        EXPECT_EQ(leds.sets.size() - before, c.x < 0 ? 0u : 1u)
            << "status " << c.status << " key " << c.key;
    }
}

TEST_F(Protocol, ShortOrIgnoredMessagesChangeNothing)
{
    process({ 0x90, 0x05 });
    process({ 0xB0, 0x10 });
    process({ 0x90 });
    process({ 0xA0, 0x05, 0x7F });
    process({ 0xC0, 0x05 });
    process({ 0xE0, 0x05, 0x7F });
    process({ 0xF8 });

    EXPECT_TRUE(leds.sets.empty());
    EXPECT_TRUE(sent().empty());
}

// One row per entry of the pattern-controller table: the even controller, the channel it is
// sent on, the LEDs it addresses (leftmost or topmost first), its colour bit, and the even
// controller of the same LEDs' other colour.
struct PatternCase
{
    int controller, channel;
    std::vector<std::pair<int, int>> cells;
    LedColour bit;
    int otherController;
};

std::vector<std::pair<int, int>> line(int x0, int y0, int dx, int dy)
{
    std::vector<std::pair<int, int>> cells;
    for (int i = 0; i < 8; ++i)
        cells.emplace_back(x0 + dx * i, y0 + dy * i);
    return cells;
}

const std::vector<PatternCase> patternCases = {
    { 16, 2, line(0, 2, 1, 0), 1, 32 },   { 18, 9, line(8, 9, 1, 0), 1, 34 },
    { 24, 4, line(4, 0, 0, 1), 1, 40 },   { 26, 15, line(15, 8, 0, 1), 1, 42 },
    { 32, 0, line(0, 0, 1, 0), 2, 16 },   { 34, 13, line(8, 13, 1, 0), 2, 18 },
    { 40, 6, line(6, 0, 0, 1), 2, 24 },   { 42, 4, line(4, 8, 0, 1), 2, 26 },
    { 64, 0, line(16, 0, 0, 1), 1, 72 },  { 66, 0, line(16, 8, 0, 1), 1, 74 },
    { 72, 0, line(16, 0, 0, 1), 2, 64 },  { 74, 0, line(16, 8, 0, 1), 2, 66 },
    { 80, 0, line(17, 0, 0, 1), 1, 88 },  { 82, 0, line(17, 8, 0, 1), 1, 90 },
    { 88, 0, line(17, 0, 0, 1), 2, 80 },  { 90, 0, line(17, 8, 0, 1), 2, 82 },
    { 96, 0, line(0, 16, 1, 0), 1, 104 }, { 98, 0, line(8, 16, 1, 0), 1, 106 },
    { 104, 0, line(0, 16, 1, 0), 2, 96 }, { 106, 0, line(8, 16, 1, 0), 2, 98 },
    { 96, 15, { { 16, 16 } }, 1, 104 },   { 104, 15, { { 16, 16 } }, 2, 96 },
};

TEST_F(Protocol, PatternControllersSetTheirBitAndKeepTheOther)
{
    for (const auto& c : patternCases)
    {
        const auto other = 3 - c.bit;
        // The odd controller with every value bit: all LEDs of the line get the other colour.
        process({ 0xB0 | c.channel, c.otherController + 1, 0x7F });

        // Even controller: pattern 0x55 | 0 << 7 sets LEDs 0, 2, 4 and 6 (only LED 0 of Shift).
        process({ 0xB0 | c.channel, c.controller, 0x55 });
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            const auto [x, y] = c.cells[i];
            EXPECT_EQ(engine->getLed(x, y), (i % 2 == 0) ? 3 : other)
                << "controller " << c.controller << " channel " << c.channel << " LED " << i;
        }

        // Odd controller with value 0: only pattern bit 7 is set.
        process({ 0xB0 | c.channel, c.controller + 1, 0x00 });
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            const auto [x, y] = c.cells[i];
            EXPECT_EQ(engine->getLed(x, y), i == 7 ? 3 : other)
                << "controller " << c.controller + 1 << " channel " << c.channel << " LED " << i;
        }

        for (const auto controller : { c.controller, c.otherController })
            process({ 0xB0 | c.channel, controller, 0x00 });
        for (auto [x, y] : c.cells)
            EXPECT_EQ(engine->getLed(x, y), 0) << "controller " << c.controller;
    }
}

TEST_F(Protocol, PatternControllersOutsideTheirChannelsChangeNothing)
{
    const struct
    {
        int channel, controller, value;
    } cases[] = { { 1, 64, 0x7F }, { 14, 80, 0x7F }, { 1, 96, 0x7F },  { 3, 104, 0x7F },
                  { 0, 20, 0x7F }, { 0, 108, 0x7F }, { 15, 98, 0x7F }, { 0, 15, 0x7F } };

    for (const auto& c : cases)
        process({ 0xB0 | c.channel, c.controller, c.value });

    EXPECT_TRUE(leds.sets.empty());
}

TEST_F(Protocol, ShiftPatternUsesBitZeroOfTheValue)
{
    process({ 0xBF, 97, 3 });
    EXPECT_EQ(engine->getLed(16, 16), 1);
    process({ 0xBF, 105, 1 });
    EXPECT_EQ(engine->getLed(16, 16), 3);
    process({ 0xBF, 97, 2 });
    EXPECT_EQ(engine->getLed(16, 16), 2);
}

TEST_F(Protocol, SystemExclusiveRequestsAreAnsweredByteExact)
{
    const struct
    {
        const char* name;
        std::vector<int> request;
        std::vector<std::vector<int>> answers;
    } cases[] = {
        { "layout request", { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 }, { layoutInfo16 } },
        { "layout request, later bytes ignored",
          { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0x33, 0xF7 },
          { layoutInfo16 } },
        { "ping", { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 }, { acknowledgeBytes } },
        { "no data byte", { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0xF7 }, {} },
        { "byte 5 not 00", { 0xF0, 0, 0, 0x7E, 0x4E, 1, 0, 0, 0xF7 }, {} },
        { "other manufacturer", { 0xF0, 0, 0, 0x7D, 0x4E, 0, 0, 0, 0xF7 }, {} },
        { "ping with wrong byte 7", { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0x00, 0xF7 }, {} },
        { "own layout information echoed", layoutInfo16, {} },
        { "own acknowledge echoed", acknowledgeBytes, {} },
        { "other command", { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x02, 0, 0xF7 }, {} },
    };

    for (const auto& c : cases)
    {
        output.clearSent();
        std::vector<juce::uint8> data(c.request.begin(), c.request.end());
        engine->processMessage(juce::MidiMessage(data.data(), (int) data.size(), 0.0));
        EXPECT_EQ(sent(), c.answers) << c.name;
        for (size_t i = 0; i < c.answers.size(); ++i)
            EXPECT_EQ(output.keepAlives()[i], c.answers[i] == acknowledgeBytes)
                << c.name << ": only the answer to a ping is keep-alive traffic";
    }

    engine->setLayout(MatrixLayout::small);
    output.clearSent();
    process({ 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 });
    EXPECT_EQ(sent(), (std::vector<std::vector<int>>{ layoutInfo8 }));
}

// Real time: the keep-alive's period is behaviour the sequencer relies on. In each period the
// matrix gets other traffic; only Notes and Control Changes, even those that light nothing,
// turn the next keep-alive into an acknowledge.
TEST_F(Protocol, KeepAliveEveryFiveSecondsIsAcknowledgeOnlyAfterLedMessages)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<std::pair<const char*, std::vector<juce::MidiMessage>>> periods = {
        { "ignored kinds, short Notes and SysEx",
          { message({ 0x90, 0x05 }), message({ 0xA0, 0x05, 0x7F }), message({ 0xC0, 0x05 }),
            message({ 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x02, 0, 0xF7 }) } },
        { "a Note that lights nothing", { message({ 0x90, 0x10, 0x7F }) } },
        { "a Control Change that lights nothing", { message({ 0xB1, 64, 0x7F }) } },
    };
    const std::vector<std::vector<int>> expected = { layoutInfo16, acknowledgeBytes,
                                                     acknowledgeBytes };

    dropEngine();
    makeEngine();
    auto last = Clock::now();
    for (size_t i = 0; i < periods.size(); ++i)
    {
        for (const auto& m : periods[i].second)
            engine->processMessage(m);
        ASSERT_TRUE(pumpUntil([&] { return sent().size() > i; }, 8000)) << periods[i].first;
        const auto now = Clock::now();
        const auto periodMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        EXPECT_GE(periodMs, 4900) << periods[i].first;
        EXPECT_LE(periodMs, 6000) << periods[i].first;
        EXPECT_EQ(sent().back(), expected[i]) << periods[i].first;
        EXPECT_TRUE(output.keepAlives().back()) << periods[i].first;
    }
}

TEST_F(Protocol, ButtonEventIsNoteOnWithTheGivenBytes)
{
    engine->sendButtonEvent(3, 5, 127);
    engine->sendButtonEvent(15, 96, 0);
    EXPECT_EQ(sent(),
              (std::vector<std::vector<int>>{ { 0x93, 0x05, 0x7F }, { 0x9F, 0x60, 0x00 } }));
}

// The views hear every LED set, changed or not: the screen repaints only a change, the
// Launchpads are sent every one.
TEST_F(Protocol, EveryLedSetIsToldChangedOrNot)
{
    process({ 0x93, 5, 100 });
    process({ 0x93, 5, 100 });
    process({ 0x83, 5, 0 });
    process({ 0xB0, 83, 0x00 }); // extra column 17, rows 8-15 green: only bit 7 (row 15)

    using S = LedRecorder::SetLed;
    std::vector<S> expected{ { 5, 3, 3, true }, { 5, 3, 3, false }, { 5, 3, 0, true } };
    for (int y = 8; y < 16; ++y)
        expected.push_back({ 17, y, y == 15 ? 1 : 0, y == 15 });
    EXPECT_EQ(leds.sets, expected);
}

/** How many of the messages sent so far are the layout information (16 rows); a keep-alive
    falling into a test is an acknowledge, as the test sends LED messages. */
size_t layoutAnswers(const std::vector<std::vector<int>>& sent)
{
    return (size_t) std::count(sent.begin(), sent.end(), layoutInfo16);
}

// The drain runs when input arrives, not on a clock: every layout request from the MIDI thread
// is answered while the test only runs the message loop. The bound is generous (behaviour, not
// a speed goal): a drain that waited for a slow timer would miss it.
TEST_F(Protocol, InputFromAMidiThreadIsAppliedAtOnceWithoutATimer)
{
    using Clock = std::chrono::steady_clock;
    const auto request = message({ 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 });
    std::mt19937 random(7);
    for (size_t i = 1; i <= 20; ++i)
    {
        pumpFor((int) (random() % 20));
        const auto posted = Clock::now();
        sequencerIn->post(juce::MidiMessage::noteOn(1, (int) i % 16, (juce::uint8) 100));
        sequencerIn->post(request);
        ASSERT_TRUE(pumpUntil([&] { return layoutAnswers(sent()) == i; }, 2000)) << "request " << i;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - posted).count();
        EXPECT_LT(ms, 250) << "request " << i;
        EXPECT_EQ(engine->getLed((int) i % 16, 0), LedColours::yellow) << "request " << i;
    }
}

// Several MIDI input threads deliver while the drain runs on the message thread; every
// message is applied, each thread's in the order it sent them, and real-time messages are
// dropped.
TEST_F(Protocol, ConcurrencyBurstFromSeveralThreadsIsAppliedCompletelyInPerThreadOrder)
{
    constexpr int numThreads = 4, perThread = 400;
    std::vector<VirtualMidiInput*> inputs;
    for (int t = 0; t < numThreads; ++t)
    {
        inputs.push_back(&devices.addInput("Burst " + juce::String(t)));
        devices.setMidiInputEnabled(inputs.back()->getIdentifier(), true);
    }

    // Thread t lights cells of row t; colour i % 3 + 1 makes every step a change.
    const auto velocityOf = [](int i) {
        return (juce::uint8)(i % 3 == 0 ? 1 : i % 3 == 1 ? 64 : 96);
    };
    const auto request = message({ 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 });
    std::atomic<bool> go{ false };
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < perThread; ++i)
                {
                    inputs[(size_t) t]->deliver(
                        juce::MidiMessage::noteOn(t + 1, i % 16, velocityOf(i)));
                    inputs[(size_t) t]->deliver(juce::MidiMessage::midiClock());
                    if (i % 50 == 0)
                        inputs[(size_t) t]->deliver(request);
                }
            });

    go = true;
    const auto total = (size_t) numThreads * perThread;
    const bool complete = pumpUntil([&] { return leds.sets.size() >= total; }, 20000);
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(complete) << leds.sets.size() << " of " << total << " applied";
    pumpFor(20);

    for (int t = 0; t < numThreads; ++t)
    {
        std::vector<std::pair<int, LedColour>> ofThread, expected;
        for (const auto& led : leds.sets)
            if (led.y == t)
                ofThread.emplace_back(led.x, led.colour);
        for (int i = 0; i < perThread; ++i)
            expected.emplace_back(i % 16, (i % 3) + 1);
        EXPECT_EQ(ofThread, expected) << "thread " << t;
    }
    EXPECT_EQ(leds.sets.size(), total);
    EXPECT_EQ(layoutAnswers(sent()), (size_t) numThreads * (perThread / 50));
}
} // namespace
