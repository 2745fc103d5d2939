#pragma once

#include "midi/MidiDevices.h"

/** Hands what one MIDI input delivers to several receivers: to the callbacks added here while
    it is enabled, as an input enabled on MidiDevices does (active sensing left out), and to
    every started port opened on it (everything).

    handleIncomingMidiMessage runs on the input's MIDI thread, the rest on any thread. Like
    closing a device, disabling, removing a callback, stopping or destroying a port wait for a
    delivery in progress: never call them while holding a lock that a receiver takes. Ports
    must not outlive it, and a receiver must not open or destroy ports of the fan-out that
    delivers to it. */
class MidiInputFanOut : public juce::MidiInputCallback
{
public:
    MidiInputFanOut();
    ~MidiInputFanOut() override;

    void setEnabled(bool shouldDeliver);
    void addCallback(juce::MidiInputCallback* callback);
    void removeCallback(juce::MidiInputCallback* callback);

    /** A port delivering to callback once started; null for a null callback. */
    std::unique_ptr<MidiInputPort> openPort(juce::MidiInputCallback* callback);

    // Runs on the input's MIDI thread.
    void handleIncomingMidiMessage(juce::MidiInput* source,
                                   const juce::MidiMessage& message) override;

private:
    class Port;

    // Held by every delivery, after the input's own client lock and before the receivers'
    // locks.
    juce::CriticalSection deliveryLock;
    bool enabled = false;
    juce::Array<juce::MidiInputCallback*> callbacks;
    juce::Array<Port*> ports;

    JUCE_DECLARE_NON_COPYABLE(MidiInputFanOut)
};
