#pragma once

#include "engine/MatrixEngine.h"
#include "launchpad/LaunchpadMapping.h"
#include "launchpad/LaunchpadSlot.h"

#include <array>
#include <atomic>
#include <memory>

/** The external controller without a window: the controller type ("controller": "<< none >>"
    or "Novation Launchpad") and the four Launchpad slots, each showing one quarter of the
    matrix. It mirrors every LED the engine sets onto the slot that shows it, in the family of
    that slot's model, and only the type "Novation Launchpad" lets LEDs and pads through;
    choosing it or another starts or ends every slot's session.

    Message thread; the slots' inputs run on their own threads (see LaunchpadSlot). */
class LaunchpadController : private MatrixEngine::Listener, private MidiDevices::Listener
{
public:
    static inline const juce::StringArray controllerItems = { "<< none >>", "Novation Launchpad" };

    /** Restores the controller type ("<< none >>" where the stored text is no type) and
        stores it as it is in force; builds the slots, which record their traffic in traffic,
        and follows the engine's LEDs and the devices coming and going. The devices, the engine
        and the recorder must outlive this. */
    LaunchpadController(MidiDevices& devices, MatrixEngine& engine, TrafficRecorder& traffic);

    /** Closes the slots' devices in slot order, each input before its output. */
    ~LaunchpadController() override;

    /** The index in controllerItems of the type in force. */
    int getControllerIndex() const noexcept { return controllerIndex.load(); }
    /** A type chosen: stored; entering "Novation Launchpad" starts the session of every slot
        with an open output, leaving it ends them, in slot order. */
    void setControllerIndex(int index);

    /** The start-up scan, in slot order: the slots' inputs, then (a later step) their outputs,
        each output beginning its Launchpad's open sequence as it opens. */
    void listInputs();
    void listOutputs();

    /** Ends every slot's session, in slot order: all LEDs off, then the leave messages, on
        each output that a session drives. The outputs stay open. */
    void releaseLaunchpads();

    /** Closes the slots' devices in slot order, each input before its output. */
    void closeDevices();

    static constexpr int numSlots = LaunchpadMapping::numSlots;
    LaunchpadSlot& getSlot(int index) { return *slots[(size_t) index]; }

private:
    bool isLaunchpadSelected() const noexcept;
    /** Every LED the engine sets, changed or not, goes to the slot that shows the cell (see
        LaunchpadSession::sendLed). The Shift button and the hidden cell (17, 16) are shown by
        none; hidden rows are mirrored like the others: the slots always show all 16 rows. */
    void ledSet(int x, int y, LedColour colour, bool changed) override;
    void midiDevicesChanged(const juce::StringArray& vanished) override;
    LaunchpadMapping::Rotations getRotations() const noexcept;
    LaunchpadMapping::Families getFamilies() const noexcept;

    MidiDevices& midiDevices;
    MatrixEngine& engine;
    // Read on the slots' input threads through their own copies; written here.
    std::atomic<int> controllerIndex{ 0 };
    std::array<std::unique_ptr<LaunchpadSlot>, numSlots> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LaunchpadController)
};
