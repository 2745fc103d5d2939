#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class MidiInputPort;
class VirtualMidiDevices;

/** A virtual MIDI input device of VirtualMidiDevices.

    A message delivered on it reaches every callback of its owner while it is enabled there,
    and the callback of every opened port of it that is started, always with a null source.
    Each delivery holds the owner's client lock, so disabling the device, removing a callback,
    opening or destroying a port waits for a delivery in progress (on any input).

    While it has vanished, nothing is delivered on it (posted messages are dropped); the ports
    and the enabling from before deliver nothing more even after it reappears. */
class VirtualMidiInput
{
public:
    VirtualMidiInput(const juce::MidiDeviceInfo& info, VirtualMidiDevices& owner);

    /** Joins the delivery thread; posted messages not yet delivered are dropped. */
    ~VirtualMidiInput();

    const juce::MidiDeviceInfo& getInfo() const { return info; }
    const juce::String& getName() const { return info.name; }
    const juce::String& getIdentifier() const { return info.identifier; }

    /** While set, the device stays listed but every later attempt to open or enable it
        leaves it closed. */
    void setOpenFails(bool fails) { openFails = fails; }

    /** Delivers on the calling thread, which may be any thread; returns once every
        receiver has handled the message. */
    void deliver(const juce::MidiMessage& message);

    /** Hands the message to this device's own delivery thread, started on first use, which
        delivers the posted messages one after the other in the order they were posted. */
    void post(const juce::MidiMessage& message);

    /** Waits until every posted message has been delivered; false on timeout. */
    bool waitUntilIdle(int timeoutMs = 2000);

    /** The device goes away (as unplugged) or comes back; any thread. A delivery in progress
        runs to its end; none starts after vanish returns. The owner's listeners are told
        through the message loop. Repeating either call does nothing. */
    void vanish();
    void reappear();
    bool isPresent() const { return present.load(); }

    /** True while enabled on the owner or at least one opened port exists. */
    bool isOpen() const { return enabled.load() || numPorts.load() > 0; }
    bool isEnabled() const { return enabled.load(); }

    /** Successful enables and port openings; disables and port destructions. */
    int getOpenCount() const { return openCount.load(); }
    int getCloseCount() const { return closeCount.load(); }

private:
    friend class VirtualMidiDevices;
    class Port;

    // Whether what was opened while the device had gone through `opened` vanishings still
    // reaches it.
    bool isLive(int opened) const { return present.load() && generation.load() == opened; }

    // Called with the owner's client lock held.
    void setEnabled(bool shouldBeEnabled);
    std::unique_ptr<MidiInputPort> openPort(juce::MidiInputCallback* callback);
    void runDeliveryThread();

    const juce::MidiDeviceInfo info;
    VirtualMidiDevices& owner;
    std::atomic<bool> openFails{ false };

    std::atomic<bool> present{ true };
    std::atomic<int> generation{ 0 }, enabledGeneration{ 0 }; // vanishings so far; at enabling
    std::atomic<bool> enabled{ false };
    std::vector<Port*> ports; // guarded by the owner's client lock
    std::atomic<int> numPorts{ 0 }, openCount{ 0 }, closeCount{ 0 };

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<juce::MidiMessage> queue;
    bool delivering = false, stopping = false;
    std::thread deliveryThread;

    JUCE_DECLARE_NON_COPYABLE(VirtualMidiInput)
};
