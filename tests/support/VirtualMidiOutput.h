#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

class MidiOutputPort;
class VirtualMidiDevices;

/** A virtual MIDI output device of VirtualMidiDevices. It records every message sent to it
    through an opened port. Opening and closing a port take the owner's client lock; sending
    does not. Every member is safe on any thread.

    While it has vanished it cannot be opened, and sends through the ports opened before do
    nothing, also after it reappears. */
class VirtualMidiOutput
{
public:
    VirtualMidiOutput(const juce::MidiDeviceInfo& info, VirtualMidiDevices& owner);
    ~VirtualMidiOutput();

    const juce::MidiDeviceInfo& getInfo() const { return info; }
    const juce::String& getName() const { return info.name; }
    const juce::String& getIdentifier() const { return info.identifier; }

    /** While set, the device stays listed but every later attempt to open it gives nothing. */
    void setOpenFails(bool fails) { openFails = fails; }

    /** The device goes away (as unplugged) or comes back. No send is recorded after vanish
        returns, on a port opened before. The owner's listeners are told through the message
        loop. Repeating either call does nothing. */
    void vanish();
    void reappear();
    bool isPresent() const;

    /** True while at least one opened port exists. */
    bool isOpen() const { return openers.load() > 0; }
    int getOpenCount() const { return openCount.load(); }
    int getCloseCount() const { return closeCount.load(); }

    /** A copy of every message recorded since construction or the last clear, in order. */
    std::vector<juce::MidiMessage> messages() const;

    /** The raw bytes of messages(), convenient to compare. */
    std::vector<std::vector<juce::uint8>> sentBytes() const;

    void clear();

    /** Waits until at least count messages are recorded; false on timeout. */
    bool waitForCount(int count, int timeoutMs = 2000) const;

private:
    friend class VirtualMidiDevices;
    class Port;

    // Records the message when the port, opened after `opened` vanishings, still reaches the
    // device.
    void record(const juce::MidiMessage& message, int opened);
    std::unique_ptr<MidiOutputPort> openPort();

    const juce::MidiDeviceInfo info;
    VirtualMidiDevices& owner;
    std::atomic<bool> openFails{ false };
    std::atomic<int> openers{ 0 }, openCount{ 0 }, closeCount{ 0 };

    mutable std::mutex recordLock;
    mutable std::condition_variable recorded;
    std::vector<juce::MidiMessage> sent;
    bool present = true; // guarded by recordLock, as is:
    int generation = 0;  // vanishings so far

    JUCE_DECLARE_NON_COPYABLE(VirtualMidiOutput)
};
