/*
 * Translates between raw MIDI bytes and matrix cells, keeping no state beyond one constant table.
 * Incoming bytes enter at decode, which splits the status byte into type and channel and passes
 * the rest to the note, pattern or System Exclusive helpers. The Action it returns only describes
 * the change: whoever applies a pattern walks patternCell for each i below patternLength. Outgoing
 * events take their channel and key from buttonKey.
 */
#include "engine/MatrixProtocol.h"

#include <algorithm>
#include <iterator>

namespace MatrixProtocol
{
namespace
{
using L = PatternLine;
using namespace LedColours;

// Rows hold even controllers only, because findPatternController clears the lowest bit before
// comparing. Controllers 96 and 104 appear twice and are told apart by channel, 0 or 15. An Action
// keeps a pointer to its row, so the table must stay in static storage.
constexpr PatternController patternControllers[] = {
    { 16, anyChannel, L::rowOfChannel, 0, green },
    { 18, anyChannel, L::rowOfChannel, 8, green },
    { 24, anyChannel, L::columnOfChannel, 0, green },
    { 26, anyChannel, L::columnOfChannel, 8, green },
    { 32, anyChannel, L::rowOfChannel, 0, red },
    { 34, anyChannel, L::rowOfChannel, 8, red },
    { 40, anyChannel, L::columnOfChannel, 0, red },
    { 42, anyChannel, L::columnOfChannel, 8, red },
    { 64, 0, L::column16, 0, green },
    { 66, 0, L::column16, 8, green },
    { 72, 0, L::column16, 0, red },
    { 74, 0, L::column16, 8, red },
    { 80, 0, L::column17, 0, green },
    { 82, 0, L::column17, 8, green },
    { 88, 0, L::column17, 0, red },
    { 90, 0, L::column17, 8, red },
    { 96, 0, L::extraRow, 0, green },
    { 98, 0, L::extraRow, 8, green },
    { 104, 0, L::extraRow, 0, red },
    { 106, 0, L::extraRow, 8, red },
    { 96, shiftChannel, L::shift, 0, green },
    { 104, shiftChannel, L::shift, 0, red },
};

// The tail must include the closing F7 and have at most 10 bytes, since the header takes 6 of the
// 16. The longest one here, the layout information, makes 14 bytes in all.
juce::MidiMessage sysexMessage(std::initializer_list<juce::uint8> tail)
{
    juce::uint8 bytes[16];
    auto* end = std::copy(std::begin(sysexHeader), std::end(sysexHeader), bytes);
    end = std::copy(tail.begin(), tail.end(), end);
    return juce::MidiMessage(bytes, (int) (end - bytes), 0.0);
}
} // namespace

LedColour colourForVelocity(int velocity)
{
    if (velocity <= 0)
        return off;
    if (velocity < 64)
        return green;
    if (velocity < 96)
        return red;
    return yellow;
}

// Key 96 has two meanings: on channel 0 it is cell (0, 16), on channel 15 the Shift button. Key 80
// is left out, so a Note never lights extra column 17; its LEDs change only through pattern
// controllers.
std::optional<Cell> noteCell(int channel, int key)
{
    if (key < numGridColumns)
        return Cell{ key, channel };
    if (key == extraColumn16Key)
        return Cell{ 16, channel };
    if (channel == 0 && key >= extraRowFirstKey && key < extraRowFirstKey + 16)
        return Cell{ key - extraRowFirstKey, 16 };
    if (channel == shiftChannel && key == shiftKey)
        return Cell{ 16, 16 };
    return std::nullopt;
}

std::optional<Cell> buttonCell(int channel, int key)
{
    if (key == extraColumn17Key)
        return Cell{ 17, channel };
    return noteCell(channel, key);
}

ButtonKey buttonKey(Cell cell)
{
    // Shift must be tested before the extra row: it also has y 16 and would otherwise become key
    // 112 on channel 0, which buttonCell does not know.
    if (cell.x == 16 && cell.y == 16)
        return { shiftChannel, shiftKey };
    if (cell.y == 16)
        return { 0, extraRowFirstKey + cell.x };
    if (cell.x == 16)
        return { cell.y, extraColumn16Key };
    if (cell.x == 17)
        return { cell.y, extraColumn17Key };
    return { cell.y, cell.x };
}

const PatternController* findPatternController(int controller, int channel)
{
    // Both controllers of a pair find the same row: 19 becomes 18. The bit dropped here comes back
    // in patternBits.
    const auto even = controller & 0xFE;
    for (const auto& row : patternControllers)
        if (row.controller == even && (row.channel == anyChannel || row.channel == channel))
            return &row;
    return nullptr;
}

int patternLength(const PatternController& row)
{
    return row.line == L::shift ? 1 : 8;
}

// Expects i from 0 to patternLength - 1. Controller 18 on channel 3 with i = 2 gives cell (10, 3).
Cell patternCell(const PatternController& row, int channel, int i)
{
    switch (row.line)
    {
        case L::rowOfChannel:
            return { row.first + i, channel };
        case L::columnOfChannel:
            return { channel, row.first + i };
        case L::column16:
            return { 16, row.first + i };
        case L::column17:
            return { 17, row.first + i };
        case L::extraRow:
            return { row.first + i, 16 };
        case L::shift:
            break;
    }
    return { 16, 16 };
}

int patternBits(int controller, int value)
{
    // A MIDI data byte carries seven bits, so the eighth LED travels in the controller number:
    // controller 19 with value 5 gives 133, which is bits 0, 2 and 7.
    return value | ((controller & 1) << 7);
}

juce::MidiMessage layoutInformationMessage(int numColumns, int numRows, int numColours)
{
    // The masks keep the counts below 0x80, as data bytes inside a System Exclusive message must
    // be.
    return sysexMessage({ layoutInformation, (juce::uint8)(numColumns & 0x7F),
                          (juce::uint8)(numRows & 0x7F), (juce::uint8)(numColours & 0x7F), 0x01,
                          0x01, 0x01, 0xF7 });
}

juce::MidiMessage acknowledgeMessage()
{
    return sysexMessage({ acknowledge, 0x00, 0xF7 });
}

juce::MidiMessage buttonEventMessage(int channel, int key, int velocity)
{
    return juce::MidiMessage(0x90 | channel, key, velocity, 0.0);
}

SysexRequest classifySysex(const juce::uint8* data, int size)
{
    // The size test comes first, so that the header comparison and the reads of bytes 6 and 7 stay
    // inside the data.
    if (size < 8 || !std::equal(std::begin(sysexHeader), std::end(sysexHeader), data))
        return SysexRequest::none;
    if (data[sysexCommandIndex] == layoutRequest && data[7] == 0x00)
        return SysexRequest::layoutInfoRequest;
    // Ping and acknowledge share command 0F; byte 7 tells them apart, F7 in a ping and 00 in an
    // acknowledge, so an acknowledge coming in is not answered.
    if (data[sysexCommandIndex] == ping && data[7] == 0xF7)
        return SysexRequest::acknowledgeRequest;
    return SysexRequest::none;
}

Action decode(const juce::uint8* data, std::size_t size)
{
    Action action;
    if (size < 1)
        return action;

    const int channel = data[0] & 0x0F;
    switch (data[0] >> 4)
    {
        case 0x8:
        case 0x9:
            if (size < 3)
                break;
            // Set before the lookup, so a Note whose key matches no cell still counts as an LED
            // message.
            action.isLedMessage = true;
            if (const auto cell = noteCell(channel, data[1]))
            {
                action.kind = Action::Kind::setLed;
                action.cell = *cell;
                // A Note Off turns the LED off whatever its release velocity. The bytes 93 05 46
                // (hex) set cell (5, 3) to red, as velocity 70 lies in 64-95.
                action.colour = colourForVelocity((data[0] >> 4) == 0x9 ? data[2] : 0);
            }
            break;

        case 0xB:
            if (size < 3)
                break;
            action.isLedMessage = true;
            if (const auto* row = findPatternController(data[1], channel))
            {
                action.kind = Action::Kind::setPattern;
                action.pattern = row;
                action.channel = channel;
                action.bits = patternBits(data[1], data[2]);
            }
            break;

        case 0xF:
            // A request is told by its first eight bytes.
            switch (classifySysex(data, (int) std::min<std::size_t>(size, 8)))
            {
                case SysexRequest::layoutInfoRequest:
                    action.kind = Action::Kind::answerLayout;
                    break;
                case SysexRequest::acknowledgeRequest:
                    action.kind = Action::Kind::answerPing;
                    break;
                case SysexRequest::none:
                    break;
            }
            break;

        default:
            break;
    }
    return action;
}
} // namespace MatrixProtocol
