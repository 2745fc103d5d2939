/*
 * Builds the MIDI messages that set one LED and feeds them to the engine. light() applies what
 * messagesToLight() returns, and darken() does so for each lit cell in turn, so every step starts
 * from the LED state the previous one left.
 */
#include "support/MatrixMessages.h"

namespace
{
int velocityOf(LedColour colour)
{
    constexpr int velocities[] = { 0, 1, 64, 96 };
    return velocities[colour & 3];
}
} // namespace

std::vector<juce::MidiMessage> messagesToLight(const MatrixEngine& engine, int x, int y,
                                               LedColour colour)
{
    if (x < 17)
    {
        const auto button = MatrixProtocol::buttonKey({ x, y });
        return { juce::MidiMessage(0x90 | button.channel, button.key, velocityOf(colour)) };
    }

    if (y == 16)
        return {};

    // Extra column 17: green rows 0-7 are controllers 80/81, rows 8-15 82/83; red 88-91.
    const int first = y < 8 ? 0 : 8;
    std::vector<juce::MidiMessage> messages;
    for (const auto& [controller, bit] :
         { std::pair{ 80, LedColours::green }, std::pair{ 88, LedColours::red } })
    {
        int bits = 0;
        for (int i = 0; i < 8; ++i)
        {
            // One message carries eight rows, so the other seven must repeat their present state.
            const auto shown = first + i == y ? colour : engine.getLed(17, first + i);
            bits |= ((shown & bit) != 0 ? 1 : 0) << i;
        }
        // A data byte holds seven bits, so the eighth row selects the next controller: with rows
        // 8, 10 and 15 green, bits is 133, sent as controller 83 with value 5.
        messages.emplace_back(0xB0, controller + (y < 8 ? 0 : 2) + (bits >> 7), bits & 0x7F);
    }
    return messages;
}

void light(MatrixEngine& engine, int x, int y, LedColour colour)
{
    for (const auto& message : messagesToLight(engine, x, y, colour))
        engine.processMessage(message);
}

void darken(MatrixEngine& engine)
{
    for (int x = 0; x < MatrixProtocol::numCellColumns; ++x)
        for (int y = 0; y < MatrixProtocol::numCellRows; ++y)
            if (engine.getLed(x, y) != LedColours::off)
                light(engine, x, y, LedColours::off);
}
