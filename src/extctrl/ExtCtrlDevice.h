#pragma once

#include "extctrl/ExtCtrlHost.h"
#include "launchpad/LaunchpadSession.h"
#include "midi/MidiDevices.h"
#include "ports/ChosenPort.h"
#include "traffic/TrafficRecord.h"
#include "widgets/LinkLamp.h"
#include "widgets/PortChoiceBox.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

/** One Launchpad slot of the external controller: its MIDI input, MIDI output and rotation,
    chosen in three lists and remembered under the slot's keys, the ports it opened, and the
    session with the Launchpad on them while the controller type is "Novation Launchpad", and
    the slot's lamp, which shows whether its chosen devices are connected.

    Message thread, except handleIncomingMidiMessage (the input's MIDI thread) and
    getRotation (any thread). */
class ExtCtrlDevice : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::MidiInputCallback,
                      private LaunchpadSession::Slot,
                      private MidiDevices::Listener,
                      private ChosenPort::Listener
{
public:
    /** Receives every message of the slot's input. Runs on that input's MIDI thread. */
    using PadCallback = std::function<void(const juce::MidiMessage& message)>;

    /** Builds the lists (the device lists wait for their refresh) and restores the rotation;
        slotIndex 0-3 is the quadrant shown. The slot opens its ports on the host's devices
        and has the host announce the layout; the host must outlive the slot, and so must
        whatever onPadMessage reaches. */
    ExtCtrlDevice(ExtCtrlHost& host, int slotIndex, PadCallback onPadMessage);

    /** Closes the input, waiting for a delivery in progress, then the output. */
    ~ExtCtrlDevice() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** A rotation choice takes effect at once; it is stored, and the matrix announces its
        layout, as after a device choice. */
    void comboBoxChanged(juce::ComboBox* box) override;

    /** MIDI input thread of the slot's device: shows the message to the session (which takes a
        Device Inquiry reply), then hands it to the pad callback. */
    void handleIncomingMidiMessage(juce::MidiInput* source,
                                   const juce::MidiMessage& message) override;

    /** The start-up scan: the device lists are filled, and the remembered devices opened. */
    void refreshMidiInputs() { input.list(); }
    void refreshMidiOutputs() { output.list(); }

    /** The slot's two ports. A device is opened as the first of its name (an input is
        started). While the Launchpad is selected the session is told: the old output is given
        back before it closes, a new one begins its open sequence, a new input asks the model. */
    ChosenPort& getInput() noexcept { return input; }
    ChosenPort& getOutput() noexcept { return output; }

    /** The controller type is "Novation Launchpad" (true) or not: starts the session on the
        open output, or ends it (see LaunchpadSession::closing). A repeated value does
        nothing. */
    void setLaunchpadSelected(bool selected);

    /** Closes the input, waiting for a delivery in progress, then the output. */
    void closeDevices();

    /** Sends the message on the slot's output at once; nothing without one. Message thread. */
    void sendToOutput(const juce::MidiMessage& message) override;

    /** The index of the selected rotation, 0-3, or -1 when none. Any thread: a copy kept in
        step with the rotation list. */
    int getRotation() const noexcept override { return rotation.load(); }

    /** The protocol spoken on the slot's ports: LEDs go out and pads are read through it. */
    LaunchpadSession& getLaunchpad() noexcept { return launchpad; }

    /** The Launchpad model the slot drives ("Launchpad X"); empty while it drives none. */
    juce::String getModelName() const { return launchpad.getModelName(); }

    const int slotIndex;
    TrafficLink trafficLink() const noexcept
    {
        return TrafficLink((int) TrafficLink::slot1 + slotIndex);
    }
    std::unique_ptr<PortChoiceBox> midiInBox, midiOutBox;
    std::unique_ptr<juce::ComboBox> rotationBox;
    std::unique_ptr<juce::Label> midiInLabel, midiOutLabel, rotationLabel;
    /** Between the output list and the rotation: connected while every chosen device of the
        slot is open, missing while one is not, off while none is chosen; its tooltip also
        names the model driven. */
    std::unique_ptr<LinkLamp> lamp;

    static inline const juce::StringArray rotationItems = { "0 Degree", "90 Degree", "180 Degree",
                                                            "270 Degree" };
    static constexpr int width = 800;
    static constexpr int height = 24;

private:
    /** After the device lists changed: drops the ports on devices that went away (nothing
        more is sent to a vanished output), refills the lists filled before, each keeping its
        choice by name without change notification or settings write, and opens a chosen
        device that is listed and not open, as a choice would (an output then begins the
        Launchpad's open sequence). */
    void midiDevicesChanged(const juce::StringArray& vanished) override;

    /** The lamp shows the slot's two ports. */
    void chosenPortChanged() override;
    LedColour getCellColour(int x, int y) override { return host.getMatrixLed(x, y); }
    void startLaunchpad();

    /** The slot's input, started as it opens; a new one makes the session ask the model. */
    struct InputOwner : ChosenPort::Owner
    {
        explicit InputOwner(ExtCtrlDevice& d)
            : slot(d)
        {
        }
        bool openPort(const juce::MidiDeviceInfo& device) override;
        void closePort(const juce::String&, bool) override;
        void portChosen() override { slot.host.sendLayoutInfo(); }
        ExtCtrlDevice& slot;
    } inputOwner{ *this };

    /** The slot's output: the session begins on it as it opens and gives it back (farewell) or
        stops as it closes. */
    struct OutputOwner : ChosenPort::Owner
    {
        explicit OutputOwner(ExtCtrlDevice& d)
            : slot(d)
        {
        }
        bool openPort(const juce::MidiDeviceInfo& device) override;
        void closePort(const juce::String&, bool farewell) override;
        void portChosen() override { slot.host.sendLayoutInfo(); }
        ExtCtrlDevice& slot;
    } outputOwner{ *this };

    ExtCtrlHost& host;
    const PadCallback onPadMessage;
    ChosenPort input, output;
    std::unique_ptr<MidiInputPort> midiInput;   // message thread only
    std::unique_ptr<MidiOutputPort> midiOutput; // message thread only
    juce::String inputName, outputName;         // of the open ports; message thread only
    std::atomic<int> rotation{ -1 };
    LinkStatus status;              // what the lamp shows
    bool launchpadSelected = false; // message thread only
    // The input's thread reaches it until the input is closed, which the destructor does first.
    LaunchpadSession launchpad{ slotIndex, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExtCtrlDevice)
};
