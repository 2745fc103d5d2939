#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The keyboard cursor's mark: a dashed ring over the frame of the button it lies on, drawn by
    a small component of its own above that button, so that the buttons paint as they always
    do and none but the one beneath it ever paints it. It takes no mouse input, no keyboard
    focus and no place among what assistive technology reads. Message thread. */
class CursorRing : public juce::Component
{
public:
    CursorRing();

    void paint(juce::Graphics& g) override;

    /** Magenta, which no LED tile and not the ring of a held button shows. */
    static inline const juce::Colour colour{ 0xffff00ff };
    /** The ring covers the tile frame's outer three pixel rings, outside a held button's ring. */
    static constexpr float thickness = 3.0f;
    static constexpr float dash = 6.0f, gap = 4.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CursorRing)
};
