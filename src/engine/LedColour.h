#pragma once

/** The colour of one LED: bit 0 is the green element, bit 1 the red one.
    0 off, 1 green, 2 red, 3 yellow. */
using LedColour = int;

namespace LedColours
{
constexpr LedColour off = 0;
constexpr LedColour green = 1;
constexpr LedColour red = 2;
constexpr LedColour yellow = 3;

/** "off", "green", "red" or "yellow"; any other value counts as its two low bits. */
constexpr const char* nameOf(LedColour colour)
{
    constexpr const char* names[] = { "off", "green", "red", "yellow" };
    return names[colour & 3];
}
} // namespace LedColours
