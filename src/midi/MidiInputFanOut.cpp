/*
 * Passes each message of one input to the enabled callbacks first, then to the started ports, all
 * under deliveryLock. A port enters itself in the fan-out's list when constructed and leaves it
 * when destroyed, so the list holds plain pointers and whoever holds the port decides its
 * lifetime. Changes take the same lock and therefore never alter the lists while another thread is
 * delivering.
 */
#include "midi/MidiInputFanOut.h"

class MidiInputFanOut::Port : public MidiInputPort
{
public:
    Port(MidiInputFanOut& owner, juce::MidiInputCallback& receiver)
        : fanOut(owner)
        , callback(receiver)
    {
        const juce::ScopedLock sl(fanOut.deliveryLock);
        fanOut.ports.add(this);
    }

    ~Port() override
    {
        // Waits for a delivery on another thread, so handle() cannot reach this port once it is
        // gone.
        const juce::ScopedLock sl(fanOut.deliveryLock);
        fanOut.ports.removeFirstMatchingValue(this);
    }

    void start() override
    {
        const juce::ScopedLock sl(fanOut.deliveryLock);
        started = true;
    }

    // Runs on the input's MIDI thread, under the delivery lock.
    void handle(juce::MidiInput* source, const juce::MidiMessage& message)
    {
        if (started)
            callback.handleIncomingMidiMessage(source, message);
    }

private:
    MidiInputFanOut& fanOut;
    juce::MidiInputCallback& callback;
    bool started = false; // guarded by the delivery lock
};

MidiInputFanOut::MidiInputFanOut() = default;

// A port outliving the fan-out would lock a destroyed deliveryLock in its own destructor; jassert
// checks this in debug builds only.
MidiInputFanOut::~MidiInputFanOut()
{
    // An opened port refers to its fan-out: ports must go first.
    jassert(ports.isEmpty());
}

void MidiInputFanOut::setEnabled(bool shouldDeliver)
{
    const juce::ScopedLock sl(deliveryLock);
    enabled = shouldDeliver;
}

void MidiInputFanOut::addCallback(juce::MidiInputCallback* callback)
{
    const juce::ScopedLock sl(deliveryLock);
    // A callback added twice still gets each message once.
    callbacks.addIfNotAlreadyThere(callback);
}

void MidiInputFanOut::removeCallback(juce::MidiInputCallback* callback)
{
    const juce::ScopedLock sl(deliveryLock);
    callbacks.removeAllInstancesOf(callback);
}

std::unique_ptr<MidiInputPort> MidiInputFanOut::openPort(juce::MidiInputCallback* callback)
{
    if (callback == nullptr)
        return nullptr;
    return std::make_unique<Port>(*this, *callback);
}

// Runs on the input's MIDI thread.
void MidiInputFanOut::handleIncomingMidiMessage(juce::MidiInput* source,
                                                const juce::MidiMessage& message)
{
    const juce::ScopedLock sl(deliveryLock);
    // The enabled flag gates the callbacks alone; a started port also receives while the input is
    // disabled.
    if (enabled && !message.isActiveSense())
        for (auto* callback : callbacks)
            callback->handleIncomingMidiMessage(source, message);
    for (auto* port : ports)
        port->handle(source, message);
}
