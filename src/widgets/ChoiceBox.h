#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The choice lists of the program's windows: fixed items, text centred-left, no text while
    nothing is selected, "(no choices)" while empty, and a caption attached on the left. */
namespace ChoiceBox
{
inline const juce::String noChoicesText = "(no choices)";
/** The id of the item that chooses nothing ("<< none >>"). */
constexpr int noneId = -1;

/** Gives box the settings every choice list shares and its listener. */
void setUp(juce::ComboBox& box, juce::ComboBox::Listener* listener);

/** Adds box to parent as a visible child, with caption: a label that shows captionText, also
    added to parent, attached to the box's left. The caption without its colon is the box's
    title, for assistive technology. */
void addWithCaption(juce::Component& parent, juce::ComboBox& box,
                    std::unique_ptr<juce::Label>& caption, const juce::String& captionText);

/** A new choice list named name, set up and added with its caption. */
std::unique_ptr<juce::ComboBox> addChoiceBox(juce::Component& parent, const juce::String& name,
                                             juce::ComboBox::Listener* listener,
                                             std::unique_ptr<juce::Label>& caption,
                                             const juce::String& captionText);
} // namespace ChoiceBox
