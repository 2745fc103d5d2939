/*
 * Records what is sent through opened ports, so that a test can wait for it and compare it. A port
 * hands each message to record together with the generation it was opened in, and recordLock
 * covers the check and the storing as one step. Opening and closing also take the owner's client
 * lock, whereas sending needs recordLock alone and so does not wait for a delivery.
 */
#include "support/VirtualMidiOutput.h"

#include "midi/MidiDevices.h"
#include "support/VirtualMidiDevices.h"

#include <chrono>

class VirtualMidiOutput::Port : public MidiOutputPort
{
public:
    Port(VirtualMidiOutput& device, int openedGeneration)
        : output(device)
        , generation(openedGeneration)
    {
    }

    ~Port() override
    {
        // Only the counters change here: the device keeps no list of its output ports, and
        // messages already recorded stay.
        const VirtualMidiDevices::ClientLock lock(output.owner, "closing an output port");
        --output.openers;
        ++output.closeCount;
    }

    void sendMessageNow(const juce::MidiMessage& message) override
    {
        output.record(message, generation);
    }

private:
    VirtualMidiOutput& output;
    const int generation;
};

VirtualMidiOutput::VirtualMidiOutput(const juce::MidiDeviceInfo& deviceInfo,
                                     VirtualMidiDevices& devices)
    : info(deviceInfo)
    , owner(devices)
{
}

VirtualMidiOutput::~VirtualMidiOutput()
{
    // An opened port refers to its device: ports must go before the devices.
    jassert(openers.load() == 0);
}

std::vector<juce::MidiMessage> VirtualMidiOutput::messages() const
{
    const std::lock_guard<std::mutex> lock(recordLock);
    return sent;
}

std::vector<std::vector<juce::uint8>> VirtualMidiOutput::sentBytes() const
{
    std::vector<std::vector<juce::uint8>> bytes;
    // Works on the copy from messages(), so recordLock is not held while the bytes are converted.
    for (const auto& message : messages())
        bytes.emplace_back(message.getRawData(), message.getRawData() + message.getRawDataSize());
    return bytes;
}

void VirtualMidiOutput::clear()
{
    const std::lock_guard<std::mutex> lock(recordLock);
    sent.clear();
}

bool VirtualMidiOutput::waitForCount(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(recordLock);
    // Counts what is stored now, so a clear() during the wait starts the count again from zero.
    return recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return (int) sent.size() >= count; });
}

void VirtualMidiOutput::vanish()
{
    {
        const std::lock_guard<std::mutex> lock(recordLock);
        if (!present)
            return;
        // Changed under the lock that record holds: a send is either stored before this point or
        // dropped.
        present = false;
        ++generation;
    }
    // Called after recordLock is released, so the owner's locks are never taken inside it.
    owner.deviceChanged(info.identifier, true);
}

void VirtualMidiOutput::reappear()
{
    {
        const std::lock_guard<std::mutex> lock(recordLock);
        if (present)
            return;
        present = true;
    }
    owner.deviceChanged(info.identifier, false);
}

bool VirtualMidiOutput::isPresent() const
{
    const std::lock_guard<std::mutex> lock(recordLock);
    return present;
}

void VirtualMidiOutput::record(const juce::MidiMessage& message, int opened)
{
    {
        const std::lock_guard<std::mutex> lock(recordLock);
        // Presence alone would let old ports work again after a reappearance: one opened at
        // generation 0 is refused when the device is back at generation 1.
        if (!present || generation != opened)
            return;
        sent.push_back(message);
    }
    recorded.notify_all();
}

std::unique_ptr<MidiOutputPort> VirtualMidiOutput::openPort()
{
    const VirtualMidiDevices::ClientLock lock(owner, "opening an output port");
    int opened = 0;
    {
        const std::lock_guard<std::mutex> recordingLock(recordLock);
        if (openFails || !present)
            return nullptr;
        // Read in the same locked step as the presence check. If the device vanishes right
        // afterwards, the port is still created but records nothing.
        opened = generation;
    }
    // Reached only on success, so a refused opening leaves the counts unchanged; the port's
    // destructor takes openers down again.
    ++openers;
    ++openCount;
    return std::make_unique<Port>(*this, opened);
}
