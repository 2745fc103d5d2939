#pragma once

#include "engine/LedColour.h"

#include <array>
#include <bitset>

/** What every page of the web surface shows: the layout, every LED and which buttons are held.

    Cells are the matrix's, column x 0-17 and row y 0-16: the grid x 0-15 and y 0 to
    gridRows - 1, the extra columns x 16 and 17 beside it, the extra row y 16 below it and
    Shift (16, 16). Every cell has an LED, also those the layout hides. */
struct WebSurfaceState
{
    static constexpr int numColumns = 18;
    static constexpr int numRows = 17;
    static constexpr int numCells = numColumns * numRows;
    static constexpr int largeGridRows = 16; // layout "16x16+X"
    static constexpr int smallGridRows = 8;  // layout "16x8+X"

    using CellSet = std::bitset<(size_t) numCells>;

    struct Cell
    {
        int x, y;

        bool operator==(const Cell& other) const noexcept { return x == other.x && y == other.y; }
    };

    static constexpr bool isCell(int x, int y) noexcept
    {
        return x >= 0 && x < numColumns && y >= 0 && y < numRows;
    }

    /** The cells in row-major order: index y * 18 + x. */
    static constexpr int cellIndex(int x, int y) noexcept { return y * numColumns + x; }

    /** True when the layout with gridRows rows (16 or 8) shows cell (x, y): the grid and the
        extra columns in rows 0 to gridRows - 1, the extra row and Shift; never (17, 16). */
    static constexpr bool isShown(int x, int y, int gridRows) noexcept
    {
        return isCell(x, y) && (y < gridRows || (y == numRows - 1 && x <= 16));
    }

    int gridRows = largeGridRows;
    std::array<LedColour, (size_t) numCells> leds{};
    CellSet held;
};
