#pragma once

#include "widgets/LinkLamp.h"
#include "support/VirtualMidiDevices.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The control panel's controls as a person finds them on the screen: the children of the main
    component, by their names, captions and texts. A control that is missing fails the test
    that looks for it. */
class PanelControls
{
public:
    explicit PanelControls(juce::Component& main);

    juce::ComboBox& layoutBox;
    juce::ComboBox& midiInBox;
    juce::ComboBox& midiOutBox;
    juce::TextEditor& remoteHostEditor;
    juce::TextEditor& remotePortEditor; // right of "Remote Port:"
    juce::TextEditor& localPortEditor;  // right of "Local Port:"
    juce::TextButton& connectButton;
    juce::TextButton& disconnectButton;
    juce::TextButton& extCtrlButton;

    /** The label that shows text (a caption or an OSC field's label). */
    juce::Label& label(const juce::String& text) const;

    /** The link lamp whose tooltip begins with caption and ": " ("MIDI OUT", "OSC"). */
    LinkLamp& lamp(const juce::String& caption) const;

private:
    juce::Component& main;
};

/** Runs the message loop until the main component's start-up scan has ended: both MIDI lists
    are filled and, when the output list chose a device that opened, that output has received
    the layout information that ends the scan. False on timeout. */
bool waitForStartUp(juce::Component& main, VirtualMidiDevices& devices);

/** Clicks a button as the mouse does (without moving the keyboard focus) and runs the message
    loop until the click is handled; false when it never is (a disabled button). */
bool click(juce::Button& button);
