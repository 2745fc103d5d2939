/*
 * Answers assistive technology from the button's own fields at the moment of asking, its colour as
 * read-only text and its held mark as the checked state; titles depend on the cell alone.
 */
#include "matrix/KovButtonAccessibility.h"

#include "matrix/KovButton.h"

namespace
{
class LedValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit LedValue(const KovButton& ledButton)
        : button(ledButton)
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override
    {
        return LedColours::nameOf(button.colour);
    }
    void setValueAsString(const juce::String&) override {}

private:
    const KovButton& button;
};
} // namespace

KovButtonAccessibility::KovButtonAccessibility(KovButton& ledButton)
    : juce::AccessibilityHandler(ledButton, juce::AccessibilityRole::button, {},
                                 { std::make_unique<LedValue>(ledButton) })
    , button(ledButton)
{
}

juce::AccessibleState KovButtonAccessibility::getCurrentState() const
{
    // Checkable even while not held, so a released button reads as unchecked, not as one without
    // that state.
    const auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
    return button.isHeld() ? state.withChecked() : state;
}

juce::String KovButtonAccessibility::titleOf(MatrixProtocol::Cell cell)
{
    constexpr int extraRow = 16, shiftColumn = 16;
    // Tested before the extra row, which would title this cell "extra row, column 17".
    if (cell.x == shiftColumn && cell.y == extraRow)
        return "Shift";
    if (cell.y == extraRow)
        return "extra row, column " + juce::String(cell.x + 1);
    // Only the row gains one: cell (17, 0) gives "extra column 17, row 1".
    if (cell.x >= MatrixProtocol::numGridColumns)
        return "extra column " + juce::String(cell.x) + ", row " + juce::String(cell.y + 1);
    return "row " + juce::String(cell.y + 1) + ", column " + juce::String(cell.x + 1);
}
