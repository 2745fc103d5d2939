#include "core/KovCore.h"

#include "settings/AppSettings.h"

namespace
{
/** A stored text as a single-line field can hold it: up to its first line break. A settings
    file edited by hand may hold anything. */
juce::String singleLine(const juce::String& stored)
{
    return stored.upToFirstOccurrenceOf("\n", false, false)
        .upToFirstOccurrenceOf("\r", false, false);
}
} // namespace

void KovCore::Listener::oscAttemptFailed(const juce::String&) {}

KovCore::KovCore(std::unique_ptr<MidiDevices> devices, OscAtStart atStart)
    : midiDevices(std::move(devices))
    , traffic(std::make_unique<TrafficMonitor>())
    , oscAtStart(atStart)
{
    // On a first run this stores the layout, which the store saves a second later.
    const auto layout = MatrixLayouts::fromText(
        AppSettings::readValue(SettingsKeys::layout, MatrixLayouts::largeText));
    engine.setLayout(layout);
    AppSettings::writeValue(SettingsKeys::layout, MatrixLayouts::textOf(layout));

    oscFields = { singleLine(AppSettings::readValue(SettingsKeys::oscRemoteHost)).trim(),
                  singleLine(AppSettings::readValue(SettingsKeys::oscPortWrite,
                                                    SettingsKeys::defaultOscPortWrite)),
                  singleLine(AppSettings::readValue(SettingsKeys::oscPortRead,
                                                    SettingsKeys::defaultOscPortRead)) };

    launchpads = std::make_unique<LaunchpadController>(*midiDevices, engine, *traffic);
    midiDevices->addMidiInputCallback(&mainInput);
    midiDevices->addListener(this);
    startTimer(1);
}

KovCore::~KovCore()
{
    midiDevices->removeListener(this);
    stopTimer();
    // While every port and the OSC link are still open.
    engine.getHeldButtons().releaseEverything();
    // The slots' input threads reach the engine and the send route: they close before the
    // link and the main ports, which close before the engine goes.
    launchpads->releaseLaunchpads();
    launchpads.reset();
    oscLink.disconnect();
    midiIn.close();
    midiOut.close();
    // Waits for a delivery in progress; what is still queued is discarded unprocessed.
    midiDevices->removeMidiInputCallback(&mainInput);
    tracePrinter.reset(); // after the last message went out: it prints what is left
}

void KovCore::setLayout(MatrixLayout layout)
{
    engine.setLayout(layout);
    engine.sendLayoutInfo();
    AppSettings::writeValue(SettingsKeys::layout, MatrixLayouts::textOf(layout));
}

void KovCore::connectOsc(const OscFields& fields)
{
    // A host name never holds white space; pasted text often does.
    oscFields = { fields.host.trim(), fields.remotePort, fields.localPort };
    AppSettings::writeValue(SettingsKeys::oscRemoteHost, oscFields.host);
    AppSettings::writeValue(SettingsKeys::oscPortWrite, oscFields.remotePort);
    AppSettings::writeValue(SettingsKeys::oscPortRead, oscFields.localPort);

    engine.sendLayoutInfo();
    beginOscAttempt(true);
}

void KovCore::disconnectOsc()
{
    oscLink.disconnect();
    AppSettings::writeValue(SettingsKeys::oscConnected, "0");
    setOscState(OscState::disconnected, LinkStatus::State::off, {});
}

void KovCore::rescanIfUnnoticed()
{
    if (!midiDevices->noticesChanges())
        midiDevices->rescan();
}

void KovCore::startTrace(ConsoleWriter& output)
{
    tracePrinter = std::make_unique<TracePrinter>(*traffic, output);
    tracePrinter->printNew();
}

void KovCore::addListener(Listener* listener)
{
    listeners.add(listener);
}

void KovCore::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

void KovCore::timerCallback()
{
    switch (startupPhase)
    {
        case 1:
            midiIn.list();
            launchpads->listInputs();
            startupPhase = 2;
            return;

        case 2:
            midiOut.list();
            // Each slot's output, as it opens, begins the Launchpad's open sequence.
            launchpads->listOutputs();
            startupPhase = 3;
            return;

        case 3:
            engine.sendLayoutInfo();
            startupPhase = 0;
            stopTimer();
            if (oscState == OscState::disconnected &&
                (oscAtStart == OscAtStart::whenHostStored
                     ? oscFields.host.isNotEmpty()
                     : AppSettings::readValue(SettingsKeys::oscConnected) == "1"))
                beginOscAttempt(false);
            return;
    }
}

void KovCore::sendMidiMessage(const juce::MidiMessage& message, bool keepAlive)
{
    {
        const juce::ScopedLock sl(sendLock);
        if (midiOutput != nullptr)
        {
            midiOutput->sendMessageNow(message);
            traffic->recordMidi(TrafficLink::midi, TrafficDirection::out, message, keepAlive);
        }
    }
    oscLink.send(message, keepAlive);
}

// Runs on a MIDI input thread.
void KovCore::MainInput::handleIncomingMidiMessage(juce::MidiInput*,
                                                   const juce::MidiMessage& message)
{
    core.traffic->recordMidi(TrafficLink::midi, TrafficDirection::in, message);
    core.engine.queueMessage(message);
}

void KovCore::midiDevicesChanged(const juce::StringArray& vanished)
{
    midiIn.dropVanished(vanished);
    midiOut.dropVanished(vanished);
    // The lists that the start-up scan has not filled yet are left to it.
    const auto opened = midiIn.refill() | midiOut.refill();
    // Until the start-up has ended, its last phase announces the layout on what is open.
    if (opened && hasStartedUp())
        engine.sendLayoutInfo();
}

void KovCore::beginOscAttempt(bool pressed)
{
    oscAttemptPressed = pressed;
    setOscState(OscState::connecting, LinkStatus::State::connecting,
                oscFields.host + ":" + juce::String(OscLink::readPortText(oscFields.remotePort)) +
                    ", local port " + juce::String(OscLink::readPortText(oscFields.localPort)));
    oscLink.connect(oscFields.host.toStdString(), oscFields.localPort, oscFields.remotePort);
}

void KovCore::setOscState(OscState state, LinkStatus::State lamp, const juce::String& port)
{
    oscState = state;
    oscStatus = oscStatus.with(lamp, port);
    listeners.call([](Listener& l) { l.oscChanged(); });
}

void KovCore::oscMidiReceived(const juce::MidiMessage& message)
{
    engine.processMessage(message);
}

void KovCore::oscDatagramsReceived()
{
    engine.endOfBatch();
}

void KovCore::oscLinkConnected()
{
    AppSettings::writeValue(SettingsKeys::oscConnected, "1");
    setOscState(OscState::connected, LinkStatus::State::connected, oscStatus.port);
    // The sequencer learns the layout at once, not at the next keep-alive.
    oscLink.send(engine.layoutInformation());
}

void KovCore::oscLinkFailed(const juce::String& cause)
{
    if (!oscAttemptPressed)
    {
        // The link stays remembered: the next start tries again, as a remembered MIDI port
        // that is missing stays chosen.
        oscFailure = cause;
        setOscState(OscState::disconnected, LinkStatus::State::missing, oscStatus.port);
        return;
    }

    AppSettings::writeValue(SettingsKeys::oscConnected, "0");
    listeners.call([&](Listener& l) { l.oscAttemptFailed(cause); });
    setOscState(OscState::disconnected, LinkStatus::State::off, {});
}

bool KovCore::setMidiOutput(const juce::String& identifier)
{
    // As AudioDeviceManager does: the new port opens before the old one closes.
    auto port = midiDevices->openOutput(identifier);
    const auto opened = port != nullptr;
    {
        const juce::ScopedLock sl(sendLock);
        std::swap(midiOutput, port);
    }
    port.reset();
    return opened;
}

bool KovCore::MidiInOwner::openPort(const juce::MidiDeviceInfo& device)
{
    auto& devices = *core.midiDevices;
    if (enabled.isNotEmpty())
        devices.setMidiInputEnabled(enabled, false);
    devices.setMidiInputEnabled(device.identifier, true);
    enabled = devices.isMidiInputEnabled(device.identifier) ? device.identifier : juce::String();
    return enabled.isNotEmpty();
}

void KovCore::MidiInOwner::closePort(const juce::String& identifier, bool)
{
    core.midiDevices->setMidiInputEnabled(identifier, false);
    enabled.clear();
}

bool KovCore::MidiOutOwner::openPort(const juce::MidiDeviceInfo& device)
{
    return core.setMidiOutput(device.identifier);
}
