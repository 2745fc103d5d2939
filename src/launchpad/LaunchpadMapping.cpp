#include "launchpad/LaunchpadMapping.h"

#include "engine/MatrixProtocol.h"

namespace LaunchpadMapping
{
namespace
{
constexpr int quadrantSize = 8;
constexpr int lastInQuadrant = quadrantSize - 1;
constexpr int matrixSize = 16;
constexpr int firstExtraColumnX = matrixSize;
constexpr int extraRowY = matrixSize;
constexpr int extraRowChannel = 0;
constexpr int extraColumnKeys[] = { MatrixProtocol::extraColumn16Key,
                                    MatrixProtocol::extraColumn17Key };

/** One coordinate picked from a pair (u, v): u, v, 7 - u or 7 - v. */
enum class Term
{
    u,
    v,
    flippedU,
    flippedV
};

struct QuadrantMap
{
    Term first;
    Term second;
};

/** The edge that shows an eight-cell strip (ControlKind::rightColumn or topRow), and whether
    the strip runs against the edge's own order (the right column from the top, the top row
    from the left). */
struct EdgeStrip
{
    ControlKind edge;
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

constexpr RotationRow rotationRows[numRotations] = {
    // "0 Degree"
    { { Term::v, Term::u }, { ControlKind::rightColumn, false }, { ControlKind::topRow, false } },
    // "90 Degree"
    { { Term::flippedU, Term::v },
      { ControlKind::topRow, false },
      { ControlKind::rightColumn, true } },
    // "180 Degree"
    { { Term::flippedV, Term::flippedU },
      { ControlKind::rightColumn, true },
      { ControlKind::topRow, true } },
    // "270 Degree"
    { { Term::u, Term::flippedV },
      { ControlKind::topRow, true },
      { ControlKind::rightColumn, false } },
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
    return u;
}

bool isMatrixIndex(int i)
{
    return i >= 0 && i < matrixSize;
}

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

const RotationRow* findRotation(int rotation)
{
    return rotation >= 0 && rotation < numRotations ? &rotationRows[rotation] : nullptr;
}

/** The control that shows quadrant cell (a, b). */
DeviceControl gridControl(const RotationRow& row, int a, int b)
{
    return { ControlKind::gridPad, pick(row.grid.first, a, b), pick(row.grid.second, a, b) };
}

/** The control that shows cell index (0-7) of a strip. */
DeviceControl edgeControl(EdgeStrip strip, int index)
{
    const auto position = strip.reversed ? lastInQuadrant - index : index;
    if (strip.edge == ControlKind::rightColumn)
        return { ControlKind::rightColumn, position, 0 };
    return { ControlKind::topRow, 0, position };
}

LaunchpadMessage ledMessage(LaunchpadFamily family, DeviceControl control, LedColour colour)
{
    return controlMessage(family, control, (std::uint8_t) launchpadVelocity(colour, family));
}

/** The LED of slot's device that place (a function of the slot's rotation row) picks. */
template <typename Place>
std::optional<LedTarget> slotLed(int slot, LedColour colour, const Rotations& rotations,
                                 const Families& families, Place place)
{
    const auto* row = findRotation(rotations[(std::size_t) slot]);
    if (row == nullptr)
        return std::nullopt;
    return LedTarget{ slot, ledMessage(families[(std::size_t) slot], place(*row), colour) };
}

std::optional<ButtonEvent> edgeEvent(int slot, const RotationRow& row, ControlKind edge,
                                     int position, int velocity)
{
    const bool isExtraColumn = row.extraColumn.edge == edge;
    const auto& strip = isExtraColumn ? row.extraColumn : row.extraRow;
    const auto index = strip.reversed ? lastInQuadrant - position : position;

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

std::optional<LedTarget> gridLed(int x, int y, LedColour colour, const Rotations& rotations,
                                 const Families& families)
{
    if (!isMatrixIndex(x) || !isMatrixIndex(y))
        return std::nullopt;

    return slotLed(slotOf(x / quadrantSize, y / quadrantSize), colour, rotations, families,
                   [&](const RotationRow& row)
                   { return gridControl(row, x % quadrantSize, y % quadrantSize); });
}

std::optional<LedTarget> extraColumnLed(int which, int y, LedColour colour,
                                        const Rotations& rotations, const Families& families)
{
    if (which < 0 || which > 1 || !isMatrixIndex(y))
        return std::nullopt;

    return slotLed(slotOf(which, y / quadrantSize), colour, rotations, families,
                   [&](const RotationRow& row)
                   { return edgeControl(row.extraColumn, y % quadrantSize); });
}

std::optional<LedTarget> extraRowLed(int x, LedColour colour, const Rotations& rotations,
                                     const Families& families)
{
    if (!isMatrixIndex(x))
        return std::nullopt;

    return slotLed(slotOf(x / quadrantSize, 0), colour, rotations, families,
                   [&](const RotationRow& row)
                   { return edgeControl(row.extraRow, x % quadrantSize); });
}

std::vector<MidiBytes> quadrantFrame(int slot, int rotation, const CellColours& colours,
                                     LaunchpadFamily family)
{
    const auto* row = findRotation(rotation);
    if (slot < 0 || slot >= numSlots || row == nullptr)
        return {};

    const auto x0 = quadrantSize * horizontalHalf(slot);
    const auto y0 = quadrantSize * verticalHalf(slot);
    std::vector<LaunchpadMessage> leds;
    const auto add = [&](DeviceControl control, int x, int y)
    { leds.push_back(ledMessage(family, control, colours(x, y))); };

    for (int b = 0; b < quadrantSize; ++b)
        for (int a = 0; a < quadrantSize; ++a)
            add(gridControl(*row, a, b), x0 + a, y0 + b);
    for (int i = 0; i < quadrantSize; ++i)
        add(edgeControl(row->extraColumn, i), firstExtraColumnX + horizontalHalf(slot), y0 + i);
    if (verticalHalf(slot) == 0)
        for (int i = 0; i < quadrantSize; ++i)
            add(edgeControl(row->extraRow, i), x0 + i, extraRowY);
    return batchedLeds(family, leds);
}

std::optional<ButtonEvent> padEvent(int slot, int rotation, const std::uint8_t* data, int size,
                                    LaunchpadFamily family)
{
    const auto* row = findRotation(rotation);
    if (slot < 0 || slot >= numSlots || row == nullptr)
        return std::nullopt;

    const auto input = controlInput(family, data, size);
    if (!input)
        return std::nullopt;

    const auto [kind, deviceRow, deviceColumn] = input->control;
    if (kind == ControlKind::gridPad)
    {
        const auto a = pick(row->grid.first, deviceRow, deviceColumn);
        const auto b = pick(row->grid.second, deviceRow, deviceColumn);
        return ButtonEvent{ quadrantSize * verticalHalf(slot) + b,
                            quadrantSize * horizontalHalf(slot) + a, input->velocity };
    }
    return edgeEvent(slot, *row, kind, kind == ControlKind::rightColumn ? deviceRow : deviceColumn,
                     input->velocity);
}
} // namespace LaunchpadMapping
