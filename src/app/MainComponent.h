#pragma once

#include "extctrl/MirroredLedState.h"
#include "matrix/KovClass.h"
#include "midi/MidiDevices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The control panel above the matrix, and the hub of the system: it owns the matrix and the
    MIDI devices, runs the start-up scan of the devices, remembers the user's choices and is
    the single route of every MIDI message the system sends.

    Message thread, except sendMidiMessage, which external controllers also call from their
    MIDI input threads. */
class MainComponent : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      public juce::Timer
{
public:
    explicit MainComponent(std::unique_ptr<MidiDevices> devices);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;

    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    /** Start-up phases 1 (inputs), 2 (outputs), 3 (layout information), then stops. */
    void timerCallback() override;

    /** Rebuilds the MIDI input list and opens the remembered input (no change notification). */
    void updateMidiInputList();

    /** Rebuilds the MIDI output list and opens the remembered output (no change notification). */
    void updateMidiOutputList();

    /** Leaves open only the first input whose name equals name; none if none matches. */
    void selectMidiInput(const juce::String& name);

    /** The outgoing route: the default MIDI output, if one is open. Any thread; the output
        is never replaced or closed during a send. */
    void sendMidiMessage(const juce::MidiMessage& message);

    /** Where the matrix mirrors its LEDs. */
    LedMirror& getLedMirror() { return mirroredLeds; }

    // The members the other components reach through their owner pointer, and the controls
    // in the order in which they are created (their z-order).
    std::unique_ptr<MidiDevices> deviceManager;
    MirroredLedState mirroredLeds;
    std::unique_ptr<KovClass> kovClass;

    std::unique_ptr<juce::ComboBox> layoutBox, midiInBox, midiOutBox;
    std::unique_ptr<juce::Label> layoutLabel, midiInLabel, midiOutLabel;
    std::unique_ptr<juce::Label> remoteHostLabel;
    std::unique_ptr<juce::TextEditor> remoteHostEditor;
    std::unique_ptr<juce::Label> localPortLabel;
    std::unique_ptr<juce::TextEditor> localPortEditor;
    std::unique_ptr<juce::Label> remotePortLabel;
    std::unique_ptr<juce::TextEditor> remotePortEditor;
    std::unique_ptr<juce::TextButton> connectButton, disconnectButton, extCtrlButton;

    int startupPhase = 1;

private:
    void setDefaultMidiOutput(const juce::String& identifier);
    void fitToMatrix();

    /** Held around every use and every replacement of the default output. It is taken with
        the matrix's queueLock held (answers sent while the queue drains), never the other
        way round. */
    juce::CriticalSection sendLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
