#pragma once

#include <juce_core/juce_core.h>

/** The two layouts of the matrix: 16 grid rows ("16x16+X") or 8 ("16x8+X"); both have 16
    grid columns, the two extra columns, the extra row and the Shift button. The texts are
    those of the layout list and of the "layout" setting. */
enum class MatrixLayout
{
    large,
    small
};

namespace MatrixLayouts
{
inline const juce::String largeText = "16x16+X";
inline const juce::String smallText = "16x8+X";

/** "16x8+X" exactly (case-sensitive) is the small layout; any other text the large one. */
inline MatrixLayout fromText(const juce::String& text)
{
    return text == smallText ? MatrixLayout::small : MatrixLayout::large;
}

inline const juce::String& textOf(MatrixLayout layout)
{
    return layout == MatrixLayout::small ? smallText : largeText;
}

/** The grid rows shown: 16 or 8. */
constexpr int numRows(MatrixLayout layout)
{
    return layout == MatrixLayout::small ? 8 : 16;
}

/** Whether the layout shows the button of cell (x, y), 0 <= x <= 17, 0 <= y <= 16: the rows of
    the grid and of both extra columns that it has, the extra row and the Shift button. The
    other cells keep their LEDs, hidden. */
constexpr bool isShown(MatrixLayout layout, int x, int y)
{
    return y < numRows(layout) || (y == 16 && x <= 16);
}
} // namespace MatrixLayouts
