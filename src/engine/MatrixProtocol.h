#pragma once

#include "engine/LedColour.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <optional>

/** The MIDI protocol between the matrix and the sequencer, as plain data and functions.
    A cell is column x 0-17 and row y 0-16: the grid (x, y < 16), extra column 16 and 17,
    the extra row (y 16) and the Shift button (16, 16). On the wire a cell is a channel (the
    low nibble of the status byte) and a key. */
namespace MatrixProtocol
{
constexpr int numGridColumns = 16;
/** Every cell a button exists for, shown or not: columns 0-17, rows 0-16. */
constexpr int numCellColumns = 18;
constexpr int numCellRows = 17;
/** The LEDs of the matrix, one per cell. */
constexpr int numLeds = numCellColumns * numCellRows;
/** The LED colours the layout information reports: green and red. */
constexpr int numColours = 2;
constexpr int extraColumn16Key = 0x40;
constexpr int extraColumn17Key = 0x50;
constexpr int extraRowFirstKey = 0x60;
constexpr int shiftChannel = 15;
constexpr int shiftKey = 0x60;

/** Every System Exclusive message of the protocol starts with these bytes. */
constexpr juce::uint8 sysexHeader[] = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00 };
constexpr int sysexCommandIndex = 6;
constexpr juce::uint8 layoutRequest = 0x00;
constexpr juce::uint8 layoutInformation = 0x01;
constexpr juce::uint8 ping = 0x0F;
constexpr juce::uint8 acknowledge = 0x0F;

/** Note velocity to LED colour: 0 off, 1-63 green, 64-95 red, 96 and above yellow. */
LedColour colourForVelocity(int velocity);

struct Cell
{
    int x;
    int y;
};

/** The cell a Note sets: key < 16 the grid cell (key, channel); key 64 extra column 16 in row
    channel; keys 96-111 on channel 0 the extra row; key 96 on channel 15 the Shift button.
    Any other key sets nothing. */
std::optional<Cell> noteCell(int channel, int key);

/** The cell whose button sends events on this channel and key: the cells of noteCell, and key
    80 extra column 17 in row channel. Any other key is no button. */
std::optional<Cell> buttonCell(int channel, int key);

/** The channel and key of the events of the button in cell (x, y), the inverse of buttonCell:
    grid (y, x), extra column 16 (y, 64), extra column 17 (y, 80), extra row (0, 96 + x), Shift
    (15, 96). Only for the cells of a button (not (17, 16)). */
struct ButtonKey
{
    int channel;
    int key;
};
ButtonKey buttonKey(Cell cell);

/** The LEDs that a pattern controller pair addresses. */
enum class PatternLine
{
    rowOfChannel,    // row = channel, eight columns from `first`
    columnOfChannel, // column = channel, eight rows from `first`
    column16,        // extra column 16, eight rows from `first`
    column17,        // extra column 17, eight rows from `first`
    extraRow,        // extra row, eight columns from `first`
    shift            // the Shift button alone, driven by pattern bit 0
};

constexpr int anyChannel = -1;

/** One row of the pattern-controller table: the even controller of an even/odd pair. */
struct PatternController
{
    int controller;
    int channel; // anyChannel or the one channel the pair works on
    PatternLine line;
    int first;
    LedColour colourBit;
};

/** The table row for a Control Change, or nullptr when the controller changes nothing. */
const PatternController* findPatternController(int controller, int channel);

/** The number of LEDs a pattern sets: 8, or 1 for the Shift button. */
int patternLength(const PatternController& row);

/** LED i (0 = leftmost or topmost) of the pattern received on channel. */
Cell patternCell(const PatternController& row, int channel, int i);

/** The 8-bit pattern: bits 0-6 from the value, bit 7 from the controller's lowest bit. */
int patternBits(int controller, int value);

/** The layout information: header, 01, the three counts as 7-bit values, 01 01 01, F7. */
juce::MidiMessage layoutInformationMessage(int numColumns, int numRows, int numColours);

/** The acknowledge: header, 0F, 00, F7. */
juce::MidiMessage acknowledgeMessage();

/** A button event: Note On 0x90 | channel, key, velocity (callers keep to the ranges). */
juce::MidiMessage buttonEventMessage(int channel, int key, int velocity);

enum class SysexRequest
{
    none,
    layoutInfoRequest,
    acknowledgeRequest
};

/** What a System Exclusive message asks for: nothing unless it has at least 8 bytes, the
    header, and command 00 with byte 7 00 (layout request) or command 0F with byte 7 F7 (ping). */
SysexRequest classifySysex(const juce::uint8* data, int size);

/** What one message from the sequencer asks of the matrix: the one reading of a message that
    the matrix acts on and the Monitor describes. */
struct Action
{
    enum class Kind
    {
        none,       // nothing to do: no rule matches (the message lights nothing)
        setLed,     // a Note: cell to colour
        setPattern, // a pattern Control Change: for LED i of the pattern's line, its colour bit
                    // on or off by bit i of bits
        answerLayout,
        answerPing
    };

    Kind kind = Kind::none;
    /** A Note or Control Change of three bytes, whether it sets an LED or not: after one, the
        keep-alive is the acknowledge. */
    bool isLedMessage = false;
    Cell cell{};                                // setLed
    LedColour colour = 0;                       // setLed
    const PatternController* pattern = nullptr; // setPattern
    int channel = 0;                            // setPattern
    int bits = 0;                               // setPattern (patternBits)
};

/** Reads the message at [data, data + size). Notes and Control Changes shorter than three
    bytes, and anything no rule matches, are Kind::none; nothing beyond size is read. */
Action decode(const juce::uint8* data, std::size_t size);
} // namespace MatrixProtocol
