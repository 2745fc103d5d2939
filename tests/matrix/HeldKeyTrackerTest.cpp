/*
 * Feeds a tracker raw key states and checks what it reports through its callback: one press for a
 * key that auto-repeats, and one release, given after a delay that needs the message loop or at
 * once on request. The callback writes to a vector by reference, so each test declares the vector
 * before the tracker.
 */
#include "matrix/HeldKeyTracker.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(HeldKeyTracker, AutoRepeatGivesOnePressAndOneDelayedRelease)
{
    std::vector<bool> reported;
    HeldKeyTracker tracker([&](bool pressed) { reported.push_back(pressed); });

    // Auto-repeat as X11 delivers it: release/press pairs while the key is held.
    tracker.keyStateChanged(true);
    for (int i = 0; i < 5; ++i)
    {
        tracker.keyStateChanged(false);
        tracker.keyStateChanged(true);
    }
    EXPECT_EQ(reported, std::vector<bool>{ true });

    tracker.keyStateChanged(false);
    EXPECT_EQ(reported, std::vector<bool>{ true }) << "the release waits for its delay";
    EXPECT_TRUE(pumpUntil([&] { return reported.size() == 2; }));
    EXPECT_EQ(reported, (std::vector<bool>{ true, false }));

    pumpFor(60);
    EXPECT_EQ(reported.size(), 2u) << "nothing more after the release";
}

TEST(HeldKeyTracker, ReleaseIfStillUpReportsAWaitingReleaseAtOnce)
{
    std::vector<bool> reported;
    // With a delay of 10000 and no pumping of the loop, the release in the result can come from
    // releaseIfStillUp alone.
    HeldKeyTracker tracker([&](bool pressed) { reported.push_back(pressed); }, 10000);

    tracker.releaseIfStillUp();
    tracker.keyStateChanged(true);
    tracker.releaseIfStillUp(); // still down: nothing
    tracker.keyStateChanged(false);
    tracker.releaseIfStillUp();
    tracker.releaseIfStillUp();
    EXPECT_EQ(reported, (std::vector<bool>{ true, false }));
}
} // namespace
