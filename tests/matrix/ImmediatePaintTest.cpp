#include "matrix/ImmediatePaint.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The paint policy on a fake clock, its paints counted. Only the wait for the end of an
// interval uses a real timer; the tests that reach it move the fake clock and pump the loop.

namespace
{
class ImmediatePaintTest : public ::testing::Test
{
protected:
    void SetUp() override { restart(); }

    /** A new policy that has painted nothing yet. */
    void restart()
    {
        policy = std::make_unique<ImmediatePaint>([this] { ++paints; }, [this] { return now; });
        paints = 0;
    }

    /** A batch at time t (ms) that changed this many tiles; returns the paints so far. */
    int batch(double t, int changes = 1)
    {
        now = t;
        for (int i = 0; i < changes; ++i)
            policy->tileChanged();
        policy->batchApplied();
        return paints;
    }

    double now = 0;
    int paints = 0;
    std::unique_ptr<ImmediatePaint> policy;
};

TEST_F(ImmediatePaintTest, ABatchThatChangedATilePaintsAtOnceAtMostOnceAnInterval)
{
    const auto interval = ImmediatePaint::minimumIntervalMs;
    struct Step
    {
        double atMs;
        int changes, paintsAfter;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        { "the first change, at time 0", { { 0, 1, 1 } } },
        { "changes an interval apart, or more",
          { { 0, 1, 1 }, { interval, 1, 2 }, { 100, 3, 3 } } },
        { "changes within the interval wait",
          { { 0, 1, 1 }, { 0.5, 1, 1 }, { interval - 0.01, 2, 1 } } },
        { "the first change after the interval takes the waiting ones along",
          { { 0, 1, 1 }, { 1, 1, 1 }, { interval + 0.5, 1, 2 }, { interval + 1, 1, 2 } } },
        { "a batch that changed nothing paints nothing",
          { { 0, 0, 0 }, { 10, 0, 0 }, { 10.5, 1, 1 }, { 20, 0, 1 } } },
        { "nor does it spend the interval", { { 0, 1, 1 }, { 2, 0, 1 }, { interval, 1, 2 } } },
    };

    for (const auto& c : cases)
    {
        restart();
        for (const auto& step : c.steps)
            EXPECT_EQ(batch(step.atMs, step.changes), step.paintsAfter)
                << c.name << ", at " << step.atMs << " ms";
    }
}

TEST_F(ImmediatePaintTest, ChangesWithinTheIntervalArePaintedAtItsEnd)
{
    ASSERT_EQ(batch(10), 1);
    ASSERT_EQ(batch(11), 1);

    // The timer runs on the real clock and comes back while the fake one is not yet there.
    pumpFor(30);
    EXPECT_EQ(paints, 1) << "painted before the interval was over";

    now = 10 + ImmediatePaint::minimumIntervalMs;
    EXPECT_TRUE(pumpUntil([this] { return paints == 2; })) << "not painted at the interval's end";
    pumpFor(30);
    EXPECT_EQ(paints, 2) << "nothing was left to paint";
}

TEST_F(ImmediatePaintTest, AFloodIsLeftToJucesTickUntilItEbbs)
{
    const auto window = ImmediatePaint::floodWindowMs;
    const auto interval = ImmediatePaint::minimumIntervalMs;
    // A change every 0.1 ms, from `from` for `windows` windows: 500 a window.
    const auto flood = [this, window](double from, int windows)
    {
        for (int i = 0; i < windows * (int) (window * 10); ++i)
            batch(from + i * 0.1);
    };

    flood(0, 1);
    const int firstWindow = paints;
    EXPECT_EQ(firstWindow, (int) (window / interval) + 1) << "the first window paints at every "
                                                             "interval";

    flood(window, 2);
    EXPECT_EQ(paints, firstWindow) << "a flood paints nothing itself";
    pumpFor(30);
    EXPECT_EQ(paints, firstWindow) << "nor at the end of an interval";

    // A window with no more changes than the matrix has LEDs ends it.
    const auto calm = 3 * window;
    EXPECT_EQ(batch(calm, ImmediatePaint::floodChanges), firstWindow)
        << "still flooded: the window before was a flood";
    EXPECT_EQ(batch(calm + window), firstWindow + 1) << "after a calm window";

    // A flood that ended two windows ago says nothing about the next change.
    flood(calm + 2 * window, 1);
    const int beforePause = paints;
    EXPECT_EQ(batch(calm + 5 * window), beforePause + 1) << "after a pause";
}
} // namespace
