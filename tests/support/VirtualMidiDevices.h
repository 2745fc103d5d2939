#pragma once

#include "midi/MidiDeviceChanges.h"
#include "midi/MidiDevices.h"
#include "support/VirtualMidiInput.h"
#include "support/VirtualMidiOutput.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** MidiDevices over virtual ports, for tests.

    Devices are added by name (names may repeat) and listed in the order added; each gets
    an identifier of its own ("virtual-input-1", "virtual-output-1", ...), unlike its name.
    Enabled inputs and the callbacks behave as in AudioDeviceManager: a message on an enabled
    input reaches every registered callback (active sensing is dropped, as there), under one
    lock that removing a callback waits for.

    Like an ALSA client, the layer has one client lock that every delivery holds, on any
    input, and that every opening and closing takes (enabling or disabling an input, opening
    a port, destroying one). A caller that opens or closes a device while holding a lock that
    a callback also takes deadlocks here as it would on ALSA; instead of hanging, a wait for
    the client lock longer than clientLockTimeoutMs ends the process with a message.

    Devices are added on one thread (the test's); deliveries, sends, openings and closings may
    come from any thread. Ports opened here and the callbacks must not outlive it.

    Devices come and go as on ALSA: one added later appears, one can vanish (on any thread,
    also during a delivery or a send) and reappear under its identifier, and the change event
    follows through the message loop, as a sequencer announcement does (or only on rescan(),
    with setNoticesChanges(false)). A vanished device is not listed and cannot be opened; the
    ports and the enabled input opened on it before stay silent for good, also once it has
    reappeared, and remain safe to use and to destroy. A vanishing device does not take the
    client lock (the system takes the device away, not a call of the program), so a delivery
    in progress runs to its end. The program's own ports are stood in for by devices named
    MidiDevices::ownPortListName added first. */
class VirtualMidiDevices : public MidiDevices, private juce::AsyncUpdater
{
public:
    static constexpr int clientLockTimeoutMs = 10000;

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

    /** How many callbacks receive what the enabled inputs deliver. */
    int getNumMidiInputCallbacks() const;

    /** With false, changes are told only by rescan(), as where nothing announces them. */
    void setNoticesChanges(bool notices) { changesNoticed = notices; }
    void setUnavailableReason(const juce::String& reason) { unavailableReason = reason; }

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;

    void setMidiInputEnabled(const juce::String& identifier, bool enabled) override;
    bool isMidiInputEnabled(const juce::String& identifier) override;
    void addMidiInputCallback(juce::MidiInputCallback* callback) override;
    void removeMidiInputCallback(juce::MidiInputCallback* callback) override;

    std::unique_ptr<MidiInputPort> openInput(const juce::String& identifier,
                                             juce::MidiInputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& identifier) override;

    void addListener(Listener* listener) override { changes.addListener(listener); }
    void removeListener(Listener* listener) override { changes.removeListener(listener); }
    bool noticesChanges() override { return changesNoticed; }
    void rescan() override;
    juce::String getUnavailableReason() override { return unavailableReason; }

    /** Holds the client lock for its lifetime; what = who waits, for the deadlock message.
        The lock is recursive, as a callback may open or close devices on its own thread. */
    class ClientLock
    {
    public:
        ClientLock(VirtualMidiDevices& devices, const char* what);
        ~ClientLock();

    private:
        VirtualMidiDevices& devices;
        JUCE_DECLARE_NON_COPYABLE(ClientLock)
    };

private:
    friend class VirtualMidiInput;
    friend class VirtualMidiOutput;

    // Any thread: a device appeared, or went away (and may be back).
    void deviceChanged(const juce::String& identifier, bool wentAway);
    void handleAsyncUpdate() override;
    void tellChanges();

    // Runs on the delivering thread, under the client lock.
    void deliverToCallbacks(const juce::MidiMessage& message);

    // The client lock, built on a plain mutex (the thread sanitizer does not follow timed
    // recursive mutexes): held by clientOwner, clientDepth times.
    std::mutex clientMutex;
    std::condition_variable clientReleased;
    std::thread::id clientOwner;
    int clientDepth = 0;
    // Declared before the devices so that the inputs' delivery threads end first.
    juce::CriticalSection callbackLock;
    juce::Array<juce::MidiInputCallback*> callbacks;

    // The change event, told on the message thread.
    MidiDeviceChanges changes;
    std::atomic<bool> changesNoticed{ true };
    std::mutex wentAwayLock;
    juce::StringArray wentAwaySinceTold;
    juce::String unavailableReason;

    std::vector<std::unique_ptr<VirtualMidiInput>> inputs;
    std::vector<std::unique_ptr<VirtualMidiOutput>> outputs;

    JUCE_DECLARE_NON_COPYABLE(VirtualMidiDevices)
};
