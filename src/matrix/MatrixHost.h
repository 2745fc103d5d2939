#pragma once

#include "matrix/LedMirror.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** What the matrix needs from the component that holds it: the route of every message it
    sends, where it mirrors its LEDs, and where it registers for MIDI input. */
class MatrixHost
{
public:
    /** The outgoing route. Any thread: the message thread and external controllers' MIDI
        input threads. The message is used only during the call; no lock that the matrix
        holds is taken. */
    virtual void sendMidiMessage(const juce::MidiMessage& message) = 0;

    /** Where every LED the matrix sets is mirrored. Message thread. */
    virtual LedMirror& getLedMirror() = 0;

    /** The callback receives every message of the enabled MIDI input, on a MIDI input thread;
        removing it waits for a delivery in progress. Message thread. */
    virtual void addMidiInputCallback(juce::MidiInputCallback* callback) = 0;
    virtual void removeMidiInputCallback(juce::MidiInputCallback* callback) = 0;

protected:
    ~MatrixHost() = default;
};
