#include "midi/JuceMidiDevices.h"

#include "console/ConsoleWriter.h"

#if JUCE_LINUX && JUCE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <atomic>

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

#if JUCE_LINUX && JUCE_ALSA
// alsa-lib prints its errors on stderr by default, one line each time JUCE tries to open a
// missing sequencer; the program says once what is missing instead.
void dropAlsaError(const char*, int, const char*, int, const char*, ...) {}

juce::String sequencerUnavailableReason(int openError)
{
    const juce::String consequence = ": MIDI ports are unavailable; OSC works.";
    if (openError == -ENOENT)
        return "no ALSA sequencer (/dev/snd/seq)" + consequence;
    return "cannot open the ALSA sequencer (/dev/snd/seq: " +
           juce::String(snd_strerror(openError)) + ")" + consequence;
}

// The identifier that JUCE gives an ALSA port.
juce::String alsaPortIdentifier(int client, int port)
{
    return juce::String(client) + "-" + juce::String(port);
}
#endif

} // namespace

// An output and the lock that serialises its sends: MidiOutput::sendMessageNow is not safe for
// concurrent calls on one device (ALSA encodes through one parser per port), and sends come
// from several MIDI input threads. Every port opened on the program's own output shares it.
struct JuceMidiDevices::SharedOutput
{
    explicit SharedOutput(std::unique_ptr<juce::MidiOutput> out)
        : output(std::move(out))
    {
    }

    const std::unique_ptr<juce::MidiOutput> output;
    juce::CriticalSection sendLock;
};

class JuceMidiDevices::OutputPort : public MidiOutputPort
{
public:
    explicit OutputPort(std::shared_ptr<SharedOutput> device)
        : shared(std::move(device))
    {
    }

    void sendMessageNow(const juce::MidiMessage& message) override
    {
        const juce::ScopedLock sl(shared->sendLock);
        shared->output->sendMessageNow(message);
    }

private:
    const std::shared_ptr<SharedOutput> shared;
};

JuceMidiDevices::JuceMidiDevices()
{
#if JUCE_LINUX && JUCE_ALSA
    // Before anything here opens the sequencer.
    snd_lib_error_set_handler(dropAlsaError);

    int openError = 0;
    watcher = AlsaAnnounceWatcher::open(
        ownPortName + " device watcher",
        [this](const std::vector<AlsaAnnounceWatcher::PortEvent>& events)
        {
            juce::StringArray wentAway;
            for (const auto& event : events)
                if (event.kind == AlsaAnnounceWatcher::PortEvent::Kind::exited)
                    wentAway.add(alsaPortIdentifier(event.client, event.port));
            devicesMayHaveChanged(wentAway);
        },
        openError);

    if (openError < 0)
    {
        unavailableReason = sequencerUnavailableReason(openError);
        static std::atomic<bool> told{ false };
        if (!told.exchange(true))
            ConsoleWriter::standardError().writeLine(("KOV: " + unavailableReason).toStdString());
    }
    else
    {
        // Only with a sequencer: without one, JUCE 7.0.5 makes a virtual port an invalid
        // port that it never frees.
        createOwnPorts();
    }
#elif JUCE_MAC
    createOwnPorts();
#endif

    // What the first change is compared with.
    changes.update(getInputDevices(), getOutputDevices(), {});
}

JuceMidiDevices::~JuceMidiDevices() = default;

void JuceMidiDevices::createOwnPorts()
{
    ownInput = juce::MidiInput::createNewDevice(ownPortName, &ownInputReceivers);
    if (ownInput != nullptr)
    {
        // Started for good. JUCE's ALSA input thread ends once its last input stops, but
        // takes up to 100 ms to do so, and an input started meanwhile does not start it
        // again; one input always started keeps it running, so that switching inputs never
        // leaves them all silent.
        ownInput->start();
        ownInputInfo = juce::MidiDeviceInfo(ownPortListName, ownInput->getIdentifier());
    }
    if (auto output = juce::MidiOutput::createNewDevice(ownPortName))
    {
        ownOutputInfo = juce::MidiDeviceInfo(ownPortListName, output->getIdentifier());
        ownOutput = std::make_shared<SharedOutput>(std::move(output));
    }
}

bool JuceMidiDevices::isOwnPort(const juce::String& identifier) const
{
    return identifier.isNotEmpty() &&
           (identifier == ownInputInfo.identifier || identifier == ownOutputInfo.identifier);
}

// The program's own port first, then the system's without the program's own (the own output
// is an input to others, and the other way round).
juce::Array<juce::MidiDeviceInfo>
JuceMidiDevices::listed(const juce::Array<juce::MidiDeviceInfo>& system,
                        const juce::MidiDeviceInfo& own) const
{
    juce::Array<juce::MidiDeviceInfo> devices;
    if (own.identifier.isNotEmpty())
        devices.add(own);
    for (const auto& device : system)
        if (!isOwnPort(device.identifier))
            devices.add(device);
    return devices;
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getInputDevices()
{
    return listed(juce::MidiInput::getAvailableDevices(), ownInputInfo);
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getOutputDevices()
{
    return listed(juce::MidiOutput::getAvailableDevices(), ownOutputInfo);
}

void JuceMidiDevices::setMidiInputEnabled(const juce::String& identifier, bool enabled)
{
    if (isOwnPort(identifier))
    {
        if (identifier == ownInputInfo.identifier)
        {
            ownInputReceivers.setEnabled(enabled);
            ownInputEnabled = enabled;
        }
        return;
    }
    if (identifier.isNotEmpty())
        deviceManager.setMidiInputDeviceEnabled(identifier, enabled);
}

bool JuceMidiDevices::isMidiInputEnabled(const juce::String& identifier)
{
    if (isOwnPort(identifier))
        return identifier == ownInputInfo.identifier && ownInputEnabled;
    return identifier.isNotEmpty() && deviceManager.isMidiInputDeviceEnabled(identifier);
}

void JuceMidiDevices::addMidiInputCallback(juce::MidiInputCallback* callback)
{
    deviceManager.addMidiInputDeviceCallback({}, callback);
    ownInputReceivers.addCallback(callback);
}

void JuceMidiDevices::removeMidiInputCallback(juce::MidiInputCallback* callback)
{
    deviceManager.removeMidiInputDeviceCallback({}, callback);
    ownInputReceivers.removeCallback(callback);
}

std::unique_ptr<MidiInputPort> JuceMidiDevices::openInput(const juce::String& identifier,
                                                          juce::MidiInputCallback* callback)
{
    if (isOwnPort(identifier))
        return identifier == ownInputInfo.identifier ? ownInputReceivers.openPort(callback)
                                                     : nullptr;
    if (identifier.isEmpty())
        return nullptr;
    if (auto input = juce::MidiInput::openDevice(identifier, callback))
        return std::make_unique<JuceInputPort>(std::move(input));
    return nullptr;
}

std::unique_ptr<MidiOutputPort> JuceMidiDevices::openOutput(const juce::String& identifier)
{
    if (isOwnPort(identifier))
        return identifier == ownOutputInfo.identifier ? std::make_unique<OutputPort>(ownOutput)
                                                      : nullptr;
    if (identifier.isEmpty())
        return nullptr;
    if (auto output = juce::MidiOutput::openDevice(identifier))
        return std::make_unique<OutputPort>(std::make_shared<SharedOutput>(std::move(output)));
    return nullptr;
}

void JuceMidiDevices::addListener(Listener* listener)
{
    changes.addListener(listener);
}

void JuceMidiDevices::removeListener(Listener* listener)
{
    changes.removeListener(listener);
}

bool JuceMidiDevices::noticesChanges()
{
#if JUCE_LINUX && JUCE_ALSA
    return watcher != nullptr;
#else
    return false;
#endif
}

void JuceMidiDevices::rescan()
{
    devicesMayHaveChanged({});
}

juce::String JuceMidiDevices::getUnavailableReason()
{
    return unavailableReason;
}

// Message thread.
void JuceMidiDevices::devicesMayHaveChanged(const juce::StringArray& wentAway)
{
    changes.update(getInputDevices(), getOutputDevices(), wentAway);
}
