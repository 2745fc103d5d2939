#include "support/VirtualMidiDevices.h"

VirtualMidiDevices::VirtualMidiDevices() = default;

VirtualMidiDevices::~VirtualMidiDevices()
{
    inputs.clear();
    if (defaultOutput != nullptr)
        defaultOutput->close();
}

VirtualMidiInput& VirtualMidiDevices::addInput(const juce::String& name)
{
    const juce::MidiDeviceInfo info(name, "virtual-input-" + juce::String(inputs.size() + 1));
    inputs.push_back(std::make_unique<VirtualMidiInput>(info, *this));
    return *inputs.back();
}

VirtualMidiOutput& VirtualMidiDevices::addOutput(const juce::String& name)
{
    const juce::MidiDeviceInfo info(name, "virtual-output-" + juce::String(outputs.size() + 1));
    outputs.push_back(std::make_unique<VirtualMidiOutput>(info));
    return *outputs.back();
}

void VirtualMidiDevices::setOpenFails(const juce::String& identifierOrName, bool fails)
{
    for (auto& input : inputs)
        if (input->getIdentifier() == identifierOrName || input->getName() == identifierOrName)
            input->setOpenFails(fails);
    for (auto& output : outputs)
        if (output->getIdentifier() == identifierOrName || output->getName() == identifierOrName)
            output->setOpenFails(fails);
}

VirtualMidiInput* VirtualMidiDevices::findInput(const juce::String& identifier) const
{
    for (auto& input : inputs)
        if (input->getIdentifier() == identifier)
            return input.get();
    return nullptr;
}

VirtualMidiOutput* VirtualMidiDevices::findOutput(const juce::String& identifier) const
{
    for (auto& output : outputs)
        if (output->getIdentifier() == identifier)
            return output.get();
    return nullptr;
}

bool VirtualMidiDevices::hasMidiInputCallback(juce::MidiInputCallback* callback) const
{
    const juce::ScopedLock sl(callbackLock);
    return callbacks.contains(callback);
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDevices::getInputDevices()
{
    juce::Array<juce::MidiDeviceInfo> devices;
    for (auto& input : inputs)
        devices.add(input->getInfo());
    return devices;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDevices::getOutputDevices()
{
    juce::Array<juce::MidiDeviceInfo> devices;
    for (auto& output : outputs)
        devices.add(output->getInfo());
    return devices;
}

void VirtualMidiDevices::setMidiInputEnabled(const juce::String& identifier, bool enabled)
{
    if (auto* input = findInput(identifier))
    {
        if (enabled)
            input->enable();
        else
            input->disable();
    }
}

bool VirtualMidiDevices::isMidiInputEnabled(const juce::String& identifier)
{
    auto* input = findInput(identifier);
    return input != nullptr && input->isEnabled();
}

void VirtualMidiDevices::addMidiInputCallback(juce::MidiInputCallback* callback)
{
    const juce::ScopedLock sl(callbackLock);
    callbacks.addIfNotAlreadyThere(callback);
}

void VirtualMidiDevices::removeMidiInputCallback(juce::MidiInputCallback* callback)
{
    const juce::ScopedLock sl(callbackLock);
    callbacks.removeAllInstancesOf(callback);
}

void VirtualMidiDevices::setDefaultMidiOutput(const juce::String& identifier)
{
    const auto current = defaultOutput != nullptr ? defaultOutput->getIdentifier() : juce::String();
    if (identifier == current)
        return;

    // As AudioDeviceManager: the new device opens before the old one closes.
    auto* replacement = findOutput(identifier);
    if (replacement != nullptr && !replacement->open())
        replacement = nullptr;

    auto* old = defaultOutput;
    defaultOutput = replacement;
    if (old != nullptr)
        old->close();
}

bool VirtualMidiDevices::hasDefaultMidiOutput()
{
    return defaultOutput != nullptr;
}

void VirtualMidiDevices::sendToDefaultMidiOutput(const juce::MidiMessage& message)
{
    if (auto* output = defaultOutput)
        output->record(message);
}

std::unique_ptr<MidiInputPort> VirtualMidiDevices::openInput(const juce::String& identifier,
                                                             juce::MidiInputCallback* callback)
{
    auto* input = findInput(identifier);
    return input != nullptr ? input->openPort(callback) : nullptr;
}

std::unique_ptr<MidiOutputPort> VirtualMidiDevices::openOutput(const juce::String& identifier)
{
    auto* output = findOutput(identifier);
    return output != nullptr ? output->openPort() : nullptr;
}

// Runs on the delivering thread, under that input's delivery lock.
void VirtualMidiDevices::deliverToCallbacks(const juce::MidiMessage& message)
{
    if (message.isActiveSense())
        return;

    const juce::ScopedLock sl(callbackLock);
    for (auto* callback : callbacks)
        callback->handleIncomingMidiMessage(nullptr, message);
}
