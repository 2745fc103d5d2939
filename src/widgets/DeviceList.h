#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The device choice lists: "<< none >>" (id -1), then the devices with ids 1, 2, ... in list
    order. A remembered choice is the item text and selects the first device of that name. */
namespace DeviceList
{
inline const juce::String noneItem = "<< none >>";
inline const juce::String scanRunningItem = "<< device scan running >>";
inline const juce::String noChoicesText = "(no choices)";
constexpr int noneId = -1;

/** Creates a choice box named name with the settings every choice box shares (fixed items,
    text centred-left, empty text when nothing is selected, "(no choices)" when empty, and
    its listener), added to parent as a visible child,
    and its caption: a label attached to the box's left, also added to parent. */
std::unique_ptr<juce::ComboBox> addChoiceBox(juce::Component& parent, const juce::String& name,
                                             juce::ComboBox::Listener* listener,
                                             std::unique_ptr<juce::Label>& caption,
                                             const juce::String& captionText);

/** Selects, with asynchronous change notification, the first item whose text equals text
    exactly (case-sensitive), as a remembered choice is restored; with no such item the
    selection stays as it is. */
void selectItemWithText(juce::ComboBox& box, const juce::String& text);

/** Shows the single placeholder item of a list whose scan has not run yet, unselected. */
void showScanRunning(juce::ComboBox& box);

/** Refills box (disabled while it changes) with "<< none >>", a separator and the devices,
    then selects, without change notification, the first device named remembered. A remembered
    device that is not listed stays the choice: its name is shown with no item selected, until
    it is listed again or the user chooses another item; an empty remembered name or "<< none >>"
    selects "<< none >>". The box's tooltip becomes unavailableReason (empty while the MIDI
    system works). Returns the index in devices of the selected device, or -1. */
int fill(juce::ComboBox& box, const juce::Array<juce::MidiDeviceInfo>& devices,
         const juce::String& remembered, const juce::String& unavailableReason);

/** Whether a list's text names a device, listed or not: neither empty nor "<< none >>". */
bool isDeviceChoice(const juce::String& text);
} // namespace DeviceList
