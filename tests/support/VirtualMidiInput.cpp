/*
 * Carries messages from a test to the owner's callbacks and to the opened ports, either on the
 * calling thread (deliver) or through a queue and a thread of the device's own (post). Both ways
 * end in deliver, which holds the owner's client lock, and this lock also guards the port list.
 * What was opened remembers the generation it was opened in, and a delivery skips it once that
 * number is out of date.
 */
#include "support/VirtualMidiInput.h"

#include "support/VirtualMidiDevices.h"

#include <algorithm>
#include <chrono>

class VirtualMidiInput::Port : public MidiInputPort
{
public:
    Port(VirtualMidiInput& device, juce::MidiInputCallback* receiver)
        : input(device)
        , callback(receiver)
        , generation(device.generation.load())
    {
        const VirtualMidiDevices::ClientLock lock(input.owner, "opening an input port");
        // Registered under the client lock because deliver walks this vector under it.
        input.ports.push_back(this);
        ++input.numPorts;
        ++input.openCount;
    }

    ~Port() override
    {
        // Waits for a delivery running on another thread, so the callback gets nothing through
        // this port once the destructor has returned.
        const VirtualMidiDevices::ClientLock lock(input.owner, "closing an input port");
        input.ports.erase(std::find(input.ports.begin(), input.ports.end(), this));
        --input.numPorts;
        ++input.closeCount;
    }

    void start() override { started = true; }

    // Runs on the delivering thread, under the client lock.
    void handle(const juce::MidiMessage& message)
    {
        if (started && input.isLive(generation))
            callback->handleIncomingMidiMessage(nullptr, message);
    }

private:
    VirtualMidiInput& input;
    juce::MidiInputCallback* const callback;
    std::atomic<bool> started{ false };
    const int generation;
};

VirtualMidiInput::VirtualMidiInput(const juce::MidiDeviceInfo& deviceInfo,
                                   VirtualMidiDevices& devices)
    : info(deviceInfo)
    , owner(devices)
{
}

VirtualMidiInput::~VirtualMidiInput()
{
    {
        // Set under the lock so that the delivery thread cannot test its condition, miss the
        // change and then sleep through the notification.
        const std::lock_guard<std::mutex> lock(queueLock);
        stopping = true;
    }
    queueChanged.notify_all();
    if (deliveryThread.joinable())
        deliveryThread.join();

    // An opened port refers to its device: ports must go before the devices.
    jassert(numPorts.load() == 0);
}

void VirtualMidiInput::deliver(const juce::MidiMessage& message)
{
    const VirtualMidiDevices::ClientLock lock(owner, "a delivery");
    if (!present)
        return;
    if (enabled && isLive(enabledGeneration))
        owner.deliverToCallbacks(message);
    for (auto* port : ports)
        port->handle(message);
}

void VirtualMidiInput::post(const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock(queueLock);
        queue.push_back(message);
        if (!deliveryThread.joinable())
            deliveryThread = std::thread([this] { runDeliveryThread(); });
    }
    queueChanged.notify_all();
}

bool VirtualMidiInput::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(queueLock);
    // An empty queue is not enough: the last message is taken out before it is delivered, and
    // delivering covers that time.
    return queueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return queue.empty() && !delivering; });
}

void VirtualMidiInput::vanish()
{
    if (!present.exchange(false))
        return;
    // A port opened at generation 0 no longer matches once this is 1, and reappear leaves the
    // number alone, so the port stays silent while one opened afterwards works.
    ++generation;
    owner.deviceChanged(info.identifier, true);
}

void VirtualMidiInput::reappear()
{
    if (!present.exchange(true))
        owner.deviceChanged(info.identifier, false);
}

void VirtualMidiInput::setEnabled(bool shouldBeEnabled)
{
    // Disabling works on a vanished device too. Vanishing leaves enabled set, so the input has to
    // be disabled before enabling it again can take the current generation.
    if (enabled == shouldBeEnabled || (shouldBeEnabled && (openFails || !present)))
        return;
    enabledGeneration = generation.load();
    enabled = shouldBeEnabled;
    ++(shouldBeEnabled ? openCount : closeCount);
}

std::unique_ptr<MidiInputPort> VirtualMidiInput::openPort(juce::MidiInputCallback* callback)
{
    if (openFails || !present || callback == nullptr)
        return nullptr;
    return std::make_unique<Port>(*this, callback);
}

// Runs on this device's delivery thread.
void VirtualMidiInput::runDeliveryThread()
{
    std::unique_lock<std::mutex> lock(queueLock);
    for (;;)
    {
        queueChanged.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping)
            return;

        const auto message = queue.front();
        queue.pop_front();
        delivering = true;
        // Delivers without the queue lock, so a callback can post to this same input and other
        // threads need not wait for the receivers.
        lock.unlock();
        deliver(message);
        lock.lock();
        delivering = false;
        queueChanged.notify_all();
    }
}
