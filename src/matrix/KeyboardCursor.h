#pragma once

#include "engine/MatrixLayout.h"
#include "engine/MatrixProtocol.h"

/** The keyboard's place on the matrix: one of the shown buttons, moved as they lie on the
    screen. The columns run, left to right, extra column 17, extra column 16, grid columns 0-15;
    the rows, top to bottom, the layout's grid rows, then the extra row, in which Shift stands
    in the column of extra column 16 and nothing in that of extra column 17.

    It starts on grid button (0, 0), hidden. A key that moves it while it is hidden only shows
    it where it is; once shown, each moves it. A plain class, without a window. */
class KeyboardCursor
{
public:
    using Cell = MatrixProtocol::Cell;

    enum class Move
    {
        left,
        right,
        up,
        down,
        rowStart,    // the row's first button (Home)
        rowEnd,      // the row's last button (End)
        columnTop,   // the column's top button (Page Up)
        columnBottom // the column's bottom button (Page Down)
    };

    explicit KeyboardCursor(MatrixLayout layout);

    /** The shown button that move leads to from the shown button at cell: the next one in its
        direction, past a cell without a button; cell itself at the matrix's edge. */
    static Cell step(MatrixLayout layout, Cell cell, Move move);

    /** The button of layout nearest to cell on the screen, as the buttons lie where all are
        shown (layout "16x16+X": the extra row right under grid row 15); cell itself where
        layout shows it. Of two as near, the upper, then the left one. */
    static Cell nearestShown(MatrixLayout layout, Cell cell);

    /** Shows the cursor, or moves it when it is shown already. */
    void move(Move move);
    /** Shows the cursor where it is. */
    void show() { shown = true; }
    /** Hides the cursor where it is (a click on the matrix). */
    void hide() { shown = false; }

    /** A layout that hides the cursor's button moves the cursor to the nearest shown one. */
    void setLayout(MatrixLayout newLayout);

    Cell getCell() const noexcept { return cell; }
    bool isShown() const noexcept { return shown; }

private:
    MatrixLayout layout;
    Cell cell{ 0, 0 };
    bool shown = false;
};
