/*
 * Gives the combo box an accessibility handler of its own. The handler leaves the title to the
 * base class, which takes it from the component, and offers the box's text separately as a value
 * through ChosenText. Both classes hold just a reference to the box, so text, tooltip and popup
 * state are read afresh at each query.
 */
#include "widgets/TitledComboBox.h"

namespace
{
class ChosenText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ChosenText(juce::ComboBox& comboBox)
        : box(comboBox)
    {
    }

    // The value can only be read here, so setValueAsString() does nothing; a choice is made in the
    // popup.
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return box.getText(); }
    void setValueAsString(const juce::String&) override {}

private:
    juce::ComboBox& box;
};

class TitledComboBoxAccessibility : public juce::AccessibilityHandler
{
public:
    explicit TitledComboBoxAccessibility(juce::ComboBox& comboBox)
        : juce::AccessibilityHandler(comboBox, juce::AccessibilityRole::comboBox,
                                     juce::AccessibilityActions()
                                         .addAction(juce::AccessibilityActionType::press,
                                                    [&comboBox] { comboBox.showPopup(); })
                                         .addAction(juce::AccessibilityActionType::showMenu,
                                                    [&comboBox] { comboBox.showPopup(); }),
                                     { std::make_unique<ChosenText>(comboBox) })
        , box(comboBox)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // Expandable is set in both cases, so that a closed list is still reported as one that
        // opens.
        const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

    juce::String getHelp() const override { return box.getTooltip(); }

private:
    juce::ComboBox& box;
};
} // namespace

TitledComboBox::TitledComboBox(const juce::String& name)
    : juce::ComboBox(name)
{
}

std::unique_ptr<juce::AccessibilityHandler> TitledComboBox::createAccessibilityHandler()
{
    return std::make_unique<TitledComboBoxAccessibility>(*this);
}
