#include "app/WindowZoom.h"

#include <algorithm>
#include <cmath>

namespace WindowZoom
{
int nextStep(int percent)
{
    for (auto step : steps)
        if (step > percent)
            return step;
    return std::end(steps)[-1];
}

int previousStep(int percent)
{
    for (auto i = std::size(steps); i-- > 0;)
        if (steps[i] < percent)
            return steps[i];
    return steps[0];
}

int parseSetting(const juce::String& text)
{
    if (text.isEmpty() || text.length() > 3 || !text.containsOnly("0123456789"))
        return defaultPercent;
    const auto percent = text.getIntValue();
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

int logicalCoordinate(int screen, float scale)
{
    const auto toScreen = [scale](int logical)
    { return juce::roundToInt((float) logical * scale); };
    auto logical = (int) std::ceil((screen - 0.5) / scale);
    while (toScreen(logical) < screen)
        ++logical;
    while (toScreen(logical - 1) >= screen)
        --logical;
    return logical;
}
} // namespace WindowZoom
