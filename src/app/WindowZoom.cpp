/*
 * Pure arithmetic for choosing a window scale and placing windows, with no state kept between
 * calls. A percent from the setting or a step is combined with the result of fitScale in
 * effectiveScale, which gives the scale to show. Placement then works on whole screen pixels: the
 * frame is added to a client area, the box is moved onto the area, and the client area is
 * returned. The placing functions all end in keptOnArea, so its edge rule decides every position
 * they return.
 */
#include "app/WindowZoom.h"

#include <algorithm>
#include <cmath>

namespace WindowZoom
{
int nextStep(int percent)
{
    // The percent need not be a step itself: from 93, a scale reduced to fit, the next step is
    // 100.
    for (auto step : steps)
        if (step > percent)
            return step;
    return std::end(steps)[-1];
}

int previousStep(int percent)
{
    // The index is unsigned, so it is tested before it is decremented and the loop ends at 0
    // without using a wrapped value. From 93 the result is 90.
    for (auto i = std::size(steps); i-- > 0;)
        if (steps[i] < percent)
            return steps[i];
    return steps[0];
}

int parseSetting(const juce::String& text)
{
    // Three digits at most also keep the conversion below far from overflow. Leading zeros pass,
    // so "080" reads as 80.
    if (text.isEmpty() || text.length() > 3 || !text.containsOnly("0123456789"))
        return defaultPercent;
    const auto percent = text.getIntValue();
    // Only the range is checked, not membership in steps: "93" stays 93.
    return percent >= steps[0] && percent <= std::end(steps)[-1] ? percent : defaultPercent;
}

juce::String formatSetting(int percent)
{
    return juce::String(percent);
}

Command commandForKey(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (!modifiers.isCommandDown() || modifiers.isAltDown())
        return Command::none;

    // On Linux the keypad's keys arrive as their characters' keys, except that the minus key's
    // code is the soft hyphen's; its character is still "-".
    const auto code = key.getKeyCode();
    // Either the key code or the typed character may match, so a shortcut works when only one of
    // them carries the sign.
    const auto is = [&key, code](char character)
    { return code == character || key.getTextCharacter() == (juce::juce_wchar) character; };
    if (is('+') || is('=') || code == juce::KeyPress::numberPadAdd)
        return Command::zoomIn;
    if (is('-') || code == juce::KeyPress::numberPadSubtract)
        return Command::zoomOut;
    if (is('0') || code == juce::KeyPress::numberPad0)
        return Command::actualSize;
    return Command::none;
}

double fitScale(juce::Point<int> clientSize, juce::BorderSize<int> frame, juce::Rectangle<int> area)
{
    // The frame comes off before the division because it does not scale. An area of 1920 by 1080
    // with a frame of 40, 4, 4, 4 and a client of 1000 by 800 gives 1912 / 1000 = 1.912 and 1036 /
    // 800 = 1.295, so the height decides. An area smaller than the frame gives a negative
    // quotient, which the lower limit replaces.
    const auto width = (double) (area.getWidth() - frame.getLeftAndRight()) / clientSize.x;
    const auto height = (double) (area.getHeight() - frame.getTopAndBottom()) / clientSize.y;
    return std::max(smallestScale, std::min(width, height));
}

double effectiveScale(int percent, double fit)
{
    // A choice of 150 with a fit of 1.2 gives 1.2; with a fit of 2 it gives 1.5.
    return std::max(smallestScale, std::min(percent / 100.0, fit));
}

juce::Rectangle<int> keptOnArea(juce::Rectangle<int> client, juce::BorderSize<int> frame,
                                juce::Rectangle<int> area)
{
    const auto box = frame.addedTo(client);
    // First the far edge, then the near one, which wins where the box is too large.
    const auto shift = [](int nearEdge, int farEdge, int areaNear, int areaFar)
    {
        // In an area from 0 to 1920, a box from 1800 to 2100 moves by -180. A box from 100 to 2200
        // would move by -280 and start at -180, so it moves by -100 instead and overhangs at the
        // far edge.
        const auto moved = farEdge > areaFar ? areaFar - farEdge : 0;
        return nearEdge + moved < areaNear ? areaNear - nearEdge : moved;
    };
    return client.translated(shift(box.getX(), box.getRight(), area.getX(), area.getRight()),
                             shift(box.getY(), box.getBottom(), area.getY(), area.getBottom()));
}

juce::Rectangle<int> centredOnArea(juce::Point<int> clientSize, juce::BorderSize<int> frame,
                                   juce::Rectangle<int> area)
{
    // The frame is left out of the centring, so a tall client can push its title bar off the area.
    // With a height of 1030 in 1080 and a top frame of 40, the client starts at 25 and the box at
    // -15; keptOnArea moves it down by 15.
    const juce::Rectangle<int> centred(area.getCentreX() - clientSize.x / 2,
                                       area.getCentreY() - clientSize.y / 2, clientSize.x,
                                       clientSize.y);
    return keptOnArea(centred, frame, area);
}

juce::Rectangle<int> besideMainWindow(juce::Rectangle<int> mainBox, juce::Rectangle<int> matrix,
                                      juce::Point<int> clientSize, juce::BorderSize<int> frame,
                                      juce::Rectangle<int> area)
{
    const auto boxWidth = clientSize.x + frame.getLeftAndRight();
    const auto boxHeight = clientSize.y + frame.getTopAndBottom();
    // Takes the corner of the frame box but returns the client area, already moved onto the area.
    // That move can push a candidate over the main window, which is why fits tests for overlap
    // afterwards.
    const auto clientOf = [&](int boxX, int boxY)
    {
        const juce::Rectangle<int> client(boxX + frame.getLeft(), boxY + frame.getTop(),
                                          clientSize.x, clientSize.y);
        return keptOnArea(client, frame, area);
    };
    const auto fits = [&](juce::Rectangle<int> client)
    {
        const auto box = frame.addedTo(client);
        return area.contains(box) && !box.intersects(mainBox);
    };

    const auto centredX = mainBox.getCentreX() - boxWidth / 2;
    for (const auto& client :
         { clientOf(centredX, mainBox.getBottom()), clientOf(mainBox.getRight(), mainBox.getY()),
           clientOf(mainBox.getX() - boxWidth, mainBox.getY()) })
        if (fits(client))
            return client;

    // No room: the covered part of the matrix is its width times its height, each least at one
    // edge of the area (the covered length of an interval is least at an end of its range).
    const auto covered = [](int start, int length, int otherStart, int otherLength)
    {
        // The intervals 0 to 300 and 200 to 600 share 300 - 200 = 100; disjoint ones give a
        // negative difference, cut to 0.
        return std::max(0, std::min(start + length, otherStart + otherLength) -
                               std::max(start, otherStart));
    };
    struct Edge
    {
        int start;
        bool clear; // covers nothing of the matrix along this axis
    };
    const auto leastCovering =
        [&covered](int areaStart, int areaEnd, int length, int matrixStart, int matrixLength)
    {
        const auto farStart = areaEnd - length;
        // With an area from 0 to 1920, a length of 600 and a matrix from 200 to 1200, the near
        // edge covers 400 and the far edge, starting at 1320, covers 0, so the far edge is taken.
        // A tie goes to the near edge.
        const auto nearCover = covered(areaStart, length, matrixStart, matrixLength);
        const auto farCover = covered(farStart, length, matrixStart, matrixLength);
        return farCover < nearCover ? Edge{ farStart, farCover == 0 }
                                    : Edge{ areaStart, nearCover == 0 };
    };
    const auto across =
        leastCovering(area.getX(), area.getRight(), boxWidth, matrix.getX(), matrix.getWidth());
    const auto down =
        leastCovering(area.getY(), area.getBottom(), boxHeight, matrix.getY(), matrix.getHeight());
    // One clear axis is enough, since the covered part is a product; the other axis is then free
    // to follow the main window.
    if (down.clear)
        return clientOf(centredX, down.start);
    if (across.clear)
        return clientOf(across.start, mainBox.getY());
    return clientOf(across.start, down.start);
}

int logicalCoordinate(int screen, float scale)
{
    const auto toScreen = [scale](int logical)
    { return juce::roundToInt((float) logical * scale); };
    // A first estimate, which the loops correct where float rounding or a product lying on a half
    // puts it one off. The scale must be positive. At 0.75, screen 100 gives 132.67, so 133, which
    // shows at 100; at 2, screen 101 gives 51, which shows at 102.
    auto logical = (int) std::ceil((screen - 0.5) / scale);
    while (toScreen(logical) < screen)
        ++logical;
    while (toScreen(logical - 1) >= screen)
        --logical;
    return logical;
}
} // namespace WindowZoom
