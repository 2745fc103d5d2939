#pragma once

#include "app/PanelMenu.h"
#include "app/QuitShortcut.h"
#include "app/ZoomController.h"
#include "engine/MatrixEngine.h"
#include "extctrl/ExtCtrlWindow.h"
#include "launchpad/LaunchpadController.h"
#include "matrix/KovClass.h"
#include "midi/MidiDevices.h"
#include "monitor/MonitorWindow.h"
#include "osc/OscLink.h"
#include "osc/OscLinkListener.h"
#include "ports/ChosenPort.h"
#include "settings/SettingsKeys.h"
#include "traffic/TracePrinter.h"
#include "traffic/TrafficMonitor.h"
#include "widgets/LinkLamp.h"
#include "widgets/PaintBufferKeeper.h"
#include "widgets/PortChoiceBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The control panel above the matrix, and the hub of the system: it owns the matrix and the
    MIDI devices and the OSC link, runs the start-up scan of the devices, follows the devices
    as they come and go, remembers the user's choices, shows each link's state on a lamp and is
    the single route of every MIDI message the system sends.

    Message thread, except sendMidiMessage and sendButtonEvent, which external controllers also
    call from their MIDI input threads. */
class MainComponent : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      private juce::Timer,
                      private OscLinkListener,
                      private MidiDevices::Listener,
                      private TrafficMonitor::Listener,
                      private MatrixEngine::Output,
                      private ChosenPort::Listener
{
    /** The MIDI device layer: the enabled main input and every port the program opens.
        Declared first, so that it is destroyed after everything that uses it. */
    std::unique_ptr<MidiDevices> midiDevices;
    /** Every link records its traffic here: made before the first link opens, destroyed after
        the last has closed. */
    std::unique_ptr<TrafficMonitor> trafficMonitor;

    /** The main input's callback: records what arrives and queues it for the engine. */
    struct MainInput : juce::MidiInputCallback
    {
        explicit MainInput(MatrixEngine& e)
            : engine(e)
        {
        }
        void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override;
        MatrixEngine& engine;
    };

public:
    explicit MainComponent(std::unique_ptr<MidiDevices> devices);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;

    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    /** The outgoing route: the MIDI output, if one is open, then the OSC link, if connected.
        Any thread; the output and the link are never replaced or closed during a send. */
    void sendMidiMessage(const juce::MidiMessage& message, bool keepAlive) override;

    /** The main window became the active one: where nothing reports devices coming and going,
        the lists are read again now. */
    void mainWindowActivated();

    /** The matrix's state and rules; the screen's matrix and the external controller show it. */
    MatrixEngine engine{ *this };
    MainInput mainInput{ engine };

private:
    /** MIDI IN: the one main input enabled, which delivers to mainInput. */
    struct MidiInOwner : ChosenPort::Owner
    {
        explicit MidiInOwner(MainComponent& m)
            : main(m)
        {
        }
        bool openPort(const juce::MidiDeviceInfo& device) override;
        void closePort(const juce::String& identifier, bool) override;
        void portChosen() override { main.engine.sendLayoutInfo(); }
        MainComponent& main;
        juce::String enabled;
    } midiInOwner{ *this };

    /** MIDI OUT: the send route's output, which gets the layout information when chosen. */
    struct MidiOutOwner : ChosenPort::Owner
    {
        explicit MidiOutOwner(MainComponent& m)
            : main(m)
        {
        }
        bool openPort(const juce::MidiDeviceInfo& device) override;
        void closePort(const juce::String&, bool) override { main.setMidiOutput({}); }
        void portChosen() override { main.engine.sendLayoutInfo(); }
        MainComponent& main;
    } midiOutOwner{ *this };

    ChosenPort midiIn{ *midiDevices, ChosenPort::Direction::input, midiInOwner,
                       SettingsKeys::midiIn };
    ChosenPort midiOut{ *midiDevices, ChosenPort::Direction::output, midiOutOwner,
                        SettingsKeys::midiOut };

public:
    /** The external controller: the Launchpads that mirror the matrix. */
    std::unique_ptr<LaunchpadController> launchpads;

    // The parts the main window reaches.
    std::unique_ptr<ExtCtrlWindow> extCtrlWindow;
    /** The zoom of both windows; its shortcuts work wherever the focus is in this component. */
    std::unique_ptr<ZoomController> zoom;
    std::unique_ptr<KovClass> kovClass;
    /** The Monitor window ("Monitor…" in the panel menu, Ctrl + M), hidden until opened. */
    std::unique_ptr<MonitorWindow> monitorWindow;

    /** KOV --trace: every Monitor line from the start on goes to output as it happens, the
        last ones when this goes. */
    void startTrace(ConsoleWriter& output);

private:
    /** Start-up phases 1 (inputs), 2 (outputs), 3 (layout information); then it stops. */
    void timerCallback() override;

    /** The device lists changed: the ports on devices that went away are closed (they stay
        chosen), the lists filled so far are filled again keeping their choices, and a chosen
        device that is back is opened as a choice opens it, with the layout information. */
    void midiDevicesChanged(const juce::StringArray& vanished) override;
    /** The lamps of MIDI IN and MIDI OUT show their ports. */
    void chosenPortChanged() override;

    /** Connect OSC: stores the three fields (the host trimmed of surrounding white space),
        sends the layout information (to MIDI only: there is no link yet) and begins the
        attempt. */
    void connectOsc();
    /** Disables the OSC controls and begins an attempt with the three fields, which ends in
        oscLinkConnected or oscLinkFailed: one the user pressed for, or the reconnection at start
        of a link that was connected at the last quit ("oscConnected"). */
    void beginOscAttempt(bool pressed);
    /** Disconnect OSC: the link is closed, and not connected at the next start. */
    void disconnectOsc();
    void showOscControls(bool connected);
    void showOscStatus(LinkStatus::State state, const juce::String& port);
    /** Enables or disables a control; a control that loses its focus by it hands the focus to
        the matrix, so that the space bar and the zoom keys keep working. */
    void enableControl(juce::Component& control, bool enabled);

    // OscLinkListener
    void oscMidiReceived(const juce::MidiMessage& message) override;
    void oscDatagramsReceived() override;
    /** Remembers the link as connected and sends it the layout information. */
    void oscLinkConnected() override;
    /** An attempt the user pressed for: the warning box, with the cause as its third line, and
        Disconnected once dismissed; the link is no longer remembered as connected. The
        reconnection at start: no box (the cause is on standard output and in the lamp's
        tooltip), Disconnected at once, and the link still remembered. */
    void oscLinkFailed(const juce::String& cause) override;

    /** The lamp of each link that traffic passed blinks. */
    void trafficArrived(TrafficLinkMask links) override;

    /** Opens the output with this identifier (none for an empty or unknown one) in place of
        the current one; true when one is open. */
    bool setMidiOutput(const juce::String& identifier);
    void fitToMatrix();

    /** No paint of the three windows may close a menu or list that is open. */
    PaintBufferKeeper paintBuffers;

    /** What a right-click on the panel's background opens. */
    std::unique_ptr<PanelMenu> panelMenu;
    std::unique_ptr<TracePrinter> tracePrinter;

    // The controls, in the order in which they are created (their z-order).
    std::unique_ptr<juce::ComboBox> layoutBox;
    std::unique_ptr<PortChoiceBox> midiInBox, midiOutBox;
    std::unique_ptr<juce::Label> layoutLabel, midiInLabel, midiOutLabel;
    std::unique_ptr<juce::Label> remoteHostLabel;
    std::unique_ptr<juce::TextEditor> remoteHostEditor;
    std::unique_ptr<juce::Label> localPortLabel;
    std::unique_ptr<juce::TextEditor> localPortEditor;
    std::unique_ptr<juce::Label> remotePortLabel;
    std::unique_ptr<juce::TextEditor> remotePortEditor;
    std::unique_ptr<juce::TextButton> connectButton, disconnectButton, extCtrlButton;
    // Beside the captions of the MIDI lists and right of the OSC buttons.
    std::unique_ptr<LinkLamp> midiInLamp, midiOutLamp, oscLamp;

    int startupPhase = 1;
    bool oscAttemptPressed = false; // the attempt in progress is the user's, not the start's
    juce::String oscFailure;        // why the reconnection at start failed
    LinkStatus oscStatus;
    /** Ctrl + Q in every window of the program. */
    QuitShortcut quitShortcut{ [] { juce::JUCEApplication::quit(); } };

    /* The program's lock order. MIDI input threads deliver while holding their device layer's
       lock (ALSA's client lock, AudioDeviceManager's callback lock), and from there take
       MatrixEngine::queueLock (queueing input), sendLock and then OscLink's oscLock (external
       controllers' pad events, one after the other, never nested). So nothing may open or
       close a MIDI device, or wait for a MIDI thread, while holding queueLock, sendLock or
       oscLock; all three are leaves: under sendLock only the output port's own send lock is
       taken, under the others nothing. The settings store's creation lock is taken alone, and
       the OSC host lookup's hand-over lock (OscLink::Lookup) with nothing under it but the
       message queue's own lock, when the lookup thread posts its wake-up. The Monitor's ring lock
       (TrafficRing) is taken by every link: on MIDI input threads under the device layer's
       locks, and under sendLock and oscLock; nothing is taken under it. The console writers'
       locks (ConsoleWriter) are leaves too, taken by whatever prints a line. */

    /** Held to swap midiOutput and around each send on it; the ports open and close outside. */
    juce::CriticalSection sendLock;
    std::unique_ptr<MidiOutputPort> midiOutput; // guarded by sendLock

    /** The OSC link; it holds its oscLock around each send and to set or clear its socket. */
    std::unique_ptr<OscLink> oscLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
