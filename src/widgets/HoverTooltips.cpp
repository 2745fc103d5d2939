#include "widgets/HoverTooltips.h"

HoverTooltips::~HoverTooltips()
{
    for (auto& component : watched)
        if (component != nullptr)
            component->removeMouseListener(this);
}

void HoverTooltips::watch(juce::Component& component)
{
    component.addMouseListener(this, true);
    watched.add(&component);
}

void HoverTooltips::mouseEnter(const juce::MouseEvent& event)
{
    // The tooltip window reads the tooltip of the component under the mouse itself, not of
    // its parents.
    auto* client = dynamic_cast<juce::TooltipClient*>(event.eventComponent);
    if (client != nullptr && client->getTooltip().isNotEmpty())
    {
        if (tooltipWindow == nullptr)
            tooltipWindow = std::make_unique<juce::TooltipWindow>();
    }
    else
    {
        tooltipWindow.reset();
    }
}

void HoverTooltips::mouseExit(const juce::MouseEvent&)
{
    // The next component under the mouse, if any, gets its mouseEnter after this.
    tooltipWindow.reset();
}
