#pragma once

#include <juce_core/juce_core.h>

/** Every key of the settings file, with the defaults of the keys that have one; every other key
    reads as empty when absent. All values are text. */
namespace SettingsKeys
{
inline const juce::String layout = "layout";
inline const juce::String midiIn = "midiIn";
inline const juce::String midiOut = "midiOut";
inline const juce::String oscRemoteHost = "oscRemoteHost";
inline const juce::String oscPortWrite = "oscPortWrite";
inline const juce::String oscPortRead = "oscPortRead";
inline const juce::String controller = "controller";
/** The user's zoom of the whole user interface in percent, e.g. "125". */
inline const juce::String zoom = "zoom";
/** "1" while the OSC link is to be connected at start; any other text, or none, not. */
inline const juce::String oscConnected = "oscConnected";
/** Where the Monitor and the External Controller window were last shown: their client area
    on the screen, in screen pixels, as "left top width height". */
inline const juce::String monitorWindowBounds = "monitorWindowBounds";
inline const juce::String extCtrlWindowBounds = "extCtrlWindowBounds";

/** Keys of external-controller slot slotNumber, 1 to 4 (the slot index + 1). */
inline juce::String extCtrlMidiIn(int slotNumber)
{
    return "extCtrlMidiIn" + juce::String(slotNumber);
}
inline juce::String extCtrlMidiOut(int slotNumber)
{
    return "extCtrlMidiOut" + juce::String(slotNumber);
}
inline juce::String rotation(int slotNumber)
{
    return "rotation" + juce::String(slotNumber);
}

inline const juce::String defaultOscPortWrite = "10001";
inline const juce::String defaultOscPortRead = "10000";
} // namespace SettingsKeys
