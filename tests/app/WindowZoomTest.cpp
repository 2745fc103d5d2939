/*
 * Checks the arithmetic of WindowZoom, mostly as tables of input and expected result: zoom steps,
 * the zoom and a window place as text, key presses, and window scale and position. In the geometry
 * tests fitScale finds the scale at which window and frame just fit, effectiveScale limits the
 * chosen percent to such a fit, and the placing functions work on the client area, with the frame
 * passed separately.
 */
#include "app/WindowZoom.h"

#include <gtest/gtest.h>

namespace
{
using WindowZoom::Command;

const juce::BorderSize<int> noFrame;

TEST(WindowZoom, StepsGoUpAndDownAndStopAtTheEnds)
{
    // A percent between two steps goes to the nearest step on the side asked for: 89 gives 90
    // upwards and 80 downwards. Outside the range both directions lead to the nearer end, so 20
    // gives 50 either way.
    const struct
    {
        int percent, next, previous;
    } cases[] = {
        { 100, 110, 90 },  { 50, 67, 50 },    { 67, 75, 50 }, { 200, 200, 175 },
        { 175, 200, 150 }, { 90, 100, 80 },   { 89, 90, 80 }, { 133, 150, 125 },
        { 20, 50, 50 },    { 300, 200, 200 }, { 49, 50, 50 }, { 201, 200, 200 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(WindowZoom::nextStep(c.percent), c.next) << c.percent << " %";
        EXPECT_EQ(WindowZoom::previousStep(c.percent), c.previous) << c.percent << " %";
    }
}

TEST(WindowZoom, SettingTextIsAWholePercentAndAnythingElseIs100)
{
    // The range 50 to 200 is inclusive. 075 passes but 0125 is refused, although its value would
    // be in range. The long run of nines does not fit a 32-bit int and has to give 100, not a
    // wrapped number.
    const struct
    {
        const char* text;
        int percent;
    } cases[] = {
        { "125", 125 }, { "50", 50 },    { "200", 200 }, { "133", 133 },         { "075", 75 },
        { "", 100 },    { "49", 100 },   { "201", 100 }, { "0", 100 },           { "-75", 100 },
        { "+75", 100 }, { " 75", 100 },  { "75 ", 100 }, { "7.5", 100 },         { "75%", 100 },
        { "abc", 100 }, { "0125", 100 }, { "1e2", 100 }, { "99999999999", 100 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowZoom::parseSetting(c.text), c.percent) << "\"" << c.text << "\"";

    for (auto step : WindowZoom::steps)
        EXPECT_EQ(WindowZoom::parseSetting(WindowZoom::formatSetting(step)), step);
    EXPECT_EQ(WindowZoom::formatSetting(125), "125");
}

TEST(WindowZoom, ShortcutsNeedCtrlAndNoAlt)
{
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    // Key code and text character both have to be looked at: the keypad rows with text 0 can be
    // told by their code alone, while the row with code 0xAD shows its minus only as text.
    const struct
    {
        juce::KeyPress key;
        Command command;
        const char* what;
    } cases[] = {
        { { '+', ctrl | shift, '+' }, Command::zoomIn, "Ctrl Shift =, which types +" },
        { { '=', ctrl, '=' }, Command::zoomIn, "Ctrl =" },
        { { '+', ctrl, '+' }, Command::zoomIn, "Ctrl keypad + (as Linux reports it)" },
        { { juce::KeyPress::numberPadAdd, ctrl, 0 }, Command::zoomIn, "Ctrl keypad +" },
        { { '-', ctrl, '-' }, Command::zoomOut, "Ctrl -" },
        { { 0xAD, ctrl, '-' }, Command::zoomOut, "Ctrl keypad - (as Linux reports it)" },
        { { juce::KeyPress::numberPadSubtract, ctrl, 0 }, Command::zoomOut, "Ctrl keypad -" },
        { { '0', ctrl, '0' }, Command::actualSize, "Ctrl 0" },
        { { juce::KeyPress::numberPad0, ctrl, 0 }, Command::actualSize, "Ctrl keypad 0" },
        { { '=', {}, '=' }, Command::none, "= alone" },
        { { '0', shift, ')' }, Command::none, "Shift 0" },
        { { '=', ctrl | alt, '=' }, Command::none, "Ctrl Alt =" },
        { { '0', ctrl | alt, '0' }, Command::none, "Ctrl Alt 0" },
        { { '9', ctrl, '9' }, Command::none, "Ctrl 9" },
        { { ' ', ctrl, ' ' }, Command::none, "Ctrl space" },
        { { juce::KeyPress::spaceKey, {}, ' ' }, Command::none, "the space bar" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowZoom::commandForKey(c.key), c.command) << c.what;
}

TEST(WindowZoom, FitLeavesRoomForTheFrameAndRoundsInside)
{
    // Each window size on each screen: the scale that fits, and at that scale the window as
    // the desktop rounds it, plus the allowance, fills the binding side exactly and never
    // spills over either side.
    const juce::Point<int> windows[] = { { 852, 808 }, { 852, 488 }, { 800, 136 } };
    const juce::Rectangle<int> screens[] = { { 0, 0, 1366, 768 },  { 0, 0, 1280, 720 },
                                             { 0, 0, 1024, 600 },  { 0, 0, 800, 600 },
                                             { 0, 0, 1920, 1080 }, { -1366, 0, 1366, 768 },
                                             { 0, 0, 1600, 1200 } };
    const auto& frame = WindowZoom::frameAllowance;
    for (const auto& window : windows)
        for (const auto& screen : screens)
        {
            const auto fit = WindowZoom::fitScale(window, frame, screen);
            const auto scale = (float) fit;
            // 8 and 44 are the frame allowance summed over opposite sides: 4 left and 4 right, 40
            // on top and 4 below. For 852 by 808 on 1366 by 768 the scale is 724/808, which gives
            // 763 + 8 = 771 across and 724 + 44 = 768 down, so the height binds.
            const auto width = juce::roundToInt((float) window.x * scale) + 8;
            const auto height = juce::roundToInt((float) window.y * scale) + 44;
            const auto what = window.toString() + " on " + screen.toString();
            EXPECT_LE(width, screen.getWidth()) << what;
            EXPECT_LE(height, screen.getHeight()) << what;
            EXPECT_TRUE(width == screen.getWidth() || height == screen.getHeight()) << what;
        }

    // The smaller of the two ratios wins: (1366 - 8) / 852 is about 1.59 and (768 - 44) / 808
    // about 0.896.
    EXPECT_NEAR(WindowZoom::fitScale({ 852, 808 }, frame, { 0, 0, 1366, 768 }), 724.0 / 808, 1e-9);
    EXPECT_NEAR(WindowZoom::fitScale({ 852, 808 }, noFrame, { 0, 0, 1366, 768 }), 768.0 / 808,
                1e-9);
    EXPECT_EQ(WindowZoom::fitScale({ 852, 808 }, frame, { 0, 0, 100, 100 }),
              WindowZoom::smallestScale)
        << "a screen too small for anything";
}

TEST(WindowZoom, TheChoiceIsReducedToFitNeverEnlarged)
{
    // The result is the smaller of percent / 100 and the fit: 100 % stays at 1.0 with a fit of
    // 1.43. The row with a fit of 0.1 gives 0.25, which is neither, because a lower limit applies
    // last.
    const struct
    {
        int percent;
        double fit, scale;
    } cases[] = {
        { 100, 0.896, 0.896 }, { 100, 1.43, 1.0 }, { 200, 1.43, 1.43 }, { 50, 1.43, 0.5 },
        { 125, 1.25, 1.25 },   { 50, 0.1, 0.25 },  { 200, 3.0, 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(WindowZoom::effectiveScale(c.percent, c.fit), c.scale)
            << c.percent << " % with a fit of " << c.fit;
}

TEST(WindowZoom, WindowsAreKeptOnTheAreaWithTheirTitleBars)
{
    const auto& frame = WindowZoom::frameAllowance;
    const juce::Rectangle<int> screen{ 0, 0, 1366, 768 };
    const juce::Rectangle<int> left{ -1280, 100, 1280, 1024 };
    // Only the position moves; the size stays as given. With 4 of frame on the right, a client 763
    // wide at x 700 moves to 1366 - 4 - 763 = 599. For the window that is too tall, the bottom
    // edge would ask for 768 - 4 - 808 = -44, but the top limit of 40 overrides it.
    const struct
    {
        juce::Rectangle<int> client, area, kept;
        const char* what;
    } cases[] = {
        { { 302, 40, 763, 724 }, screen, { 302, 40, 763, 724 }, "fits exactly" },
        { { 302, -34, 763, 724 }, screen, { 302, 40, 763, 724 }, "title bar above the screen" },
        { { 302, 100, 763, 724 }, screen, { 302, 40, 763, 724 }, "bottom below the screen" },
        { { 700, 200, 763, 400 }, screen, { 599, 200, 763, 400 }, "right edge off the screen" },
        { { -50, 200, 763, 400 }, screen, { 4, 200, 763, 400 }, "left edge off the screen" },
        { { 302, 300, 852, 808 }, screen, { 302, 40, 852, 808 }, "too tall: the top wins" },
        { { 100, 100, 1400, 400 }, screen, { 4, 100, 1400, 400 }, "too wide: the left wins" },
        { { -700, 900, 600, 400 }, left, { -700, 720, 600, 400 }, "a monitor left of the main" },
        { { 100, 500, 600, 400 }, left, { -604, 500, 600, 400 }, "moved onto its own monitor" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowZoom::keptOnArea(c.client, frame, c.area), c.kept) << c.what;
}

TEST(WindowZoom, CentredAsTheDesktopCentresThenKeptOn)
{
    const auto& frame = WindowZoom::frameAllowance;
    // Centring ignores the frame and halves area and size separately, each rounded down: 853 wide
    // on the area at x 10 gives 10 + 800 - 426 = 384. The frame comes in afterwards, so 763 by 724
    // on 1366 by 768 is centred at y 384 - 362 = 22 and then pushed down to 40.
    const struct
    {
        juce::Point<int> size;
        juce::Rectangle<int> area, placed;
    } cases[] = {
        { { 852, 808 }, { 0, 0, 1600, 1200 }, { 374, 196, 852, 808 } },
        { { 852, 488 }, { 0, 0, 1600, 1200 }, { 374, 356, 852, 488 } },
        { { 800, 136 }, { 0, 0, 1280, 1024 }, { 240, 444, 800, 136 } },
        { { 763, 724 }, { 0, 0, 1366, 768 }, { 302, 40, 763, 724 } },
        { { 852, 808 }, { 0, 0, 1366, 768 }, { 257, 40, 852, 808 } },
        { { 853, 809 }, { 10, 20, 1600, 1200 }, { 384, 216, 853, 809 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowZoom::centredOnArea(c.size, frame, c.area), c.placed)
            << c.size.toString() << " on " << c.area.toString();
}

TEST(WindowZoom, TheSecondWindowGoesBelowOrBesideElseOverTheMatrixRatherThanThePanel)
{
    const juce::BorderSize<int> frame(20, 1, 1, 1); // openbox's
    // mainBox includes the main window's frame, while size and placed are the second window's
    // client area. Below is preferred, then right, then left. In the first row the main box ends
    // at 176 + 829 = 1005 and the title bar adds 20, so y is 1025; x is 800 - 400 = 400. Without
    // room on those sides the window overlaps the main one, clear of the matrix if the bottom or
    // top edge of the area allows it.
    const struct
    {
        const char* what;
        juce::Rectangle<int> mainBox, matrix;
        juce::Point<int> size;
        juce::Rectangle<int> area, placed;
    } cases[] = {
        { "below, centred",
          { 373, 176, 854, 829 },
          { 379, 308, 842, 694 },
          { 800, 136 },
          { 0, 0, 1600, 1200 },
          { 400, 1025, 800, 136 } },
        { "below, kept on the area",
          { 0, 0, 400, 300 },
          { 5, 112, 390, 180 },
          { 800, 136 },
          { 0, 0, 1600, 1200 },
          { 1, 320, 800, 136 } },
        { "right: no room below",
          { 10, 0, 700, 500 },
          { 15, 100, 690, 390 },
          { 800, 136 },
          { 0, 0, 1600, 600 },
          { 711, 20, 800, 136 } },
        { "left: no room below or right",
          { 900, 0, 690, 500 },
          { 905, 100, 680, 390 },
          { 800, 136 },
          { 0, 0, 1600, 600 },
          { 99, 20, 800, 136 } },
        { "no room: over the matrix's bottom right corner, clear of the panel",
          { 288, 0, 790, 768 },
          { 294, 124, 778, 642 },
          { 740, 126 },
          { 0, 0, 1366, 768 },
          { 625, 641, 740, 126 } },
        { "taller than the room below the panel: over as little of the panel as it can be",
          { 0, 0, 800, 600 },
          { 5, 132, 790, 460 },
          { 900, 500 },
          { 0, 0, 1000, 600 },
          { 99, 99, 900, 500 } },
        { "no room: clear of the matrix at the bottom edge, centred",
          { 288, 0, 790, 700 },
          { 294, 21, 778, 500 },
          { 740, 126 },
          { 0, 0, 1366, 768 },
          { 313, 641, 740, 126 } },
        { "no room: clear of the matrix at the top edge, centred and kept on",
          { 300, 200, 700, 400 },
          { 305, 300, 690, 290 },
          { 900, 100 },
          { 0, 0, 1000, 700 },
          { 99, 20, 900, 100 } },
        { "a work area without the top panel",
          { 288, 30, 790, 738 },
          { 294, 154, 778, 612 },
          { 740, 126 },
          { 0, 30, 1366, 738 },
          { 625, 641, 740, 126 } },
    };
    for (const auto& c : cases)
    {
        const auto placed =
            WindowZoom::besideMainWindow(c.mainBox, c.matrix, c.size, frame, c.area);
        EXPECT_EQ(placed, c.placed) << c.what << ": " << placed.toString();
        EXPECT_TRUE(c.area.contains(frame.addedTo(placed))) << c.what;
    }
}

TEST(WindowZoom, APlaceIsFourIntegersAndAnythingElseIsNone)
{
    // x and y may be negative, as on a monitor left of the main one, but width and height must be
    // at least 1.
    const juce::Rectangle<int> place(-1200, 35, 1000, 520);
    EXPECT_EQ(WindowZoom::formatPlace(place), "-1200 35 1000 520");
    EXPECT_EQ(WindowZoom::parsePlace(WindowZoom::formatPlace(place)), place);
    EXPECT_EQ(WindowZoom::parsePlace("0 0 1 1"), juce::Rectangle<int>(0, 0, 1, 1));

    // A width of 100001 would fit an int, so it is refused by a size limit, while 9999999999
    // overflows 32 bits. The result is an empty optional and not a default place, so the caller
    // has to handle it.
    for (const auto* text :
         { "", "120 80 1000", "120 80 1000 520 7", "120  80 1000 520", " 120 80 1000 520",
           "120 80 1000 520 ", "120 80 0 520", "120 80 1000 -5", "120.5 80 1000 520",
           "+120 80 1000 520", "120 80 1000 520px", "x 80 1000 520", "-", "120 80 100001 520",
           "9999999999 0 10 10" })
        EXPECT_FALSE(WindowZoom::parsePlace(text).has_value()) << "\"" << text << "\"";
}

TEST(WindowZoom, LogicalCoordinatesLandOnTheFirstReachableScreenPixel)
{
    // The wanted logical value is the smallest one that lands on or after the pixel: at scale 2
    // and screen 3, logical 1 lands on 2 and logical 2 on 4, so 2 is right. Negative pixels are
    // covered because monitors can lie left of or above the main one.
    for (const auto scale : { 1.0f, 0.896f, 0.5f, 0.67f, 0.75f, 1.1f, 1.25f, 1.43f, 2.0f })
        for (int screen = -2000; screen <= 2000; ++screen)
        {
            const auto logical = WindowZoom::logicalCoordinate(screen, scale);
            const auto at = [scale](int v) { return juce::roundToInt((float) v * scale); };
            ASSERT_GE(at(logical), screen) << "scale " << scale << ", screen " << screen;
            ASSERT_LT(at(logical - 1), screen) << "scale " << scale << ", screen " << screen;
            // Up to scale 1 neighbouring logical values land at most one pixel apart, so no pixel
            // is skipped and the hit must be exact.
            if (scale <= 1.0f)
            {
                ASSERT_EQ(at(logical), screen) << "scale " << scale << ", screen " << screen;
            }
        }
}
} // namespace
