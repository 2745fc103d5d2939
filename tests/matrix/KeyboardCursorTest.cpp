/*
 * Pins down how the keyboard cursor moves over the shown buttons, with tables of a start cell, a
 * move and the expected cell. Cells carry protocol coordinates, not screen positions: columns 17
 * and 16 lie left of column 0, and row 16 is the extra row at the bottom, so neighbours on the
 * screen can be far apart in number. The first tests call the static functions step and
 * nearestShown; the last ones drive a KeyboardCursor object, which also remembers its cell, its
 * layout and whether it is shown.
 */
#include "matrix/KeyboardCursor.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Move = KeyboardCursor::Move;
using Cell = KeyboardCursor::Cell;
constexpr auto large = MatrixLayout::large;
constexpr auto small = MatrixLayout::small;

std::string text(Cell cell)
{
    return "(" + std::to_string(cell.x) + ", " + std::to_string(cell.y) + ")";
}

// The names are looked up by the enum's value, so they have to stand in the order in which Move
// declares its values. A move added there but not here would read past the end of the array.
const char* nameOf(Move move)
{
    static const char* const names[] = { "left",     "right",  "up",        "down",
                                         "rowStart", "rowEnd", "columnTop", "columnBottom" };
    return names[(int) move];
}

// Each case is a single step. A step with nowhere to go returns the cell it came from, and a step
// over hidden rows lands on the next shown button: in the small layout { 3, 7 } down gives { 3, 16
// }, and up from there leads back to row 7.
TEST(KeyboardCursor, MovesOverTheShownButtonsAndStopsAtTheEdges)
{
    const struct
    {
        MatrixLayout layout;
        Cell from;
        Move move;
        Cell to;
    } cases[] = {
        // Left to right the columns are 17, 16, then the grid's.
        { large, { 0, 0 }, Move::left, { 16, 0 } },
        { large, { 16, 0 }, Move::left, { 17, 0 } },
        { large, { 17, 0 }, Move::left, { 17, 0 } },
        { large, { 17, 5 }, Move::right, { 16, 5 } },
        { large, { 16, 5 }, Move::right, { 0, 5 } },
        { large, { 14, 5 }, Move::right, { 15, 5 } },
        { large, { 15, 5 }, Move::right, { 15, 5 } },
        { large, { 3, 0 }, Move::up, { 3, 0 } },
        { large, { 17, 0 }, Move::up, { 17, 0 } },
        { large, { 3, 1 }, Move::up, { 3, 0 } },
        // Below grid row 15 the extra row, with Shift under extra column 16 and nothing under
        // extra column 17.
        { large, { 3, 15 }, Move::down, { 3, 16 } },
        { large, { 3, 16 }, Move::down, { 3, 16 } },
        { large, { 16, 15 }, Move::down, { 16, 16 } },
        { large, { 16, 16 }, Move::down, { 16, 16 } },
        { large, { 17, 15 }, Move::down, { 17, 15 } },
        { large, { 16, 16 }, Move::up, { 16, 15 } },
        { large, { 3, 16 }, Move::up, { 3, 15 } },
        { large, { 0, 16 }, Move::left, { 16, 16 } },
        { large, { 16, 16 }, Move::left, { 16, 16 } },
        { large, { 16, 16 }, Move::right, { 0, 16 } },
        { large, { 15, 16 }, Move::right, { 15, 16 } },
        // The small layout: the extra row right under grid row 7.
        { small, { 3, 7 }, Move::down, { 3, 16 } },
        { small, { 3, 16 }, Move::up, { 3, 7 } },
        { small, { 16, 7 }, Move::down, { 16, 16 } },
        { small, { 16, 16 }, Move::up, { 16, 7 } },
        { small, { 17, 7 }, Move::down, { 17, 7 } },
        { small, { 17, 6 }, Move::down, { 17, 7 } },
        { small, { 0, 16 }, Move::left, { 16, 16 } },
        { small, { 16, 16 }, Move::left, { 16, 16 } },
        // Home and End: the row's first and last button.
        { large, { 5, 3 }, Move::rowStart, { 17, 3 } },
        { large, { 17, 3 }, Move::rowStart, { 17, 3 } },
        { large, { 5, 16 }, Move::rowStart, { 16, 16 } },
        { small, { 5, 16 }, Move::rowStart, { 16, 16 } },
        { large, { 16, 16 }, Move::rowStart, { 16, 16 } },
        { large, { 17, 3 }, Move::rowEnd, { 15, 3 } },
        { large, { 16, 16 }, Move::rowEnd, { 15, 16 } },
        { large, { 15, 16 }, Move::rowEnd, { 15, 16 } },
        // Page Up and Page Down: the column's top and bottom button.
        { large, { 5, 16 }, Move::columnTop, { 5, 0 } },
        { large, { 16, 16 }, Move::columnTop, { 16, 0 } },
        { large, { 17, 9 }, Move::columnTop, { 17, 0 } },
        { small, { 17, 5 }, Move::columnTop, { 17, 0 } },
        { large, { 5, 0 }, Move::columnBottom, { 5, 16 } },
        { large, { 16, 0 }, Move::columnBottom, { 16, 16 } },
        { large, { 17, 0 }, Move::columnBottom, { 17, 15 } },
        { small, { 17, 0 }, Move::columnBottom, { 17, 7 } },
        { small, { 16, 2 }, Move::columnBottom, { 16, 16 } },
        { small, { 3, 3 }, Move::columnBottom, { 3, 16 } },
        { small, { 3, 16 }, Move::columnBottom, { 3, 16 } },
    };
    for (const auto& c : cases)
    {
        const auto to = KeyboardCursor::step(c.layout, c.from, c.move);
        EXPECT_TRUE(to.x == c.to.x && to.y == c.to.y)
            << MatrixLayouts::textOf(c.layout) << " " << text(c.from) << " " << nameOf(c.move)
            << ": " << text(to) << ", expected " << text(c.to);
    }
}

TEST(KeyboardCursor, EveryMoveFromEveryShownButtonEndsOnAShownOne)
{
    // The loops run over the whole rectangle of cells, which includes places without a button,
    // such as (17, 16); these are skipped, as step is tried from shown buttons here. The innermost
    // loop counts up to columnBottom, so that has to stay the last value of Move for new moves to
    // be covered.
    for (const auto layout : { large, small })
        for (int x = 0; x < MatrixProtocol::numCellColumns; ++x)
            for (int y = 0; y < MatrixProtocol::numCellRows; ++y)
                for (int m = 0; m <= (int) Move::columnBottom; ++m)
                {
                    if (!MatrixLayouts::isShown(layout, x, y))
                        continue;
                    const auto to = KeyboardCursor::step(layout, { x, y }, (Move) m);
                    EXPECT_TRUE(MatrixLayouts::isShown(layout, to.x, to.y))
                        << MatrixLayouts::textOf(layout) << " " << text({ x, y }) << " "
                        << nameOf((Move) m) << ": " << text(to);
                }
}

TEST(KeyboardCursor, ALayoutThatHidesTheCellMovesItToTheNearestShownButton)
{
    // The extra row counts as row 16 for distances. In the small layout row 11 is 4 rows from row
    // 7 and 5 from the extra row, so it goes up; row 12 is 5 and 4 away, so it goes down. From {
    // 17, 12 } Shift is 4 rows down and 1 column across, against 5 rows up to { 17, 7 }: the sum
    // of both would tie, and the table settles it for Shift.
    const struct
    {
        MatrixLayout layout;
        Cell from, to;
    } cases[] = {
        // Grid rows 8-15 go to the nearer of grid row 7 and the extra row, whose place is
        // right under row 15.
        { small, { 4, 8 }, { 4, 7 } },
        { small, { 4, 11 }, { 4, 7 } },
        { small, { 4, 12 }, { 4, 16 } },
        { small, { 4, 15 }, { 4, 16 } },
        { small, { 16, 11 }, { 16, 7 } },
        { small, { 16, 12 }, { 16, 16 } },
        // Extra column 17 has nothing below: its low rows are nearer to Shift, beside it.
        { small, { 17, 8 }, { 17, 7 } },
        { small, { 17, 11 }, { 17, 7 } },
        { small, { 17, 12 }, { 16, 16 } },
        { small, { 17, 15 }, { 16, 16 } },
        // A shown button stays.
        { small, { 17, 7 }, { 17, 7 } },
        { small, { 4, 16 }, { 4, 16 } },
        { small, { 16, 16 }, { 16, 16 } },
        { large, { 17, 15 }, { 17, 15 } },
        { large, { 9, 12 }, { 9, 12 } },
    };
    for (const auto& c : cases)
    {
        const auto to = KeyboardCursor::nearestShown(c.layout, c.from);
        EXPECT_TRUE(to.x == c.to.x && to.y == c.to.y)
            << MatrixLayouts::textOf(c.layout) << " " << text(c.from) << ": " << text(to)
            << ", expected " << text(c.to);
    }
}

TEST(KeyboardCursor, StartsHiddenOnTheFirstGridButtonAndTheFirstKeyOnlyShowsIt)
{
    KeyboardCursor cursor(large);
    EXPECT_FALSE(cursor.isShown());
    EXPECT_EQ(text(cursor.getCell()), "(0, 0)");

    cursor.move(Move::right);
    EXPECT_TRUE(cursor.isShown());
    EXPECT_EQ(text(cursor.getCell()), "(0, 0)") << "the first key only shows the cursor";
    cursor.move(Move::right);
    cursor.move(Move::down);
    EXPECT_EQ(text(cursor.getCell()), "(1, 1)");

    cursor.hide();
    EXPECT_FALSE(cursor.isShown());
    // Had this move not been spent on showing the cursor, it would have ended on (1, 16).
    cursor.move(Move::columnBottom);
    EXPECT_TRUE(cursor.isShown());
    EXPECT_EQ(text(cursor.getCell()), "(1, 1)") << "shown again where it was";

    // Two steps down lead from (1, 1) to (1, 3), and the start of that row is the leftmost column,
    // 17. Hiding the cursor must not reset the cell.
    cursor.move(Move::down);
    cursor.move(Move::down);
    cursor.move(Move::rowStart);
    cursor.hide();
    EXPECT_EQ(text(cursor.getCell()), "(17, 3)");
}

TEST(KeyboardCursor, FollowsTheLayoutShownOrHidden)
{
    KeyboardCursor cursor(large);
    // The first move goes into showing the cursor, so it is still on (0, 0) when columnBottom is
    // applied.
    cursor.move(Move::down);
    cursor.move(Move::columnBottom); // (0, 16)
    cursor.move(Move::up);           // (0, 15)
    // Row 15 is hidden in the small layout. It is 1 row from the extra row and 8 from row 7, so
    // the cursor lands on (0, 16).
    cursor.setLayout(small);
    EXPECT_EQ(text(cursor.getCell()), "(0, 16)");
    EXPECT_TRUE(cursor.isShown());
    cursor.move(Move::up);
    EXPECT_EQ(text(cursor.getCell()), "(0, 7)") << "moves in the new layout";

    // (0, 7) is shown in the large layout too, so the cursor stays there and the two steps down
    // reach row 9. Back in the small layout row 9 is 2 rows from row 7 and 7 from the extra row,
    // which brings it back to (0, 7).
    cursor.setLayout(large);
    cursor.move(Move::down);
    cursor.move(Move::down); // (0, 9)
    cursor.hide();
    cursor.setLayout(small);
    EXPECT_FALSE(cursor.isShown());
    EXPECT_EQ(text(cursor.getCell()), "(0, 7)") << "a hidden cursor is moved as well";
}
} // namespace
