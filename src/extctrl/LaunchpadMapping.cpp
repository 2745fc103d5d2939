/*
 * Translates between the 16 x 16 matrix, with its two extra columns and extra row, and the
 * messages of Launchpad slots that each show one 8 x 8 quarter. The LED functions split a matrix
 * coordinate into a slot and a cell within its quarter, look up that slot's rotation in
 * rotationRows and build a three-byte message. padEvent uses the same table the other way, from a
 * device message to a matrix button. Nothing here sends or keeps state, and an index, rotation or
 * message that fits no cell gives an empty optional.
 */
#include "extctrl/LaunchpadMapping.h"

#include "matrix/MatrixProtocol.h"

#include <iterator>

namespace LaunchpadMapping
{
namespace
{
constexpr int quadrantSize = 8;
constexpr int lastInQuadrant = quadrantSize - 1;
constexpr int matrixSize = 16;
constexpr int extraRowChannel = 0;
// Indexed by a slot's horizontal half: the left slots carry column 16, the right slots column 17.
constexpr int extraColumnKeys[] = { MatrixProtocol::extraColumn16Key,
                                    MatrixProtocol::extraColumn17Key };

// Indexed by LedColour: off, green, red, yellow at full brightness.
constexpr std::uint8_t colourVelocities[] = { 0x00, 0x3C, 0x0F, 0x3F };

constexpr LaunchpadMessage reset{ controlChangeStatus, 0x00, 0x00 };

/** One coordinate picked from a pair (u, v): u, v, 7 - u or 7 - v. */
enum class Term
{
    u,
    v,
    flippedU,
    flippedV
};

// The terms that give the two results of a map. The inputs (u, v) are (a, b) on the way to the
// device and (row, column) on the way back.
struct QuadrantMap
{
    Term first;
    Term second;
};

enum class Edge
{
    rightColumn,
    topRow
};

/** The edge that shows an eight-cell strip, and whether the strip runs against the edge's own
    order (the right column from the top, the top row from the left). */
struct EdgeStrip
{
    Edge edge;
    bool reversed;
};

/** How one rotation places a slot's cells. The grid map takes quadrant cell (a, b) to the
    device's (row, column); each of the four maps is its own inverse, so the same map takes a
    pad's (row, column) back to (a, b). The two strips always use different edges. */
struct RotationRow
{
    QuadrantMap grid;
    EdgeStrip extraColumn;
    EdgeStrip extraRow;
};

// Indexed by the rotation number, so the order of the rows matters. With "90 Degree", cell (2, 5)
// goes to row 7 - 2 = 5, column 5, and pad (5, 5) goes back to a = 7 - 5 = 2, b = 5. A changed
// grid map must stay its own inverse, or pads would no longer answer for the cells they light.
constexpr RotationRow rotationRows[numRotations] = {
    // "0 Degree"
    { { Term::v, Term::u }, { Edge::rightColumn, false }, { Edge::topRow, false } },
    // "90 Degree"
    { { Term::flippedU, Term::v }, { Edge::topRow, false }, { Edge::rightColumn, true } },
    // "180 Degree"
    { { Term::flippedV, Term::flippedU }, { Edge::rightColumn, true }, { Edge::topRow, true } },
    // "270 Degree"
    { { Term::u, Term::flippedV }, { Edge::topRow, true }, { Edge::rightColumn, false } },
};

int pick(Term term, int u, int v)
{
    switch (term)
    {
        case Term::u:
            return u;
        case Term::v:
            return v;
        case Term::flippedU:
            return lastInQuadrant - u;
        case Term::flippedV:
            return lastInQuadrant - v;
    }
    // Reached only by a value outside the enum.
    return u;
}

// MIDI data bytes have the top bit clear; 0x80 and above are status bytes.
bool isDataByte(std::uint8_t byte)
{
    return byte < 0x80;
}

bool isMatrixIndex(int i)
{
    return i >= 0 && i < matrixSize;
}

// Slots count across, then down: 0 and 1 show rows 0-7, 2 and 3 show rows 8-15. horizontalHalf and
// verticalHalf undo this.
int slotOf(int horizontalHalf, int verticalHalf)
{
    return horizontalHalf + 2 * verticalHalf;
}

int horizontalHalf(int slot)
{
    return slot % 2;
}

int verticalHalf(int slot)
{
    return slot / 2;
}

// Null for a rotation outside the table, which callers turn into an empty result.
const RotationRow* findRotation(int rotation)
{
    return rotation >= 0 && rotation < numRotations ? &rotationRows[rotation] : nullptr;
}

std::uint8_t velocityByte(LedColour colour)
{
    return (std::uint8_t) launchpadVelocity(colour);
}

// Serves both strips: the member pointer selects extraColumn or extraRow of the slot's rotation.
// The caller must pass a valid slot and an index of 0-7, as neither is checked here.
std::optional<LedTarget> edgeLed(int slot, int index, LedColour colour, const Rotations& rotations,
                                 EdgeStrip RotationRow::*strip)
{
    const auto* row = findRotation(rotations[(std::size_t) slot]);
    if (row == nullptr)
        return std::nullopt;

    const auto [edge, reversed] = row->*strip;
    // Under "180 Degree" the strips are reversed, so index 2 lights position 7 - 2 = 5.
    const auto position = reversed ? lastInQuadrant - index : index;
    if (edge == Edge::rightColumn)
        return LedTarget{ slot,
                          { noteOnStatus,
                            (std::uint8_t)(keysPerDeviceRow * position + rightColumnKeyOffset),
                            velocityByte(colour) } };
    return LedTarget{ slot,
                      { controlChangeStatus, (std::uint8_t)(firstTopRowController + position),
                        velocityByte(colour) } };
}

std::optional<ButtonEvent> edgeEvent(int slot, const RotationRow& row, Edge edge, int position,
                                     int velocity)
{
    // The two strips never share an edge within a rotation, so an edge that is not the extra
    // column's must be the extra row's.
    const bool isExtraColumn = row.extraColumn.edge == edge;
    const auto& strip = isExtraColumn ? row.extraColumn : row.extraRow;
    const auto index = strip.reversed ? lastInQuadrant - position : position;

    // For example, position 1 on the right column of slot 2 at "180 Degree" is index 6, so the
    // channel is 8 * 1 + 6 = 14, with the key of column 16.
    if (isExtraColumn)
        return ButtonEvent{ quadrantSize * verticalHalf(slot) + index,
                            extraColumnKeys[horizontalHalf(slot)], velocity };

    // The lower slots show no extra row, so this button stands for no cell.
    if (verticalHalf(slot) != 0)
        return std::nullopt;

    return ButtonEvent{ extraRowChannel,
                        MatrixProtocol::extraRowFirstKey + quadrantSize * horizontalHalf(slot) +
                            index,
                        velocity };
}
} // namespace

// A colour outside the table gives 0, the same velocity as off.
int launchpadVelocity(LedColour colour)
{
    return colour >= 0 && colour < (int) std::size(colourVelocities) ? colourVelocities[colour] : 0;
}

std::optional<LedTarget> gridLed(int x, int y, LedColour colour, const Rotations& rotations)
{
    // Keeps the slot computed below within 0-3 and both remainders within 0-7.
    if (!isMatrixIndex(x) || !isMatrixIndex(y))
        return std::nullopt;

    const auto slot = slotOf(x / quadrantSize, y / quadrantSize);
    const auto* row = findRotation(rotations[(std::size_t) slot]);
    if (row == nullptr)
        return std::nullopt;

    const auto a = x % quadrantSize;
    const auto b = y % quadrantSize;
    // The first term is the device row and the second its column. Cell (10, 13) belongs to slot 3
    // with a = 2 and b = 5; at "0 Degree" that is row 5, column 2.
    const auto key = keysPerDeviceRow * pick(row->grid.first, a, b) + pick(row->grid.second, a, b);
    return LedTarget{ slot, { noteOnStatus, (std::uint8_t) key, velocityByte(colour) } };
}

std::optional<LedTarget> extraColumnLed(int which, int y, LedColour colour,
                                        const Rotations& rotations)
{
    if (which < 0 || which > 1 || !isMatrixIndex(y))
        return std::nullopt;

    // which serves as the horizontal half, so each extra column is split between the upper and
    // lower slot of its side.
    return edgeLed(slotOf(which, y / quadrantSize), y % quadrantSize, colour, rotations,
                   &RotationRow::extraColumn);
}

std::optional<LedTarget> extraRowLed(int x, LedColour colour, const Rotations& rotations)
{
    if (!isMatrixIndex(x))
        return std::nullopt;

    // The vertical half is fixed at 0: only slots 0 and 1 show the extra row.
    return edgeLed(slotOf(x / quadrantSize, 0), x % quadrantSize, colour, rotations,
                   &RotationRow::extraRow);
}

LaunchpadMessage resetMessage()
{
    return reset;
}

std::optional<ButtonEvent> padEvent(int slot, int rotation, const std::uint8_t* data, int size)
{
    // The size test comes before the reads of data, so a short message is never read past its end.
    if (slot < 0 || slot >= numSlots || size < 3 || !isDataByte(data[1]) || !isDataByte(data[2]))
        return std::nullopt;

    const auto* row = findRotation(rotation);
    if (row == nullptr)
        return std::nullopt;

    const int status = data[0], data1 = data[1], velocity = data[2];

    // The whole status byte is compared, channel included. A velocity of 0 is passed on in the
    // event, not dropped.
    if (status == noteOnStatus)
    {
        const auto deviceRow = data1 / keysPerDeviceRow;
        const auto deviceColumn = data1 % keysPerDeviceRow;

        if (deviceColumn < quadrantSize)
        {
            // The grid map is its own inverse, so the LED direction's terms also recover (a, b).
            // The event's channel comes from b and its key from a: slot 3 with a = 2, b = 5 gives
            // channel 13, key 10.
            const auto a = pick(row->grid.first, deviceRow, deviceColumn);
            const auto b = pick(row->grid.second, deviceRow, deviceColumn);
            return ButtonEvent{ quadrantSize * verticalHalf(slot) + b,
                                quadrantSize * horizontalHalf(slot) + a, velocity };
        }
        if (deviceColumn == rightColumnKeyOffset)
            return edgeEvent(slot, *row, Edge::rightColumn, deviceRow, velocity);
        return std::nullopt;
    }

    if (status == controlChangeStatus && data1 >= firstTopRowController &&
        data1 < firstTopRowController + quadrantSize)
        return edgeEvent(slot, *row, Edge::topRow, data1 - firstTopRowController, velocity);

    return std::nullopt;
}
} // namespace LaunchpadMapping
