#pragma once

#include "engine/MatrixEngine.h"
#include "launchpad/LaunchpadSession.h"
#include "midi/MidiDevices.h"
#include "ports/ChosenPort.h"
#include "traffic/TrafficRecorder.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

/** One Launchpad slot of the external controller, without a window: its MIDI input and MIDI
    output, each a port chosen by name ("extCtrlMidiIn" and "extCtrlMidiOut" with the slot's
    number), its rotation ("rotation" and the number), and the session with the Launchpad on
    its ports while the controller type is "Novation Launchpad". The slot's pads are the
    matrix's buttons: each message from its input becomes at most one button event, straight
    into the engine.

    Message thread, except handleIncomingMidiMessage (the input's MIDI thread) and getRotation
    (any thread). */
class LaunchpadSlot : public juce::MidiInputCallback, private LaunchpadSession::Slot
{
public:
    static inline const juce::StringArray rotationItems = { "0 Degree", "90 Degree", "180 Degree",
                                                            "270 Degree" };

    /** Hears the slot's status, the model it drives and its rotation change. */
    class Listener
    {
    public:
        virtual void slotChanged() = 0;

    protected:
        ~Listener() = default;
    };

    /** slotIndex 0-3 is the quadrant shown. Restores the rotation ("0 Degree" where the stored
        text is none of the rotations) and stores it as it is in force. The traffic of its
        ports is recorded in traffic. The devices, the engine and the recorder must outlive the
        slot. */
    LaunchpadSlot(int slotIndex, MidiDevices& devices, MatrixEngine& engine,
                  TrafficRecorder& traffic);

    /** Closes the input, waiting for a delivery in progress, then the output. */
    ~LaunchpadSlot() override;

    ChosenPort& getInput() noexcept { return input; }
    ChosenPort& getOutput() noexcept { return output; }

    /** The devices changed: what went away is closed first (nothing more is sent to a
        vanished output: the session stops without its goodbye), then both lists are read
        again and a chosen device that is back opens (an output begins the open sequence). */
    void devicesChanged(const juce::StringArray& vanished);

    /** A rotation index 0-3 chosen: in effect at once, stored, and the matrix announces its
        layout. */
    void setRotation(int index);
    /** The index of the rotation, 0-3. Any thread. */
    int getRotation() const noexcept override { return rotation.load(); }

    /** The controller type is "Novation Launchpad" (true) or not: starts the session on the
        open output, or ends it (see LaunchpadSession::closing). A repeated value does
        nothing. */
    void setLaunchpadSelected(bool selected);

    /** Ends the session: all LEDs off, then the leave messages; the ports stay open. */
    void releaseLaunchpad() { launchpad.closing(); }

    /** Closes the input, waiting for a delivery in progress, then the output. */
    void closeDevices();

    /** One LED of the slot's quadrant, in its family's numbering (see LaunchpadSession). */
    void sendLed(const LaunchpadMapping::LaunchpadMessage& message) { launchpad.sendLed(message); }
    LaunchpadMapping::LaunchpadFamily getFamily() const noexcept { return launchpad.getFamily(); }

    /** The model driven ("Launchpad X"); empty while it drives none. */
    juce::String getModelName() const { return launchpad.getModelName(); }

    /** Connected while every chosen device of the slot is open, missing while one is not, off
        while none is chosen; the port names both, "MIDI IN1 Pads (missing), MIDI OUT1 Pads". */
    const LinkStatus& getStatus() const noexcept { return status; }

    /** The traffic of the slot's ports. */
    TrafficLink getTrafficLink() const noexcept
    {
        return TrafficLink((int) TrafficLink::slot1 + slotIndex);
    }

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    /** MIDI input thread of the slot's device: records the message, shows it to the session
        (which takes a Device Inquiry reply) and, while the controller type is "Novation
        Launchpad", hands the engine the button event it makes (see LaunchpadSession::padEvent).
        A message that is no whole MIDI message (see MidiWire) makes none. */
    void handleIncomingMidiMessage(juce::MidiInput* source,
                                   const juce::MidiMessage& message) override;

    const int slotIndex;

private:
    /** Sends the message on the slot's output at once; nothing without one. */
    void sendToOutput(const juce::MidiMessage& message) override;
    LedColour getCellColour(int x, int y) override { return engine.getLed(x, y); }
    void startLaunchpad();
    void showStatus();

    /** The slot's input, started as it opens; a new one makes the session ask the model. */
    struct InputOwner : ChosenPort::Owner
    {
        explicit InputOwner(LaunchpadSlot& s)
            : slot(s)
        {
        }
        bool openPort(const juce::MidiDeviceInfo& device) override;
        void closePort(const juce::String&, bool) override;
        void portChosen() override { slot.engine.sendLayoutInfo(); }
        LaunchpadSlot& slot;
    } inputOwner{ *this };

    /** The slot's output: the session begins on it as it opens, and gives it back (a
        farewell) or stops as it closes. */
    struct OutputOwner : ChosenPort::Owner
    {
        explicit OutputOwner(LaunchpadSlot& s)
            : slot(s)
        {
        }
        bool openPort(const juce::MidiDeviceInfo& device) override;
        void closePort(const juce::String&, bool farewell) override;
        void portChosen() override { slot.engine.sendLayoutInfo(); }
        LaunchpadSlot& slot;
    } outputOwner{ *this };

    /** The lamp's status follows both ports. */
    struct PortWatch : ChosenPort::Listener
    {
        explicit PortWatch(LaunchpadSlot& s)
            : slot(s)
        {
        }
        void chosenPortChanged() override { slot.showStatus(); }
        LaunchpadSlot& slot;
    } portWatch{ *this };

    MidiDevices& midiDevices;
    MatrixEngine& engine;
    TrafficRecorder& traffic;
    ChosenPort input, output;
    std::unique_ptr<MidiInputPort> midiInput;   // message thread only
    std::unique_ptr<MidiOutputPort> midiOutput; // message thread only
    juce::String inputName, outputName;         // of the open ports; message thread only
    std::atomic<int> rotation{ 0 };
    // Set on the message thread, read on the input's thread too.
    std::atomic<bool> launchpadSelected{ false };
    LinkStatus status;
    juce::ListenerList<Listener> listeners;
    // The input's thread reaches it until the input is closed, which the destructor does first.
    LaunchpadSession launchpad{ slotIndex, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LaunchpadSlot)
};
