#pragma once

#include "midi/MidiDevices.h"

/** The system's MIDI devices through JUCE. The enabled inputs live in an AudioDeviceManager
    that never opens an audio device; outputs are opened as MidiOutputs of their own. Without
    a MIDI system the lists are empty and nothing opens. */
class JuceMidiDevices : public MidiDevices
{
public:
    JuceMidiDevices();
    ~JuceMidiDevices() override;

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;

    void setMidiInputEnabled(const juce::String& identifier, bool enabled) override;
    void addMidiInputCallback(juce::MidiInputCallback* callback) override;
    void removeMidiInputCallback(juce::MidiInputCallback* callback) override;

    std::unique_ptr<MidiInputPort> openInput(const juce::String& identifier,
                                             juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& identifier) override;

private:
    juce::AudioDeviceManager deviceManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JuceMidiDevices)
};
