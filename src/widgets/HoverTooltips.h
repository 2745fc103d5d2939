#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Shows the tooltips of everything inside the windows it watches. JUCE's tooltip window looks
    at the mouse on a timer for as long as it exists, so it exists here only while the mouse is
    over a component that has a tooltip: with the mouse elsewhere, or still, nothing ticks.

    Message thread. */
class HoverTooltips : public juce::MouseListener
{
public:
    HoverTooltips() = default;
    ~HoverTooltips() override;

    /** Watches the mouse over the component and everything inside it, for as long as both
        exist. */
    void watch(juce::Component& component);

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

private:
    juce::Array<juce::Component::SafePointer<juce::Component>> watched;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE(HoverTooltips)
};
