#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The "About KOV" box of the panel's menu. Message thread. */
namespace AboutBox
{
/** The title of the box. */
inline const juce::String title = "About KOV";

/** Its text: the version, the licence, the settings file in use and where the installed
    documentation is. */
juce::String text();

/** Shows the box over associatedComponent's window and returns at once; OK closes it. */
void show(juce::Component* associatedComponent);
} // namespace AboutBox
