/*
 * Compares each message bound for the default output byte for byte with the matrix's acknowledge,
 * notes the time of a match and forwards every message unchanged.
 */
#include "AcknowledgeTimingDevices.h"

#include "matrix/MatrixProtocol.h"

#include <cstring>

AcknowledgeTimingDevices::AcknowledgeTimingDevices(MidiDevices& target)
    : ForwardingMidiDevices(target)
    , acknowledge(MatrixProtocol::acknowledgeMessage())
{
}

void AcknowledgeTimingDevices::startRecording(int capacity)
{
    times.assign((size_t) capacity, {});
    recorded = 0;
}

void AcknowledgeTimingDevices::sendToDefaultMidiOutput(const juce::MidiMessage& message)
{
    // Read before the comparison and the forwarding, so neither adds to the noted time.
    const auto now = Clock::now();
    const auto size = message.getRawDataSize();
    if (size == acknowledge.getRawDataSize() &&
        std::memcmp(message.getRawData(), acknowledge.getRawData(), (size_t) size) == 0)
    {
        const auto index = recorded.load();
        if (index < (int) times.size())
        {
            times[(size_t) index] = now;
            // Raised only after the slot is filled.
            recorded = index + 1;
        }
    }
    ForwardingMidiDevices::sendToDefaultMidiOutput(message);
}
