#include "midi/JuceMidiDevices.h"

namespace
{
class JuceInputPort : public MidiInputPort
{
public:
    explicit JuceInputPort(std::unique_ptr<juce::MidiInput> in)
        : input(std::move(in))
    {
    }
    ~JuceInputPort() override { input->stop(); }

    void start() override { input->start(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class JuceOutputPort : public MidiOutputPort
{
public:
    explicit JuceOutputPort(std::unique_ptr<juce::MidiOutput> out)
        : output(std::move(out))
    {
    }

    // MidiOutput::sendMessageNow is not safe for concurrent calls on one device (ALSA encodes
    // through one parser per port), and sends come from several MIDI input threads.
    void sendMessageNow(const juce::MidiMessage& message) override
    {
        const juce::ScopedLock sl(sendLock);
        output->sendMessageNow(message);
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
    juce::CriticalSection sendLock;
};

} // namespace

JuceMidiDevices::JuceMidiDevices() = default;
JuceMidiDevices::~JuceMidiDevices() = default;

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getInputDevices()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getOutputDevices()
{
    return juce::MidiOutput::getAvailableDevices();
}

void JuceMidiDevices::setMidiInputEnabled(const juce::String& identifier, bool enabled)
{
    if (identifier.isNotEmpty())
        deviceManager.setMidiInputDeviceEnabled(identifier, enabled);
}

void JuceMidiDevices::addMidiInputCallback(juce::MidiInputCallback* callback)
{
    deviceManager.addMidiInputDeviceCallback({}, callback);
}

void JuceMidiDevices::removeMidiInputCallback(juce::MidiInputCallback* callback)
{
    deviceManager.removeMidiInputDeviceCallback({}, callback);
}

std::unique_ptr<MidiInputPort> JuceMidiDevices::openInput(const juce::String& identifier,
                                                          juce::MidiInputCallback* callback)
{
    if (identifier.isEmpty())
        return nullptr;
    if (auto input = juce::MidiInput::openDevice(identifier, callback))
        return std::make_unique<JuceInputPort>(std::move(input));
    return nullptr;
}

std::unique_ptr<MidiOutputPort> JuceMidiDevices::openOutput(const juce::String& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    if (auto output = juce::MidiOutput::openDevice(identifier))
        return std::make_unique<JuceOutputPort>(std::move(output));
    return nullptr;
}
