#pragma once

#include "engine/MatrixEngine.h"

/** Sends a button event (channel 0, the message's key, velocity 127) through the engine
    for every message it receives, as an external controller's pad does on its MIDI input
    thread. */
class PadForwarder : public juce::MidiInputCallback
{
public:
    explicit PadForwarder(MatrixEngine& e)
        : engine(e)
    {
    }

    // Runs on a MIDI input thread, holding the device layer's lock.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        engine.sendButtonEvent(0, message.getNoteNumber(), 127);
    }

private:
    MatrixEngine& engine;
};
