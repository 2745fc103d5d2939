/*
 * Passes X11Desktop::workAreaOf flat lists of numbers, four to a desktop (x, y, width, height),
 * and expects the chosen desktop's rectangle, or no value when the desktop is not in the list or
 * its area has no width.
 */
#include "app/X11Desktop.h"

#include <gtest/gtest.h>

namespace
{
TEST(X11Desktop, TheCurrentDesktopIsRangeCheckedBeforeItPicksAWorkArea)
{
    // Desktop 1 is read from index 4 on: 100, 0, 1180, 720.
    const std::vector<long> two = { 0, 30, 1280, 690, 100, 0, 1180, 720 };
    const std::vector<long> one = { 0, 30, 1280, 690 };
    using Area = std::optional<juce::Rectangle<int>>;
    const struct
    {
        std::vector<long> areas;
        long desktop;
        Area expected;
    } cases[] = {
        { two, 0, juce::Rectangle<int>(0, 30, 1280, 690) },
        { two, 1, juce::Rectangle<int>(100, 0, 1180, 720) },
        { two, 2, std::nullopt },
        { one, 1, std::nullopt },
        // 0xFFFFFFFF, as Xlib hands it out.
        { one, -1, std::nullopt },
        { two, -1, std::nullopt },
        { two, 0x7FFFFFFF, std::nullopt },
        { {}, 0, std::nullopt },
        // A list cut short: only whole areas count.
        { { 0, 30, 1280, 690, 100, 0, 1180 }, 1, std::nullopt },
        { { 0, 0, 0, 690 }, 0, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(X11Desktop::workAreaOf(c.areas, c.desktop), c.expected)
            << c.areas.size() << " values, desktop " << c.desktop;
}
} // namespace
