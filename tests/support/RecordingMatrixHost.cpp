/*
 * Records what the matrix sends and mirrors, and relays its input callbacks to the given devices.
 * Sent messages are guarded by sentLock, since they may come from any thread; mirrored LEDs have
 * no lock and stay on the message thread.
 */
#include "support/RecordingMatrixHost.h"

#include <chrono>

RecordingMatrixHost::RecordingMatrixHost(MidiDevices& midiDevices)
    : devices(midiDevices)
{
}

std::vector<std::vector<int>> RecordingMatrixHost::sent() const
{
    const std::lock_guard<std::mutex> lock(sentLock);
    return sentMessages;
}

void RecordingMatrixHost::clearSent()
{
    const std::lock_guard<std::mutex> lock(sentLock);
    sentMessages.clear();
}

bool RecordingMatrixHost::waitForSent(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(sentLock);
    // Releases the lock while waiting, so senders can add messages; the count is checked first, so
    // earlier messages count too.
    return sentChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return sentMessages.size() >= count; });
}

void RecordingMatrixHost::sendMidiMessage(const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock(sentLock);
        sentMessages.push_back(bytesOf(message));
    }
    // Notified after unlocking, so a woken waiter need not block on sentLock.
    sentChanged.notify_all();
}

void RecordingMatrixHost::addMidiInputCallback(juce::MidiInputCallback* callback)
{
    devices.addMidiInputCallback(callback);
}

void RecordingMatrixHost::removeMidiInputCallback(juce::MidiInputCallback* callback)
{
    devices.removeMidiInputCallback(callback);
}

void RecordingMatrixHost::sendGridLed(int x, int y, LedColour colour)
{
    mirroredLeds.push_back({ x, y, colour });
}

void RecordingMatrixHost::sendExtraColumnLed(int which, int y, LedColour colour)
{
    // which 0 becomes x 16 and which 1 becomes x 17, just beyond the grid.
    mirroredLeds.push_back({ 16 + which, y, colour });
}

void RecordingMatrixHost::sendExtraRowLed(int x, LedColour colour)
{
    mirroredLeds.push_back({ x, 16, colour });
}
