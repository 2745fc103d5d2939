#pragma once

#include "launchpad/LaunchpadSlot.h"
#include "widgets/LinkLamp.h"
#include "widgets/PortChoiceBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** One row of the External Controller window: a Launchpad slot's MIDI input, MIDI output and
    rotation lists, and its lamp, which shows whether its chosen devices are connected and
    names the model driven. A view of the slot. Message thread. */
class ExtCtrlDevice : public juce::Component,
                      private juce::ComboBox::Listener,
                      private LaunchpadSlot::Listener
{
public:
    /** Shows the slot and follows it; the slot must outlive the row. */
    explicit ExtCtrlDevice(LaunchpadSlot& slot);
    ~ExtCtrlDevice() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    LaunchpadSlot& slot;
    std::unique_ptr<PortChoiceBox> midiInBox, midiOutBox;
    std::unique_ptr<juce::ComboBox> rotationBox;
    std::unique_ptr<juce::Label> midiInLabel, midiOutLabel, rotationLabel;
    /** Between the output list and the rotation. */
    std::unique_ptr<LinkLamp> lamp;

    static constexpr int width = 800;
    static constexpr int height = 24;

private:
    /** A rotation chosen in its list. */
    void comboBoxChanged(juce::ComboBox* box) override;
    void slotChanged() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExtCtrlDevice)
};
