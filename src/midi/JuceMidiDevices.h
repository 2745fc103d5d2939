#pragma once

#include "midi/MidiDeviceChanges.h"
#include "midi/MidiDevices.h"
#include "midi/MidiInputFanOut.h"

#if JUCE_LINUX && JUCE_ALSA
#include "midi/AlsaAnnounceWatcher.h"
#endif

/** The system's MIDI devices through JUCE. The enabled inputs live in an AudioDeviceManager
    that never opens an audio device; outputs are opened as MidiOutputs of their own. Without
    a MIDI system the lists are empty and nothing opens.

    On Linux, ALSA's sequencer announcements tell of devices coming and going (see
    AlsaAnnounceWatcher); alsa-lib's own error lines are never printed, and without a sequencer
    the reason is printed once per process on stderr, as "KOV: " followed by
    getUnavailableReason(). Where it can, the program creates its own virtual ports (see
    MidiDevices::ownPortName); they live as long as this object. */
class JuceMidiDevices : public MidiDevices
{
public:
    JuceMidiDevices();
    ~JuceMidiDevices() override;

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;

    void setMidiInputEnabled(const juce::String& identifier, bool enabled) override;
    bool isMidiInputEnabled(const juce::String& identifier) override;
    void addMidiInputCallback(juce::MidiInputCallback* callback) override;
    void removeMidiInputCallback(juce::MidiInputCallback* callback) override;

    std::unique_ptr<MidiInputPort> openInput(const juce::String& identifier,
                                             juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& identifier) override;

    void addListener(Listener* listener) override;
    void removeListener(Listener* listener) override;
    bool noticesChanges() override;
    void rescan() override;
    juce::String getUnavailableReason() override;

private:
    struct SharedOutput;
    class OutputPort;

    // Message thread: the system's ports changed, or may have; wentAway as in
    // MidiDeviceChanges::update.
    void devicesMayHaveChanged(const juce::StringArray& wentAway);
    void createOwnPorts();
    bool isOwnPort(const juce::String& identifier) const;
    juce::Array<juce::MidiDeviceInfo> listed(const juce::Array<juce::MidiDeviceInfo>& system,
                                             const juce::MidiDeviceInfo& own) const;

    juce::AudioDeviceManager deviceManager;
    juce::String unavailableReason;
    MidiDeviceChanges changes;

    // The program's own ports. The input delivers through its fan-out, which therefore goes
    // after it; ports opened on the output share it and its send lock.
    MidiInputFanOut ownInputReceivers;
    bool ownInputEnabled = false; // message thread only
    std::unique_ptr<juce::MidiInput> ownInput;
    std::shared_ptr<SharedOutput> ownOutput;
    juce::MidiDeviceInfo ownInputInfo, ownOutputInfo;

#if JUCE_LINUX && JUCE_ALSA
    std::unique_ptr<AlsaAnnounceWatcher> watcher;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JuceMidiDevices)
};
