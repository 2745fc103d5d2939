#pragma once

#include "engine/MatrixEngine.h"
#include "extctrl/ExtCtrlDevice.h"
#include "extctrl/ExtCtrlHost.h"
#include "launchpad/LaunchpadMapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

/** The external controller: the controller type and four Launchpad slots, each showing one
    quarter of the matrix. It mirrors the matrix's LEDs onto the slots' outputs and turns the
    messages of their inputs into matrix button events, through LaunchpadMapping in the family
    of each slot's model (its LaunchpadSession); only the controller type "Novation Launchpad"
    lets either through, and choosing it or another starts or ends every slot's session.

    Message thread, except handlePadMessage (the slots' MIDI input threads). */
class ExtCtrl : public juce::Component,
                public juce::ComboBox::Listener,
                private MatrixEngine::Listener
{
public:
    /** Builds the controller list and the slots and restores the controller type, and mirrors
        the engine's LEDs from now on. The owner and the engine must outlive this component. */
    ExtCtrl(ExtCtrlHost& owner, MatrixEngine& engine);

    /** Closes the slots' devices in slot order, each input before its output. */
    ~ExtCtrl() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Stores the controller type chosen. Entering "Novation Launchpad" starts the session of
        every slot with an open output, leaving it ends them, in slot order. */
    void comboBoxChanged(juce::ComboBox* box) override;

    /** Ends every slot's session, in slot order: all LEDs off, then the leave messages, on
        each output that a session drives. The outputs stay open. */
    void releaseLaunchpads();

    /** Turns one message from slot's device into at most one matrix button event, in the
        family of the slot's model; a message that is no whole MIDI message (see MidiWire)
        gives none. MIDI input thread of that device: reads the controller type, the slot's
        rotation and its family through their atomic copies. */
    void handlePadMessage(int slot, const juce::MidiMessage& message);

    /** The host, for the window that holds this component. */
    ExtCtrlHost& getHost() const noexcept { return owner; }

    static constexpr juce::uint32 backgroundColour = 0xFFC1D0FF;
    // The captions are dark: the default light label text is hard to read on the background.
    static constexpr juce::uint32 captionColour = 0xFF000000;
    static constexpr int width = 800;
    // The controller row, then the four slot rows from y 35, the last ending at 131.
    static constexpr int height = 136;
    inline static const juce::String launchpadItem = "Novation Launchpad";

    std::unique_ptr<juce::ComboBox> controllerBox;
    std::unique_ptr<juce::Label> controllerLabel;
    std::array<std::unique_ptr<ExtCtrlDevice>, LaunchpadMapping::numSlots> slots;

private:
    /** Every LED the engine sets, changed or not, goes to the slot that shows the cell, if it
        has an output and its device shows the matrix (see LaunchpadSession::sendLed). The
        Shift button and the hidden cell (17, 16) are shown by none; hidden rows are mirrored
        like the others: the slots always show all 16 rows. */
    void ledSet(int x, int y, LedColour colour, bool changed) override;

    bool isLaunchpadSelected() const noexcept;
    LaunchpadMapping::Rotations getRotations() const noexcept;
    LaunchpadMapping::Families getFamilies() const noexcept;
    void sendLed(const std::optional<LaunchpadMapping::LedTarget>& target);

    ExtCtrlHost& owner;
    MatrixEngine& engine;
    // The selected index of controllerBox, for the MIDI input threads.
    std::atomic<int> controllerIndex{ -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExtCtrl)
};
