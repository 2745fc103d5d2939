#pragma once

#include "engine/MatrixEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** Queues what the enabled inputs deliver into an engine, as the program's main MIDI input
    does. Runs on a MIDI input thread. */
class QueueingInput : public juce::MidiInputCallback
{
public:
    explicit QueueingInput(MatrixEngine& e)
        : engine(e)
    {
    }

    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        engine.queueMessage(message);
    }

private:
    MatrixEngine& engine;
};
