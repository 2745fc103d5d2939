/*
 * Moves a keyboard cursor over the shown buttons of the matrix. Extra columns 16 and 17 lie left
 * of the grid on the screen, so a step converts the cell to a screen place, walks in a straight
 * line to a shown button and converts back. move() and setLayout() apply step() and nearestShown()
 * to the cursor's own cell.
 */
#include "matrix/KeyboardCursor.h"

#include <optional>

namespace
{
using Cell = KeyboardCursor::Cell;
using Move = KeyboardCursor::Move;

constexpr int extraRow = 16;
constexpr int numScreenColumns = MatrixProtocol::numCellColumns;

/** A place on the screen: column 0 is extra column 17, 1 extra column 16, 2-17 the grid's;
    row r is grid row r, and the layout's number of grid rows the extra row. */
struct Place
{
    int column, row;
};

int numScreenRows(MatrixLayout layout)
{
    return MatrixLayouts::numRows(layout) + 1;
}

// For example, x 17, 16, 0 and 15 become columns 0, 1, 2 and 17. The extra row follows the
// layout's last grid row: with 8 grid rows, y 16 becomes row 8.
Place placeOf(MatrixLayout layout, Cell cell)
{
    const int column = cell.x == 17 ? 0 : cell.x == 16 ? 1 : cell.x + 2;
    return { column, cell.y == extraRow ? MatrixLayouts::numRows(layout) : cell.y };
}

// Undoes placeOf only for cells the layout has: with 8 grid rows, a grid cell at y 8 would come
// back as the extra row.
Cell cellAt(MatrixLayout layout, Place place)
{
    const int x = place.column == 0 ? 17 : place.column == 1 ? 16 : place.column - 2;
    return { x, place.row == MatrixLayouts::numRows(layout) ? extraRow : place.row };
}

/** The first shown button from start on (start included), a place at a time by (dColumn,
    dRow); none when the walk leaves the matrix first. */
std::optional<Cell> firstShown(MatrixLayout layout, Place start, int dColumn, int dRow)
{
    for (auto p = start; p.column >= 0 && p.column < numScreenColumns && p.row >= 0 &&
                         p.row < numScreenRows(layout);
         p.column += dColumn, p.row += dRow)
    {
        const auto cell = cellAt(layout, p);
        if (MatrixLayouts::isShown(layout, cell.x, cell.y))
            return cell;
    }
    return std::nullopt;
}
} // namespace

KeyboardCursor::KeyboardCursor(MatrixLayout initialLayout)
    : layout(initialLayout)
{
}

KeyboardCursor::Cell KeyboardCursor::step(MatrixLayout layout, Cell cell, Move move)
{
    const auto p = placeOf(layout, cell);
    const int lastColumn = numScreenColumns - 1, lastRow = numScreenRows(layout) - 1;
    std::optional<Cell> next;
    switch (move)
    {
        case Move::left:
            // Starts one place beyond the cell so that it cannot find itself; at the edge the
            // start is already outside and the walk ends at once.
            next = firstShown(layout, { p.column - 1, p.row }, -1, 0);
            break;
        case Move::right:
            next = firstShown(layout, { p.column + 1, p.row }, 1, 0);
            break;
        case Move::up:
            next = firstShown(layout, { p.column, p.row - 1 }, 0, -1);
            break;
        case Move::down:
            next = firstShown(layout, { p.column, p.row + 1 }, 0, 1);
            break;
        case Move::rowStart:
            // The four jumps start at the far edge and walk inwards, so they meet the outermost
            // shown button first, possibly the cell itself.
            next = firstShown(layout, { 0, p.row }, 1, 0);
            break;
        case Move::rowEnd:
            next = firstShown(layout, { lastColumn, p.row }, -1, 0);
            break;
        case Move::columnTop:
            next = firstShown(layout, { p.column, 0 }, 0, 1);
            break;
        case Move::columnBottom:
            next = firstShown(layout, { p.column, lastRow }, 0, -1);
            break;
    }
    // With no shown button that way, the cursor stays where it is.
    return next.value_or(cell);
}

KeyboardCursor::Cell KeyboardCursor::nearestShown(MatrixLayout layout, Cell cell)
{
    if (MatrixLayouts::isShown(layout, cell.x, cell.y))
        return cell;

    // Where every button is shown, a cell's row is its place on the screen.
    const auto from = placeOf(MatrixLayout::large, cell);
    std::optional<Cell> nearest;
    int nearestDistance = 0;
    for (int y = 0; y < MatrixProtocol::numCellRows; ++y)
        for (int column = 0; column < numScreenColumns; ++column)
        {
            const auto candidate = cellAt(MatrixLayout::large, { column, y });
            if (!MatrixLayouts::isShown(layout, candidate.x, candidate.y))
                continue;
            const int dc = column - from.column, dr = y - from.row;
            // Squared distance is enough for comparing: 2 columns and 1 row away gives 5. The
            // strict comparison below keeps the first of equals, so the upper row wins, then the
            // column further left.
            const int distance = dc * dc + dr * dr;
            if (!nearest || distance < nearestDistance)
            {
                nearest = candidate;
                nearestDistance = distance;
            }
        }
    return nearest.value_or(cell);
}

void KeyboardCursor::move(Move move)
{
    // The first move only reveals the cursor at its current cell; later ones step.
    if (shown)
        cell = step(layout, cell, move);
    shown = true;
}

void KeyboardCursor::setLayout(MatrixLayout newLayout)
{
    layout = newLayout;
    // Done even while the cursor is hidden, so that the first move reveals it on a button this
    // layout shows.
    cell = nearestShown(layout, cell);
}
