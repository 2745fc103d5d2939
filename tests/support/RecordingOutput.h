#pragma once

#include "engine/MatrixEngine.h"

#include <condition_variable>
#include <mutex>
#include <vector>

/** The bytes of a message, as ints for readable comparisons. */
inline std::vector<int> bytesOf(const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return std::vector<int>(data, data + message.getRawDataSize());
}

/** An engine's output for tests: records every message the engine sends, from any thread, and
    which of them it marked as keep-alive traffic. */
class RecordingOutput : public MatrixEngine::Output
{
public:
    /** Every message sent so far, as bytes, in order. */
    std::vector<std::vector<int>> sent() const;
    /** The keep-alive marks of the messages sent so far, in the same order. */
    std::vector<bool> keepAlives() const;
    void clearSent();

    /** Waits until at least count messages were sent; false on timeout. The caller's thread
        must not be the one that has to deliver them (use pumpUntil on the message thread). */
    bool waitForSent(size_t count, int timeoutMs = 2000) const;

    void sendMidiMessage(const juce::MidiMessage& message, bool keepAlive) override;

private:
    mutable std::mutex sentLock;
    mutable std::condition_variable sentChanged;
    std::vector<std::vector<int>> sentMessages;
    std::vector<bool> sentKeepAlives;
};
