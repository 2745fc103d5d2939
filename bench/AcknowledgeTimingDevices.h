#pragma once

#include "support/ForwardingMidiDevices.h"

#include <atomic>
#include <chrono>
#include <vector>

/** Forwards to the given devices and notes the moment at which each acknowledge leaves
    through the default output, which is the moment its ping was processed.

    The benchmarks send only from the message thread, which is the thread that records here
    and reads the times back. */
class AcknowledgeTimingDevices : public ForwardingMidiDevices
{
public:
    using Clock = std::chrono::steady_clock;

    explicit AcknowledgeTimingDevices(MidiDevices& target);

    /** Starts a new recording; acknowledges beyond capacity are forwarded but not timed. */
    void startRecording(int capacity);

    int numRecorded() const noexcept { return recorded.load(); }
    Clock::time_point timeOf(int index) const { return times[(size_t) index]; }

    void sendToDefaultMidiOutput(const juce::MidiMessage& message) override;

private:
    std::vector<Clock::time_point> times;
    std::atomic<int> recorded{ 0 };
    const juce::MidiMessage acknowledge;
};
