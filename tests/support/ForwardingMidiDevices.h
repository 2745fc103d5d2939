/*
 * Relays each call to a MidiDevices held by reference and keeps no device, port or listener state
 * of its own. Ownership of the wrapper can thus pass to a component through a std::unique_ptr, and
 * destroying it leaves the target as it was.
 */
#pragma once

#include "midi/MidiDevices.h"

/** Hands a component a MidiDevices it owns while the devices themselves stay with the test,
    so that the ports can still be examined after the component is gone. */
class ForwardingMidiDevices : public MidiDevices
{
public:
    explicit ForwardingMidiDevices(MidiDevices& target)
        : devices(target)
    {
    }

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override
    {
        return devices.getInputDevices();
    }
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override
    {
        return devices.getOutputDevices();
    }

    void setMidiInputEnabled(const juce::String& id, bool enabled) override
    {
        devices.setMidiInputEnabled(id, enabled);
    }
    bool isMidiInputEnabled(const juce::String& id) override
    {
        return devices.isMidiInputEnabled(id);
    }
    void addMidiInputCallback(juce::MidiInputCallback* callback) override
    {
        devices.addMidiInputCallback(callback);
    }
    void removeMidiInputCallback(juce::MidiInputCallback* callback) override
    {
        devices.removeMidiInputCallback(callback);
    }

    /* The callback goes to the target unchanged, so deliveries do not pass through this object,
       and the caller owns the port returned. */
    std::unique_ptr<MidiInputPort> openInput(const juce::String& id,
                                             juce::MidiInputCallback* callback) override
    {
        return devices.openInput(id, callback);
    }
    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& id) override
    {
        return devices.openOutput(id);
    }

    /* Registers with the target, not here: the wrapper's end removes no listener, so each one must
       be removed explicitly. */
    void addListener(Listener* listener) override { devices.addListener(listener); }
    void removeListener(Listener* listener) override { devices.removeListener(listener); }
    bool noticesChanges() override { return devices.noticesChanges(); }
    void rescan() override { devices.rescan(); }
    juce::String getUnavailableReason() override { return devices.getUnavailableReason(); }

private:
    /* Not owned; must outlive this object. */
    MidiDevices& devices;
};
