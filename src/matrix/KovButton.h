#pragma once

#include "engine/LedColour.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One lit button of the matrix: draws the tile of the LED image strip for its colour.
    It only shows state; the matrix positions it, sets colour and asks for the repaint. */
class KovButton : public juce::Button
{
public:
    KovButton();
    ~KovButton() override;

    void paintButton(juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

    /** Shows or hides the mark of a held button: a thin ring just inside the tile's frame, over
        the edge of its fill, in ringColour. Repaints only on a change. */
    void setHeld(bool shouldShowRing);
    bool isHeld() const noexcept { return held; }

    /** Blue, which no LED tile shows. */
    static inline const juce::Colour ringColour{ 0xff0088ff };

    /** The strip: four 40 x 40 tiles side by side, tile i showing LedColour i. */
    juce::Image image;
    LedColour colour = 0;
    int tileWidth = 40;
    int tileHeight = 40;
    /** The same strip at twice the resolution (four 80 x 80 tiles), drawn when the button is
        painted at a scale above 1 so that zoomed and high-density displays stay sharp. */
    juce::Image image2x;

private:
    /** Read by assistive technology: see KovButtonAccessibility. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool held = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KovButton)
};
