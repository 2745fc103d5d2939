#pragma once

#include "core/KovCore.h"
#include "widgets/HoverTooltips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The main window: native title bar, not user-resizable, always the size of its content
    (the main component), closing it quits the application. */
class KovWindow : public juce::DocumentWindow
{
public:
    /** Shows the window with a main component showing core, at the stored zoom reduced to fit,
        centred on the main monitor's work area with its whole frame in it. The core must
        outlive the window. */
    explicit KovWindow(KovCore& core);

    void closeButtonPressed() override;

    /** Shows the window again if it was minimised, raises it above the other windows and makes
        it the active one: what a later start of the program asks for. */
    void bringToFront();

    /** On the desktop, a new size of the content (the layout) is applied through the zoom,
        which may change the scale for it, and the window moved where needed to stay on the
        screen, in one change of the native window. */
    void childBoundsChanged(juce::Component* child) override;

    /** The window itself takes the keyboard focus whenever it is activated with no child
        remembered as focused (the first activation, even after the matrix had grabbed the
        focus); it hands it on to the matrix, so that the space bar works from the start. */
    void focusGained(FocusChangeType cause) override;

    /** Becoming the active window tells the main component (see mainWindowActivated). */
    void activeWindowStatusChanged() override;

private:
    /** Shows the tooltips of both windows' components (the link lamps, the device lists). */
    HoverTooltips tooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KovWindow)
};
