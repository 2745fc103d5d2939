#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A window's content that shows one component filling it and counts how often the window
    paints any part of it. Message thread only. */
class PaintCountingHolder : public juce::Component
{
public:
    explicit PaintCountingHolder(juce::Component& content)
    {
        addAndMakeVisible(content);
        setSize(content.getWidth(), content.getHeight());
    }

    // Painted beneath every child that repaints, since none of them is opaque.
    void paint(juce::Graphics&) override { ++paints; }

    int getPaintCount() const noexcept { return paints; }

private:
    int paints = 0;
};
