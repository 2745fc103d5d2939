/*
 * Stands in for the system's MIDI layer with virtual inputs and outputs held in memory. Deliveries
 * take the client lock first and callbackLock second, and enabling or disabling an input takes the
 * client lock too. Device changes go another way: deviceChanged() notes them on any thread, and
 * tellChanges() later compares the current lists on the message thread, either through the async
 * update or through rescan().
 */
#include "support/VirtualMidiDevices.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

// The mutex is held only while owner and depth are changed, not for the lifetime of the lock. The
// owning thread skips the wait and just goes one deeper: a delivery at depth 1 whose callback
// disables an input reaches 2, and other threads get in only after both locks are gone.
VirtualMidiDevices::ClientLock::ClientLock(VirtualMidiDevices& owner, const char* what)
    : devices(owner)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(devices.clientMutex);
    if (devices.clientOwner != self &&
        !devices.clientReleased.wait_for(lock, std::chrono::milliseconds(clientLockTimeoutMs),
                                         [&] { return devices.clientDepth == 0; }))
    {
        std::fprintf(stderr,
                     "VirtualMidiDevices: %s waited %d ms for the client lock, which a delivery "
                     "holds: a lock-order deadlock\n",
                     what, clientLockTimeoutMs);
        std::abort();
    }
    devices.clientOwner = self;
    ++devices.clientDepth;
}

VirtualMidiDevices::ClientLock::~ClientLock()
{
    {
        const std::lock_guard<std::mutex> lock(devices.clientMutex);
        // An inner lock leaves the owner in place, so the thread can still enter again.
        if (--devices.clientDepth == 0)
            devices.clientOwner = {};
    }
    devices.clientReleased.notify_all();
}

VirtualMidiDevices::VirtualMidiDevices() = default;

VirtualMidiDevices::~VirtualMidiDevices()
{
    // An update still pending must not reach an object that is being destroyed.
    cancelPendingUpdate();
    // Members are destroyed in reverse order, which would take the outputs first; clearing here
    // ends the inputs while everything else still exists.
    inputs.clear();
}

VirtualMidiInput& VirtualMidiDevices::addInput(const juce::String& name)
{
    // Vanished devices stay in the vector, so its size plus one is a number not used before, even
    // when names repeat.
    const juce::MidiDeviceInfo info(name, "virtual-input-" + juce::String(inputs.size() + 1));
    inputs.push_back(std::make_unique<VirtualMidiInput>(info, *this));
    deviceChanged(info.identifier, false);
    // The vector holds pointers, so this reference stays valid when more devices are added.
    return *inputs.back();
}

VirtualMidiOutput& VirtualMidiDevices::addOutput(const juce::String& name)
{
    const juce::MidiDeviceInfo info(name, "virtual-output-" + juce::String(outputs.size() + 1));
    outputs.push_back(std::make_unique<VirtualMidiOutput>(info, *this));
    deviceChanged(info.identifier, false);
    return *outputs.back();
}

void VirtualMidiDevices::setOpenFails(const juce::String& identifierOrName, bool fails)
{
    // Names may repeat, so the search goes on after a match.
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

int VirtualMidiDevices::getNumMidiInputCallbacks() const
{
    const juce::ScopedLock sl(callbackLock);
    return callbacks.size();
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDevices::getInputDevices()
{
    juce::Array<juce::MidiDeviceInfo> devices;
    for (auto& input : inputs)
        if (input->isPresent())
            devices.add(input->getInfo());
    return devices;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiDevices::getOutputDevices()
{
    juce::Array<juce::MidiDeviceInfo> devices;
    for (auto& output : outputs)
        if (output->isPresent())
            devices.add(output->getInfo());
    return devices;
}

void VirtualMidiDevices::setMidiInputEnabled(const juce::String& identifier, bool enabled)
{
    if (auto* input = findInput(identifier))
    {
        // Waits for a delivery running on another thread; a callback on the delivering thread
        // passes straight through.
        const ClientLock lock(*this, enabled ? "enabling an input" : "disabling an input");
        input->setEnabled(enabled);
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
    // A callback registered twice still gets each message once.
    callbacks.addIfNotAlreadyThere(callback);
}

void VirtualMidiDevices::removeMidiInputCallback(juce::MidiInputCallback* callback)
{
    // A delivery holds this lock while it goes through the callbacks, so removal from another
    // thread waits until that round is over.
    const juce::ScopedLock sl(callbackLock);
    callbacks.removeAllInstancesOf(callback);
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

void VirtualMidiDevices::rescan()
{
    // The changes are told right here, so an update already queued would only repeat the work.
    cancelPendingUpdate();
    tellChanges();
}

// Any thread.
void VirtualMidiDevices::deviceChanged(const juce::String& identifier, bool wentAway)
{
    // A new device shows up in the lists by itself. One that vanished and came back before the
    // next telling would look unchanged there, so its identifier is kept.
    if (wentAway)
    {
        const std::lock_guard<std::mutex> lock(wentAwayLock);
        wentAwaySinceTold.addIfNotAlreadyThere(identifier);
    }
    // Without notices the identifiers stay collected until rescan() tells them.
    if (changesNoticed)
        triggerAsyncUpdate();
}

void VirtualMidiDevices::handleAsyncUpdate()
{
    tellChanges();
}

// Message thread.
void VirtualMidiDevices::tellChanges()
{
    juce::StringArray wentAway;
    {
        const std::lock_guard<std::mutex> lock(wentAwayLock);
        // The swap takes the collected identifiers and empties the shared list in one step, so
        // each is told once and the lock is free again before the update runs.
        wentAway.swapWith(wentAwaySinceTold);
    }
    changes.update(getInputDevices(), getOutputDevices(), wentAway);
}

// Runs on the delivering thread, under the client lock.
void VirtualMidiDevices::deliverToCallbacks(const juce::MidiMessage& message)
{
    if (message.isActiveSense())
        return;

    const juce::ScopedLock sl(callbackLock);
    for (auto* callback : callbacks)
        callback->handleIncomingMidiMessage(nullptr, message);
}
