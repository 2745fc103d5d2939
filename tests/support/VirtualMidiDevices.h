#pragma once

#include "midi/MidiDevices.h"
#include "support/VirtualMidiInput.h"
#include "support/VirtualMidiOutput.h"

#include <memory>
#include <vector>

/** MidiDevices over virtual ports, for tests.

    Devices are added by name (names may repeat) and listed in the order added; each gets
    an identifier of its own ("virtual-input-1", "virtual-output-1", ...), unlike its name.
    Enabled inputs, the callbacks and the default output behave as in AudioDeviceManager:
    a message on an enabled input reaches every registered callback (active sensing is
    dropped, as there), under one lock that removing a callback waits for. Setting and
    sending on the default output are not synchronised with each other, as the interface
    allows, so the thread-sanitizer build reports a caller that does not exclude them.

    Devices are added, enabled and opened on one thread (the test's); deliveries and sends
    may come from any thread. Ports opened here and the callbacks must not outlive it. */
class VirtualMidiDevices : public MidiDevices
{
public:
    VirtualMidiDevices();
    ~VirtualMidiDevices() override;

    VirtualMidiInput& addInput(const juce::String& name);
    VirtualMidiOutput& addOutput(const juce::String& name);

    /** Sets or clears open failure on every input and output whose identifier or name equals
        identifierOrName. Devices already open stay open. */
    void setOpenFails(const juce::String& identifierOrName, bool fails);

    /** The device with this identifier, or null. */
    VirtualMidiInput* findInput(const juce::String& identifier) const;
    VirtualMidiOutput* findOutput(const juce::String& identifier) const;

    /** The current default output, or null. */
    VirtualMidiOutput* getDefaultOutput() const { return defaultOutput; }

    bool hasMidiInputCallback(juce::MidiInputCallback* callback) const;

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;

    void setMidiInputEnabled(const juce::String& identifier, bool enabled) override;
    bool isMidiInputEnabled(const juce::String& identifier) override;
    void addMidiInputCallback(juce::MidiInputCallback* callback) override;
    void removeMidiInputCallback(juce::MidiInputCallback* callback) override;

    void setDefaultMidiOutput(const juce::String& identifier) override;
    bool hasDefaultMidiOutput() override;
    void sendToDefaultMidiOutput(const juce::MidiMessage& message) override;

    std::unique_ptr<MidiInputPort> openInput(const juce::String& identifier,
                                             juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& identifier) override;

private:
    friend class VirtualMidiInput;

    // Runs on the delivering thread, under that input's delivery lock.
    void deliverToCallbacks(const juce::MidiMessage& message);

    // Declared before the devices so that the inputs' delivery threads end first.
    juce::CriticalSection callbackLock;
    juce::Array<juce::MidiInputCallback*> callbacks;
    VirtualMidiOutput* defaultOutput = nullptr;

    std::vector<std::unique_ptr<VirtualMidiInput>> inputs;
    std::vector<std::unique_ptr<VirtualMidiOutput>> outputs;

    JUCE_DECLARE_NON_COPYABLE(VirtualMidiDevices)
};
