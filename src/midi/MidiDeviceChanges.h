#pragma once

#include "midi/MidiDevices.h"

/** The device-list change event of a MidiDevices implementation. The implementation hands it
    the lists whenever the system may have changed; it tells the listeners when they differ
    from the previous ones or when a device of the previous lists went away, also one that is
    listed again. Message thread only. */
class MidiDeviceChanges
{
public:
    void addListener(MidiDevices::Listener* listener) { listeners.add(listener); }
    void removeListener(MidiDevices::Listener* listener) { listeners.remove(listener); }

    /** Takes the lists as they are now, and the identifiers of the devices that went away
        since the previous call, as the system reported them (identifiers that were not listed,
        such as the program's own connections, are ignored). Tells every listener, with the
        identifiers of the previous lists that went away or are no longer listed, when there
        are any or the lists differ. The first call compares with empty lists. */
    void update(const juce::Array<juce::MidiDeviceInfo>& inputs,
                const juce::Array<juce::MidiDeviceInfo>& outputs,
                const juce::StringArray& wentAway);

private:
    juce::ListenerList<MidiDevices::Listener> listeners;
    juce::Array<juce::MidiDeviceInfo> lastInputs, lastOutputs;
};
