#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <thread>

/** Holds each delivery until the test sets stopping (2 s at most), then works on a little, so
    that a step that does not wait for the delivery in progress returns while it still runs. */
class SlowMidiCallback : public juce::MidiInputCallback
{
public:
    // Runs on a MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override
    {
        entered = true;
        for (int waited = 0; !stopping && waited < 2000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++finished; // deliberately not atomic: only the delivery lock orders it with the test
    }

    std::atomic<bool> entered{ false }, stopping{ false };
    int finished = 0;
};
