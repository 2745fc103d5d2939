/*
 * Builds combo boxes that share one look and carry a caption label. addChoiceBox creates a box and
 * runs it through setUp and then addWithCaption; both also work on a box the caller already has.
 * The caller owns box and caption, since parent shows its children without owning them.
 */
#include "widgets/ChoiceBox.h"

#include "widgets/TitledComboBox.h"

namespace ChoiceBox
{
void setUp(juce::ComboBox& box, juce::ComboBox::Listener* listener)
{
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected({});
    box.setTextWhenNoChoicesAvailable(noChoicesText);
    box.addListener(listener);
}

void addWithCaption(juce::Component& parent, juce::ComboBox& box,
                    std::unique_ptr<juce::Label>& caption, const juce::String& captionText)
{
    parent.addAndMakeVisible(box);
    caption = std::make_unique<juce::Label>(juce::String(), captionText);
    parent.addAndMakeVisible(*caption);
    // From here the label follows the box, so a caller positions only the box; true puts the label
    // on its left.
    caption->attachToComponent(&box, true);
    // Assistive technology names the list after its caption ("MIDI IN: " is "MIDI IN").
    box.setTitle(captionText.upToLastOccurrenceOf(":", false, false).trim());
}

std::unique_ptr<juce::ComboBox> addChoiceBox(juce::Component& parent, const juce::String& name,
                                             juce::ComboBox::Listener* listener,
                                             std::unique_ptr<juce::Label>& caption,
                                             const juce::String& captionText)
{
    auto box = std::make_unique<TitledComboBox>(name);
    setUp(*box, listener);
    addWithCaption(parent, *box, caption, captionText);
    return box;
}
} // namespace ChoiceBox
