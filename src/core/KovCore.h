#pragma once

#include "console/ConsoleWriter.h"
#include "engine/MatrixEngine.h"
#include "launchpad/LaunchpadController.h"
#include "midi/MidiDevices.h"
#include "osc/OscLink.h"
#include "osc/OscLinkListener.h"
#include "ports/ChosenPort.h"
#include "settings/SettingsKeys.h"
#include "traffic/TracePrinter.h"
#include "traffic/TrafficMonitor.h"

#include <juce_events/juce_events.h>

#include <memory>

/** The whole system without any window: the MIDI devices, the traffic log, the matrix engine,
    the send route of every message it sends (MIDI OUT, then OSC), MIDI IN and MIDI OUT as
    chosen ports, the OSC link and the external controller, and the settings they keep. The
    windowed program and kov --headless both run exactly this; the windows are views of it.

    The first three ticks of its timer are the start-up: MIDI inputs (MIDI IN, then the slots),
    MIDI outputs (MIDI OUT, then the slots, each output beginning its Launchpad's open
    sequence), the layout information; then the OSC link connects again where it is to at
    start. Devices coming and going are followed from then on.

    Message thread, except the send route, which external controllers' MIDI input threads
    reach too (see MatrixEngine). */
class KovCore : private MatrixEngine::Output,
                private OscLinkListener,
                private MidiDevices::Listener,
                private juce::Timer
{
public:
    /** When the OSC link connects at start: as it was at the last quit ("oscConnected", the
        windowed program), or whenever a remote host is stored (kov --headless). */
    enum class OscAtStart
    {
        whenConnectedAtQuit,
        whenHostStored
    };

    /** The OSC link's fields, as the control panel shows them: the remote host, the remote
        port and the local port, each as text. */
    struct OscFields
    {
        juce::String host, remotePort, localPort;
    };

    enum class OscState
    {
        disconnected,
        connecting,
        connected
    };

    /** Hears what the windows show of the core; on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The OSC link's state or status changed. */
        virtual void oscChanged() {}
        /** An attempt made with connectOsc failed: cause says why (see OscLinkListener). */
        virtual void oscAttemptFailed(const juce::String& cause);
    };

    /** Restores the layout, the OSC fields and the external controller, and begins the start-up
        at the next tick. The settings store is the program's (AppSettings). */
    KovCore(std::unique_ptr<MidiDevices> devices, OscAtStart oscAtStart);

    /** In this order: every held button released; the Launchpads' LEDs off and their own modes
        back, then the slots' devices closed; the OSC link closed; MIDI IN and MIDI OUT closed;
        then the trace prints what is left. */
    ~KovCore() override;

    MidiDevices& getMidiDevices() noexcept { return *midiDevices; }
    TrafficMonitor& getTraffic() noexcept { return *traffic; }
    MatrixEngine& getEngine() noexcept { return engine; }
    ChosenPort& getMidiIn() noexcept { return midiIn; }
    ChosenPort& getMidiOut() noexcept { return midiOut; }
    LaunchpadController& getLaunchpads() noexcept { return *launchpads; }

    /** The layout chosen: the engine switches to it, announces it and it is stored. */
    void setLayout(MatrixLayout layout);

    /** Whether the start-up has ended (after its third tick). */
    bool hasStartedUp() const noexcept { return startupPhase == 0; }

    const OscFields& getOscFields() const noexcept { return oscFields; }
    OscState getOscState() const noexcept { return oscState; }
    /** Connecting (to "host:port, local port N"), connected, missing (the connection at start
        failed; its cause is getOscFailure()) or off. */
    const LinkStatus& getOscStatus() const noexcept { return oscStatus; }
    const juce::String& getOscFailure() const noexcept { return oscFailure; }

    /** Connect OSC: stores the fields (the host trimmed of surrounding white space), sends the
        layout information (to MIDI only: there is no link yet) and begins the attempt, which
        ends in the link connected or oscAttemptFailed. */
    void connectOsc(const OscFields& fields);
    /** Disconnect OSC: the link is closed, and not connected at the next start. */
    void disconnectOsc();

    /** Where nothing reports devices coming and going, the lists are read again now: for a
        moment such as the main window becoming the active one. */
    void rescanIfUnnoticed();

    /** kov --trace: every Monitor line from the start on goes to output as it happens, the
        last ones at the end. */
    void startTrace(ConsoleWriter& output);

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

private:
    void timerCallback() override;
    /** The send route: the MIDI output, if one is open, then the OSC link, if connected. Any
        thread; the output and the link are never replaced or closed during a send. */
    void sendMidiMessage(const juce::MidiMessage& message, bool keepAlive) override;

    /** The device lists changed: ports on devices that went away close (they stay chosen),
        the lists filled so far are read again, and a chosen device that is back opens as a
        choice opens it; MIDI IN or OUT opened so gets the layout information. */
    void midiDevicesChanged(const juce::StringArray& vanished) override;

    void beginOscAttempt(bool pressed);
    void setOscState(OscState state, LinkStatus::State lamp, const juce::String& port);
    void oscMidiReceived(const juce::MidiMessage& message) override;
    void oscDatagramsReceived() override;
    /** Remembers the link as connected and sends it the layout information. */
    void oscLinkConnected() override;
    /** An attempt the user pressed for: told to the listeners, and the link no longer
        remembered as connected. The connection at start: the link stays remembered, and shows
        as missing. */
    void oscLinkFailed(const juce::String& cause) override;

    /** Opens the output with this identifier (none for an empty one) in place of the current
        one; true when one is open. */
    bool setMidiOutput(const juce::String& identifier);

    /** The main input's callback: records what arrives and queues it for the engine. */
    struct MainInput : juce::MidiInputCallback
    {
        explicit MainInput(KovCore& c)
            : core(c)
        {
        }
        void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override;
        KovCore& core;
    };

    /** MIDI IN: the one main input enabled, which delivers to mainInput. */
    struct MidiInOwner : ChosenPort::Owner
    {
        explicit MidiInOwner(KovCore& c)
            : core(c)
        {
        }
        bool openPort(const juce::MidiDeviceInfo& device) override;
        void closePort(const juce::String& identifier, bool) override;
        void portChosen() override { core.engine.sendLayoutInfo(); }
        KovCore& core;
        juce::String enabled;
    };

    /** MIDI OUT: the send route's output, which gets the layout information when chosen. */
    struct MidiOutOwner : ChosenPort::Owner
    {
        explicit MidiOutOwner(KovCore& c)
            : core(c)
        {
        }
        bool openPort(const juce::MidiDeviceInfo& device) override;
        void closePort(const juce::String&, bool) override { core.setMidiOutput({}); }
        void portChosen() override { core.engine.sendLayoutInfo(); }
        KovCore& core;
    };

    /** Declared first, so that they go after everything that uses them. */
    std::unique_ptr<MidiDevices> midiDevices;
    std::unique_ptr<TrafficMonitor> traffic;

    const OscAtStart oscAtStart;
    MatrixEngine engine{ *this };
    MainInput mainInput{ *this };
    MidiInOwner midiInOwner{ *this };
    MidiOutOwner midiOutOwner{ *this };
    ChosenPort midiIn{ *midiDevices, ChosenPort::Direction::input, midiInOwner,
                       SettingsKeys::midiIn };
    ChosenPort midiOut{ *midiDevices, ChosenPort::Direction::output, midiOutOwner,
                        SettingsKeys::midiOut };
    std::unique_ptr<LaunchpadController> launchpads;
    std::unique_ptr<TracePrinter> tracePrinter;

    int startupPhase = 1;

    OscFields oscFields;
    OscState oscState = OscState::disconnected;
    LinkStatus oscStatus;
    bool oscAttemptPressed = false; // the attempt in progress is the user's, not the start's
    juce::String oscFailure;        // why the connection at start failed

    juce::ListenerList<Listener> listeners;

    /* The program's lock order. MIDI input threads deliver while holding their device layer's
       lock (ALSA's client lock, AudioDeviceManager's callback lock), and from there take
       MatrixEngine's queue lock (the main input queueing), or sendLock and then OscLink's
       oscLock (external controllers' pad events, in the send route: each held only for its
       own step, never one inside the other). So nothing may open or close a MIDI device, or
       wait for a MIDI thread, while holding any of the three; each is a leaf but for what its
       step calls: under sendLock the output port's own send lock and the traffic ring's lock,
       under oscLock the traffic ring's lock, under the queue lock nothing. The traffic ring's
       spin lock (TrafficRing) is taken by every link, also on MIDI input threads under the
       device layer's locks; nothing is taken under it. The settings store's creation lock is
       taken alone; the OSC host lookup's hand-over lock (OscLink) with nothing under it but
       the message queue's own lock, when the lookup thread posts its wake-up; the console
       writers' locks (ConsoleWriter) are leaves, taken by whatever prints a line. */

    /** Held to swap midiOutput and around each send on it; the ports open and close outside. */
    juce::CriticalSection sendLock;
    std::unique_ptr<MidiOutputPort> midiOutput; // guarded by sendLock

    /** The OSC link; it holds its oscLock around each send and to set or clear its socket. */
    OscLink oscLink{ *this, *traffic };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KovCore)
};
