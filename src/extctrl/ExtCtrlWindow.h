#pragma once

#include "extctrl/ExtCtrl.h"
#include "extctrl/ExtCtrlHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "External Controller" window: native title bar, not resizable, the size of its content.
    It starts hidden and off the desktop; its close button only hides it, and the slots keep
    working while it is hidden. Message thread. */
class ExtCtrlWindow : public juce::DocumentWindow
{
public:
    /** Builds the content on the owner's devices and the engine; both must outlive the
        window. */
    ExtCtrlWindow(ExtCtrlHost& owner, MatrixEngine& engine);

    /** Deletes the content, which closes the slots' devices. */
    ~ExtCtrlWindow() override;

    void closeButtonPressed() override;

    /** Showing it the first time puts it on the desktop at its final size, where the host
        places it. */
    void setVisible(bool shouldBeVisible) override;

    ExtCtrl& content;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExtCtrlWindow)
};
