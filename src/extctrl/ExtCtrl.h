#pragma once

#include "extctrl/ExtCtrlDevice.h"
#include "launchpad/LaunchpadController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The External Controller window's content: the controller type and the rows of the four
    Launchpad slots. A view of the external controller. Message thread. */
class ExtCtrl : public juce::Component, private juce::ComboBox::Listener
{
public:
    /** Shows the controller; it must outlive this component. */
    explicit ExtCtrl(LaunchpadController& controller);
    ~ExtCtrl() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static constexpr juce::uint32 backgroundColour = 0xFFC1D0FF;
    // The captions are dark: the default light label text is hard to read on the background.
    static constexpr juce::uint32 captionColour = 0xFF000000;
    static constexpr int width = 800;
    // The controller row, then the four slot rows from y 35, the last ending at 131.
    static constexpr int height = 136;

    LaunchpadController& controller;
    std::unique_ptr<juce::ComboBox> controllerBox;
    std::unique_ptr<juce::Label> controllerLabel;
    std::array<std::unique_ptr<ExtCtrlDevice>, LaunchpadController::numSlots> slots;

private:
    /** A controller type chosen in its list. */
    void comboBoxChanged(juce::ComboBox* box) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExtCtrl)
};
