#pragma once

#include "engine/MatrixProtocol.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KovButton;

/** What assistive technology reads of one button of the matrix: a button, titled by its cell
    ("row 3, column 5", "extra column 16, row 2", "extra row, column 2", "Shift", the names
    the web surface's page gives its buttons), whose value is its LED colour ("off", "green",
    "red", "yellow") and which is checked (pressed, in the class library's terms) while it is
    held. Read when asked: nothing of it runs when an LED changes. Message thread. */
class KovButtonAccessibility : public juce::AccessibilityHandler
{
public:
    explicit KovButtonAccessibility(KovButton& button);

    juce::AccessibleState getCurrentState() const override;

    /** The title of the button of cell, 1-based as people count rows and columns. */
    static juce::String titleOf(MatrixProtocol::Cell cell);

private:
    const KovButton& button;
};
