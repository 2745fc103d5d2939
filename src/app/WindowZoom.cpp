/*
 * Works out zoom steps, setting texts, shortcuts and window positions from plain values and keeps
 * no state. A zoom choice goes from parseSetting() or a step function to effectiveScale(), which
 * caps it with the result of fitScale(). The placing functions share keptOnArea(), which measures
 * the box with its frame but returns the client area alone. besideMainWindow() first looks for a
 * place clear of the main window, then weighs covered areas.
 */
#include "app/WindowZoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace WindowZoom
{
// The steps ascend, so the first one above percent is the smallest. percent need not be a step: 93
// gives 100.
int nextStep(int percent)
{
    for (auto step : steps)
        if (step > percent)
            return step;
    return std::end(steps)[-1];
}

int previousStep(int percent)
{
    // The index is unsigned, so the test compares before it decrements: the body sees 10 down to 0
    // and the loop ends before a wrapped index is used.
    for (auto i = std::size(steps); i-- > 0;)
        if (steps[i] < percent)
            return steps[i];
    return steps[0];
}

int parseSetting(const juce::String& text)
{
    // At most three digits reach getIntValue(), so the number cannot overflow.
    if (text.isEmpty() || text.length() > 3 || !text.containsOnly("0123456789"))
        return defaultPercent;
    const auto percent = text.getIntValue();
    // A percent between two steps is kept: "93" gives 93, while "49" gives 100.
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
    // The frame comes off the area before the division because it does not scale. An area of 1920
    // x 1040, the frame 40, 4, 4, 4 and a client of 1000 x 1100 give 1912 / 1000 = 1.912 and 996 /
    // 1100 = 0.905; the smaller ratio fits both ways.
    const auto width = (double) (area.getWidth() - frame.getLeftAndRight()) / clientSize.x;
    const auto height = (double) (area.getHeight() - frame.getTopAndBottom()) / clientSize.y;
    return std::max(smallestScale, std::min(width, height));
}

double effectiveScale(int percent, double fit)
{
    return std::max(smallestScale, std::min(percent / 100.0, fit));
}

juce::Rectangle<int> keptOnArea(juce::Rectangle<int> client, juce::BorderSize<int> frame,
                                juce::Rectangle<int> area)
{
    const auto box = frame.addedTo(client);
    // First the far edge, then the near one, which wins where the box is too large.
    const auto shift = [](int nearEdge, int farEdge, int areaNear, int areaFar)
    {
        // In an area from 0 to 1920, a box from 900 to 2000 moves by -80. One from 100 to 2100
        // would move by -180 and start at -80, so it moves by -100 and starts at 0.
        const auto moved = farEdge > areaFar ? areaFar - farEdge : 0;
        return nearEdge + moved < areaNear ? areaNear - nearEdge : moved;
    };
    return client.translated(shift(box.getX(), box.getRight(), area.getX(), area.getRight()),
                             shift(box.getY(), box.getBottom(), area.getY(), area.getBottom()));
}

juce::Rectangle<int> centredOnArea(juce::Point<int> clientSize, juce::BorderSize<int> frame,
                                   juce::Rectangle<int> area)
{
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
    const auto clientOf = [&](int boxX, int boxY)
    {
        const juce::Rectangle<int> client(boxX + frame.getLeft(), boxY + frame.getTop(),
                                          clientSize.x, clientSize.y);
        return keptOnArea(client, frame, area);
    };
    const auto fits = [&](juce::Rectangle<int> client)
    {
        const auto box = frame.addedTo(client);
        // keptOnArea() may have pushed the candidate back over the main window, hence the second
        // test. Boxes that merely touch do not intersect.
        return area.contains(box) && !box.intersects(mainBox);
    };

    const auto centredX = mainBox.getCentreX() - boxWidth / 2;
    for (const auto& client :
         { clientOf(centredX, mainBox.getBottom()), clientOf(mainBox.getRight(), mainBox.getY()),
           clientOf(mainBox.getX() - boxWidth, mainBox.getY()) })
        if (fits(client))
            return client;

    // No room: the least of the panel's controls covered, then the least of the matrix.
    const auto panel = mainBox.withBottom(matrix.getY());
    const auto covered = [](juce::Rectangle<int> box, juce::Rectangle<int> part)
    {
        const auto both = box.getIntersection(part);
        return (juce::int64) both.getWidth() * both.getHeight();
    };
    std::optional<juce::Rectangle<int>> best;
    std::pair<juce::int64, juce::int64> leastCovered;
    for (const auto boxY : { area.getBottom() - boxHeight, area.getY() })
        for (const auto boxX : { centredX, area.getRight() - boxWidth, area.getX() })
        {
            const auto client = clientOf(boxX, boxY);
            const auto box = frame.addedTo(client);
            // Pairs compare by their first member, then the second, so the matrix matters just
            // where the panel's cover is equal. The strict comparison keeps the earlier place on a
            // tie.
            const std::pair cover{ covered(box, panel), covered(box, matrix) };
            if (!best || cover < leastCovered)
            {
                best = client;
                leastCovered = cover;
            }
        }
    return *best;
}

juce::String formatPlace(juce::Rectangle<int> client)
{
    return juce::String(client.getX()) + " " + juce::String(client.getY()) + " " +
           juce::String(client.getWidth()) + " " + juce::String(client.getHeight());
}

std::optional<juce::Rectangle<int>> parsePlace(const juce::String& text)
{
    constexpr int largest = 100000;
    juce::StringArray numbers;
    numbers.addTokens(text, " ", {});
    if (numbers.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i)
    {
        const auto digits = numbers[i].startsWithChar('-') ? numbers[i].substring(1) : numbers[i];
        // Six digits fit an int, so the conversion and std::abs() below cannot overflow.
        if (digits.isEmpty() || digits.length() > 6 || !digits.containsOnly("0123456789"))
            return std::nullopt;
        values[i] = numbers[i].getIntValue();
        if (std::abs(values[i]) > largest)
            return std::nullopt;
    }
    if (values[2] < 1 || values[3] < 1)
        return std::nullopt;
    return juce::Rectangle<int>(values[0], values[1], values[2], values[3]);
}

int logicalCoordinate(int screen, float scale)
{
    const auto toScreen = [scale](int logical)
    { return juce::roundToInt((float) logical * scale); };
    // A first estimate, which the loops correct for rounding; scale must be positive. For screen 3
    // at scale 0.5 it is 5, shown at 2.5; if that rounds to 2, the first loop goes on to 6, shown
    // at 3.
    auto logical = (int) std::ceil((screen - 0.5) / scale);
    while (toScreen(logical) < screen)
        ++logical;
    while (toScreen(logical - 1) >= screen)
        --logical;
    return logical;
}
} // namespace WindowZoom
