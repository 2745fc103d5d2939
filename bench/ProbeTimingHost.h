#pragma once

#include "matrix/MatrixHost.h"
#include "midi/MidiDevices.h"

#include <chrono>
#include <vector>

/** A matrix host that notes the moment at which the matrix mirrors each LED of one probe
    cell, which is the moment the message that set it was processed. What the matrix sends
    is dropped; it registers for MIDI input on the given devices.

    The matrix mirrors on the message thread only, which is also the thread that reads the
    times back. */
class ProbeTimingHost : public MatrixHost, private LedMirror
{
public:
    using Clock = std::chrono::steady_clock;

    /** The probe is the grid cell (probeX, probeY). */
    ProbeTimingHost(MidiDevices& devices, int probeX, int probeY);

    /** Starts a new recording; probes beyond capacity are not timed. */
    void startRecording(int capacity);

    int numRecorded() const noexcept { return recorded; }
    Clock::time_point timeOf(int index) const { return times[(size_t) index]; }

    void sendMidiMessage(const juce::MidiMessage&) override {}
    LedMirror& getLedMirror() override { return *this; }
    void addMidiInputCallback(juce::MidiInputCallback* callback) override;
    void removeMidiInputCallback(juce::MidiInputCallback* callback) override;

private:
    void sendGridLed(int x, int y, LedColour colour) override;
    void sendExtraColumnLed(int, int, LedColour) override {}
    void sendExtraRowLed(int, LedColour) override {}

    MidiDevices& devices;
    const int probeX, probeY;
    std::vector<Clock::time_point> times;
    int recorded = 0;
};
