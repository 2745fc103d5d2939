#include "support/VirtualMidiOutput.h"

#include "midi/MidiDevices.h"

#include <chrono>

class VirtualMidiOutput::Port : public MidiOutputPort
{
public:
    explicit Port(VirtualMidiOutput& device)
        : output(device)
    {
    }
    ~Port() override { output.close(); }

    void sendMessageNow(const juce::MidiMessage& message) override { output.record(message); }

private:
    VirtualMidiOutput& output;
};

VirtualMidiOutput::VirtualMidiOutput(const juce::MidiDeviceInfo& deviceInfo)
    : info(deviceInfo)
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
    return recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return (int) sent.size() >= count; });
}

bool VirtualMidiOutput::open()
{
    if (openFails)
        return false;
    ++openers;
    ++openCount;
    return true;
}

void VirtualMidiOutput::close()
{
    --openers;
    ++closeCount;
}

void VirtualMidiOutput::record(const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock(recordLock);
        sent.push_back(message);
    }
    recorded.notify_all();
}

std::unique_ptr<MidiOutputPort> VirtualMidiOutput::openPort()
{
    if (!open())
        return nullptr;
    return std::make_unique<Port>(*this);
}
