/*
 * Keeps each sent message and its keep-alive mark in two lists that grow and empty together under
 * one lock, so equal indices belong together. Readers get copies, which later sends leave
 * unchanged.
 */
#include "support/RecordingOutput.h"

#include <chrono>

std::vector<std::vector<int>> RecordingOutput::sent() const
{
    const std::lock_guard<std::mutex> lock(sentLock);
    return sentMessages;
}

std::vector<bool> RecordingOutput::keepAlives() const
{
    const std::lock_guard<std::mutex> lock(sentLock);
    return sentKeepAlives;
}

void RecordingOutput::clearSent()
{
    const std::lock_guard<std::mutex> lock(sentLock);
    sentMessages.clear();
    sentKeepAlives.clear();
}

bool RecordingOutput::waitForSent(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(sentLock);
    // The count is checked before the first wait, so messages that are already there make this
    // return at once.
    return sentChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return sentMessages.size() >= count; });
}

void RecordingOutput::sendMidiMessage(const juce::MidiMessage& message, bool keepAlive)
{
    {
        const std::lock_guard<std::mutex> lock(sentLock);
        sentMessages.push_back(bytesOf(message));
        sentKeepAlives.push_back(keepAlive);
    }
    // Notified after the lock is released, so a woken waiter can take it straight away.
    sentChanged.notify_all();
}
