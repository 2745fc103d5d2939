/*
 * Checks that held buttons are tracked separately for each press source, judging by the events and
 * change notices that come out. A recorder turns each event into a channel, key and velocity
 * triple, so a test can compare both what was sent and in which order. Earlier presses are
 * recorded as well, so the events are cleared before the step under test.
 */
#include "engine/HeldButtons.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
using Cell = HeldButtons::Cell;
using Event = std::tuple<int, int, int>; // channel, key, velocity

// Both callbacks capture this, so a copy of the recorder would still write to the original. The
// two result fields are declared before held, so they exist for as long as it can call back.
struct Recorded
{
    std::vector<Event> events;
    int changes = 0;
    HeldButtons held{ [this](Cell cell, int velocity)
                      {
                          const auto button = MatrixProtocol::buttonKey(cell);
                          events.emplace_back(button.channel, button.key, velocity);
                      },
                      [this] { ++changes; } };
};

// Two pages of the web surface and the mouse hold buttons side by side: each press and release
// of each source is an event, and a page that goes away releases what it held, in order.
TEST(HeldButtons, EachSourceHoldsItsOwnAndASourceThatGoesReleasesItsOwnInOrder)
{
    Recorded r;
    const auto page1 = PressSource::page(1), page2 = PressSource::page(2);
    // As events these are channel 2 key 3, channel 0 key 100 (96 + 4), and channel 15 key 96.
    const Cell grid{ 3, 2 }, row{ 4, 16 }, shift{ 16, 16 };

    EXPECT_TRUE(r.held.press(page1, grid));
    EXPECT_FALSE(r.held.press(page1, grid)) << "a second press of the same source: nothing";
    EXPECT_TRUE(r.held.press(page2, grid)) << "another source presses again";
    EXPECT_TRUE(r.held.press(page1, row));
    EXPECT_TRUE(r.held.press(PressSource::mouse(), shift));
    EXPECT_TRUE(r.held.press(page1, shift));
    EXPECT_FALSE(r.held.release(page2, row)) << "page 2 does not hold it";

    r.events.clear();
    r.held.releaseAll(page1);
    EXPECT_EQ(r.events, (std::vector<Event>{ { 2, 3, 0 }, { 0, 100, 0 }, { 15, 96, 0 } }));
    EXPECT_TRUE(r.held.isHeld(3, 2)) << "page 2 still holds it";
    EXPECT_TRUE(r.held.isHeldBy(PressSource::mouse(), shift));
    EXPECT_FALSE(r.held.isHeld(4, 16));

    r.events.clear();
    r.held.releaseEverything();
    // Page 2 pressed the grid button before the mouse pressed Shift, so its release comes first.
    EXPECT_EQ(r.events, (std::vector<Event>{ { 2, 3, 0 }, { 15, 96, 0 } }));
    EXPECT_FALSE(r.held.isHeld(3, 2));
}

TEST(HeldButtons, AHandOverOrAForgottenHoldSendsNothingButTellsTheChange)
{
    Recorded r;
    const Cell shift{ 16, 16 };
    r.held.press(PressSource::spaceBar(), shift);
    r.held.press(PressSource::mouse(), { 1, 1 });
    r.events.clear();
    const auto changes = r.changes;

    r.held.handOver(PressSource::spaceBar(), PressSource::latch(), shift);
    r.held.forget(PressSource::mouse(), { 1, 1 });
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.changes, changes + 2);
    EXPECT_TRUE(r.held.isHeldBy(PressSource::latch(), shift));
    EXPECT_FALSE(r.held.heldBy(PressSource::spaceBar()).has_value());
    EXPECT_FALSE(r.held.isHeld(1, 1));
}
} // namespace
