#pragma once

#include "app/PanelMenu.h"
#include "app/ZoomController.h"
#include "extctrl/ExtCtrlHost.h"
#include "extctrl/ExtCtrlWindow.h"
#include "matrix/KovClass.h"
#include "midi/MidiDevices.h"
#include "osc/OscListener.h"
#include "osc/UdpLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/** The control panel above the matrix, and the hub of the system: it owns the matrix and the
    MIDI devices and the OSC link, runs the start-up scan of the devices, remembers the user's
    choices and is the single route of every MIDI message the system sends.

    Message thread, except sendMidiMessage and sendButtonEvent, which external controllers also
    call from their MIDI input threads. */
class MainComponent : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      public OscListener,
                      public juce::Timer,
                      public MatrixHost,
                      public ExtCtrlHost
{
public:
    explicit MainComponent(std::unique_ptr<MidiDevices> devices);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;

    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    /** Start-up phases 1 (inputs), 2 (outputs), 3 (layout information); then the OSC link's
        connection attempt in the tick after Connect OSC (and, where the message loop cannot
        watch the socket, its receive step every 1 ms while connected). */
    void timerCallback() override;

    /** A MIDI message received over OSC: the first argument, 'm' or 'b', is handed to the
        matrix at once, after the reply port has become methodValue & 0xF. Message thread. */
    void oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue) override;

    /** Rebuilds the MIDI input list and opens the remembered input (no change notification). */
    void updateMidiInputList();

    /** Rebuilds the MIDI output list and opens the remembered output (no change notification). */
    void updateMidiOutputList();

    /** Leaves open only the first input whose name equals name; none if none matches. */
    void selectMidiInput(const juce::String& name);

    /** The outgoing route: the MIDI output, if one is open, then the OSC link, if connected,
        as one datagram to "/midi" + (oscReplyPort + 1). Any thread; the output and the link
        are never replaced or closed during a send. */
    void sendMidiMessage(const juce::MidiMessage& message) override;

    /** The external controller, until the teardown deletes its window. */
    LedMirror& getLedMirror() override { return extCtrlWindow->content; }
    void addMidiInputCallback(juce::MidiInputCallback* callback) override;
    void removeMidiInputCallback(juce::MidiInputCallback* callback) override;

    // ExtCtrlHost: forwarded to the matrix, which does not exist yet while the external
    // controller is being built.
    MidiDevices& getMidiDevices() override { return *deviceManager; }
    void sendLayoutInfo() override;
    void sendButtonEvent(int channel, int key, int velocity) override;
    void placeNewWindow(juce::Component& window) override { zoom->placeNewWindow(window); }

    // The members the other components reach through their owner pointer, and the controls
    // in the order in which they are created (their z-order).
    std::unique_ptr<MidiDevices> deviceManager;
    std::unique_ptr<ExtCtrlWindow> extCtrlWindow;
    /** The zoom of both windows; its shortcuts work wherever the focus is in this component. */
    std::unique_ptr<ZoomController> zoom;
    /** What a right-click on the panel's background opens. */
    std::unique_ptr<PanelMenu> panelMenu;
    std::unique_ptr<KovClass> kovClass;

    std::unique_ptr<juce::ComboBox> layoutBox, midiInBox, midiOutBox;
    std::unique_ptr<juce::Label> layoutLabel, midiInLabel, midiOutLabel;
    std::unique_ptr<juce::Label> remoteHostLabel;
    std::unique_ptr<juce::TextEditor> remoteHostEditor;
    std::unique_ptr<juce::Label> localPortLabel;
    std::unique_ptr<juce::TextEditor> localPortEditor;
    std::unique_ptr<juce::Label> remotePortLabel;
    std::unique_ptr<juce::TextEditor> remotePortEditor;
    std::unique_ptr<juce::TextButton> connectButton, disconnectButton, extCtrlButton;

    int startupPhase = 1;

    /** The OSC port of the last MIDI message received over OSC (0-15), which selects the
        address of outgoing messages. Written on the message thread, read by every sender. */
    std::atomic<int> oscReplyPort{ 0 };

private:
    /** Connect OSC: stores the three fields, disables the OSC controls, sends the layout
        information (to MIDI only: there is no link yet) and attempts the connection in the
        next tick, or as soon as the start-up sequence has ended. */
    void connectOsc();
    /** The connection attempt; on failure the warning box, and Disconnected once dismissed. */
    void openOscLink();
    /** Disconnect OSC, and the teardown: the link is closed and discarded. */
    void closeOscLink();
    void showOscControls(bool connected);
    /** Receives and dispatches at most 25 datagrams, then returns to the message loop; the
        socket stays readable, so the rest follow at the next wake-up. Message thread. */
    void receiveOscDatagrams();

    /** Opens the output with this identifier (none for an empty or unknown one) in place of
        the current one; the same identifier again changes nothing. */
    void setMidiOutput(const juce::String& identifier);
    void fitToMatrix();

    /* The program's lock order. MIDI input threads deliver while holding their device layer's
       lock (ALSA's client lock, AudioDeviceManager's callback lock), and from there take
       KovClass::queueLock (queueing input), sendLock and then oscLock (external controllers'
       pad events, one after the other, never nested). So nothing may open or close a MIDI
       device, or wait for a MIDI thread, while holding queueLock, sendLock or oscLock; all
       three are leaves: under sendLock only the output port's own send lock is taken, under
       the others nothing. The settings store's creation lock is taken alone. */

    /** Held to swap midiOutput and around each send on it; the ports open and close outside. */
    juce::CriticalSection sendLock;
    std::unique_ptr<MidiOutputPort> midiOutput; // guarded by sendLock
    juce::String midiOutputIdentifier;          // message thread only

    /** Held to set and clear oscLink and around each send on it; the socket opens and closes
        outside. Only the message thread changes oscLink, so it reads it without the lock. */
    juce::CriticalSection oscLock;
    std::unique_ptr<UdpLink> oscLink; // null while disconnected
    bool oscConnectPending = false;   // Connect OSC pressed, attempt not yet made

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
