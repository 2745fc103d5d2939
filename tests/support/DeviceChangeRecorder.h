#pragma once

#include "midi/MidiDevices.h"

#include <vector>

/** Records every device-list change event it is told, with the vanished identifiers, and
    whether each came on the message thread. */
class DeviceChangeRecorder : public MidiDevices::Listener
{
public:
    void midiDevicesChanged(const juce::StringArray& vanished) override
    {
        told.push_back(vanished);
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }

    std::vector<juce::StringArray> told;
    bool onMessageThread = true;
};
