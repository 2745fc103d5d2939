#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An opened MIDI output. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends the message at once. Safe on any thread, also concurrently, while the port
        exists. */
    virtual void sendMessageNow(const juce::MidiMessage& message) = 0;
};

/** An opened MIDI input that delivers to the callback it was opened with once started.
    Destroying it stops it and closes the device; no delivery runs after the destructor. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
};

/** The one way the system reaches MIDI devices.

    Devices are listed with name and identifier and always opened by identifier; callers
    that remember a device by name use the first device of the list whose name equals it
    (see findDeviceByName). A device that cannot be opened stays closed without a report.
    Callbacks run on a MIDI input thread and must not use their source argument (JUCE passes
    its MidiInput, the test devices pass null).

    Opening and closing anything here (enabling or disabling an input, opening a port,
    destroying one) may wait for a delivery in progress on any input, as ALSA's client lock
    makes it do: never call them while holding a lock that a MIDI input callback takes.

    The enabled-input calls mirror AudioDeviceManager: inputs enabled here deliver to every
    registered callback. openInput and openOutput give independently owned ports. */
class MidiDevices
{
public:
    virtual ~MidiDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputDevices() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputDevices() = 0;

    /** Opens and starts (true) or closes (false) an input; an unknown identifier does nothing.
        After a call with false returns, that input delivers nothing more. */
    virtual void setMidiInputEnabled(const juce::String& identifier, bool enabled) = 0;

    /** Whether the input with this identifier is enabled and open, as a link lamp shows it:
        false after an enabling that failed. */
    virtual bool isMidiInputEnabled(const juce::String& identifier) = 0;

    /** The callback receives the messages of every enabled input. Removing it waits for a
        delivery in progress to finish. */
    virtual void addMidiInputCallback(juce::MidiInputCallback* callback) = 0;
    virtual void removeMidiInputCallback(juce::MidiInputCallback* callback) = 0;

    /** Opens an input delivering to callback, not yet started; null if it cannot be opened. */
    virtual std::unique_ptr<MidiInputPort> openInput(const juce::String& identifier,
                                                     juce::MidiInputCallback* callback) = 0;

    /** Opens an output; null if it cannot be opened (an empty or unknown identifier too). */
    virtual std::unique_ptr<MidiOutputPort> openOutput(const juce::String& identifier) = 0;

    /** Receives the device-list change event. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called on the message thread after devices appeared, vanished or changed: read the
            lists again. vanished holds the identifiers of devices listed before that went
            away, also of those listed again since (a device unplugged and plugged in again).
            A port or an enabled input opened on such a device before stays silent, and sends
            on it do nothing, until it is closed and opened again; using and destroying it stay
            safe. */
        virtual void midiDevicesChanged(const juce::StringArray& vanished) = 0;
    };

    /** Message thread. A listener must be removed before it is destroyed. */
    virtual void addListener(Listener* listener) = 0;
    virtual void removeListener(Listener* listener) = 0;

    /** True when devices coming and going are noticed as it happens, without polling; false
        where nothing reports them (no ALSA sequencer, another platform): then call rescan() at
        moments of your own, such as when the main window becomes active. */
    virtual bool noticesChanges() = 0;

    /** Reads the lists again now and, before it returns, tells the listeners if anything
        changed since they were last told. Message thread. */
    virtual void rescan() = 0;

    /** Why no MIDI device can be listed or opened, one sentence for people (for the lists'
        tooltip); empty while the MIDI system works. */
    virtual juce::String getUnavailableReason() = 0;

    /** The program's own virtual ports, an input and an output that other programs see under
        ownPortName and connect to themselves. Where the platform has them (Linux with an ALSA
        sequencer, macOS) they are listed first, as ownPortListName; they are opened, enabled
        and chosen like any device, and never vanish. */
    static inline const juce::String ownPortName{ "KOV" };
    static inline const juce::String ownPortListName{ "KOV (virtual port)" };

    /** The first device whose name equals name exactly (case-sensitive), or an empty info. */
    static juce::MidiDeviceInfo findDeviceByName(const juce::Array<juce::MidiDeviceInfo>& devices,
                                                 const juce::String& name);
};
