#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A choice list that assistive technology reads by its title (the caption beside it, see
    ChoiceBox), its value being the chosen item's text. The class library's own list reads
    the chosen item's text as the title too, so that "Layout" would never be heard. Otherwise
    it is read as the class library reads a list: opened by a press, expanded while open.
    Message thread. */
class TitledComboBox : public juce::ComboBox
{
public:
    explicit TitledComboBox(const juce::String& name = {});

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TitledComboBox)
};
