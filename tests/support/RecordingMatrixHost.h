#pragma once

#include "matrix/MatrixHost.h"
#include "midi/MidiDevices.h"

#include <condition_variable>
#include <mutex>
#include <vector>

/** The bytes of a message, as ints for readable comparisons. */
inline std::vector<int> bytesOf(const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return std::vector<int>(data, data + message.getRawDataSize());
}

/** A matrix host for tests: records every message the matrix sends (from any thread) and
    every LED it mirrors (message thread), and registers the matrix for MIDI input on the
    given devices. */
class RecordingMatrixHost : public MatrixHost, private LedMirror
{
public:
    explicit RecordingMatrixHost(MidiDevices& devices);

    struct MirroredLed
    {
        int x, y; // the matrix cell: extra columns as x 16 and 17, the extra row as y 16
        LedColour colour;
        bool operator==(const MirroredLed& other) const
        {
            return x == other.x && y == other.y && colour == other.colour;
        }
    };

    /** Every message sent so far, as bytes, in order. */
    std::vector<std::vector<int>> sent() const;
    void clearSent();

    /** Waits until at least count messages were sent; false on timeout. The caller's thread
        must not be the one that has to deliver them (use pumpUntil on the message thread). */
    bool waitForSent(size_t count, int timeoutMs = 2000) const;

    /** Every LED mirrored so far, in order. */
    const std::vector<MirroredLed>& mirrored() const { return mirroredLeds; }
    void clearMirrored() { mirroredLeds.clear(); }

    void sendMidiMessage(const juce::MidiMessage& message) override;
    LedMirror& getLedMirror() override { return *this; }
    void addMidiInputCallback(juce::MidiInputCallback* callback) override;
    void removeMidiInputCallback(juce::MidiInputCallback* callback) override;

private:
    void sendGridLed(int x, int y, LedColour colour) override;
    void sendExtraColumnLed(int which, int y, LedColour colour) override;
    void sendExtraRowLed(int x, LedColour colour) override;

    MidiDevices& devices;
    mutable std::mutex sentLock;
    mutable std::condition_variable sentChanged;
    std::vector<std::vector<int>> sentMessages;
    std::vector<MirroredLed> mirroredLeds;
};
