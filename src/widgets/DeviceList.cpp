/*
 * Builds and fills combo boxes that offer MIDI devices by name. A box comes from addChoiceBox, can
 * show a placeholder through showScanRunning, and gets its real items from fill, which clears it
 * first. Item ids are the device's index plus 1, because JUCE keeps id 0 for "nothing selected".
 */
#include "widgets/DeviceList.h"

namespace DeviceList
{
namespace
{
void setUpChoiceBox(juce::ComboBox& box, juce::ComboBox::Listener* listener)
{
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected({});
    box.setTextWhenNoChoicesAvailable(noChoicesText);
    box.addListener(listener);
}
} // namespace

std::unique_ptr<juce::ComboBox> addChoiceBox(juce::Component& parent, const juce::String& name,
                                             juce::ComboBox::Listener* listener,
                                             std::unique_ptr<juce::Label>& caption,
                                             const juce::String& captionText)
{
    auto box = std::make_unique<juce::ComboBox>(name);
    setUpChoiceBox(*box, listener);
    parent.addAndMakeVisible(*box);
    caption = std::make_unique<juce::Label>(juce::String(), captionText);
    parent.addAndMakeVisible(*caption);
    caption->attachToComponent(box.get(), true);
    return box;
}

void selectItemWithText(juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == text)
        {
            box.setSelectedItemIndex(i, juce::sendNotificationAsync);
            return;
        }
}

void showScanRunning(juce::ComboBox& box)
{
    // Adds to whatever the box already holds, so the placeholder stands alone only in an empty
    // box.
    box.addItem(scanRunningItem, noneId);
}

int fill(juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& devices,
         const juce::String& remembered, const juce::String& unavailableReason)
{
    box.setTooltip(unavailableReason);
    box.setEnabled(false);
    box.clear(juce::dontSendNotification);
    box.addItem(noneItem, noneId);
    box.addSeparator();

    int selected = -1;
    for (int i = 0; i < devices.size(); ++i)
    {
        box.addItem(devices[i].name, i + 1);
        // The first match wins: with devices A, B, B and remembered B, selected stays 1, item id 2
        // is selected and 1 is returned.
        if (selected < 0 && devices[i].name == remembered)
            selected = i;
    }

    // An unlisted device returns -1 just as "<< none >>" does; only the box's text, tested with
    // isDeviceChoice, tells the two apart.
    if (selected >= 0 || !isDeviceChoice(remembered))
        box.setSelectedId(selected < 0 ? noneId : selected + 1, juce::dontSendNotification);
    else
        box.setText(remembered, juce::dontSendNotification);
    box.setEnabled(true);
    return selected;
}

bool isDeviceChoice(const juce::String& text)
{
    return text.isNotEmpty() && text != noneItem;
}
} // namespace DeviceList
