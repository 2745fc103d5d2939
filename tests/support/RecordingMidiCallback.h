#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <mutex>
#include <thread>
#include <vector>

/** The raw bytes of a message, convenient to compare. */
inline std::vector<juce::uint8> midiBytes(const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

/** Records every message it receives, as bytes, with the receiving thread. */
class RecordingMidiCallback : public juce::MidiInputCallback
{
public:
    // Runs on a MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput* source,
                                   const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        received.push_back(midiBytes(message));
        threads.push_back(std::this_thread::get_id());
        sawSource = sawSource || source != nullptr;
    }

    std::vector<std::vector<juce::uint8>> messages() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    std::vector<std::thread::id> threadIds() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

    bool receivedSource() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return sawSource;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::vector<juce::uint8>> received;
    std::vector<std::thread::id> threads;
    bool sawSource = false;
};
