#pragma once

#include "extctrl/ExtCtrl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "External Controller" window: native title bar, not resizable, the size of its content.
    It starts hidden and off the desktop; its close button only hides it, and the slots keep
    working while it is hidden. Message thread. */
class ExtCtrlWindow : public juce::DocumentWindow
{
public:
    /** Shows the controller, which must outlive the window. place is called once, when the
        window has gone on the desktop at its size and is not yet shown
        (WindowPlacement::placeNewWindow). */
    ExtCtrlWindow(LaunchpadController& controller, std::function<void(juce::Component&)> place);
    ~ExtCtrlWindow() override;

    void closeButtonPressed() override;

    /** Showing it the first time puts it on the desktop at its final size, where it is
        placed. */
    void setVisible(bool shouldBeVisible) override;

    ExtCtrl& content;

private:
    const std::function<void(juce::Component&)> place;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExtCtrlWindow)
};
