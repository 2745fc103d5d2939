#pragma once

#include "app/WindowPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The zoom of the program's whole user interface: the user's choice, stored under "zoom", and
    the scale in force, which is the choice reduced wherever the main window or the External
    Controller window, with the frame that the window manager draws around it, would not fit
    the work area of its monitor (X11Desktop; without a window manager the monitor, with a frame
    allowance). Where the windows go at that scale is WindowPlacement's.

    The scale is the desktop's global scale factor, not a transform inside each window: menus,
    list pop-ups and the OSC warning box follow it with the windows, JUCE itself gives each
    native window its scaled size, and every size in the code (layout, hit testing, the LED
    tiles) stays in logical pixels.

    Message thread. */
class ZoomController : public juce::KeyListener
{
public:
    /** The windows are placement's; it must outlive this. Reads the stored choice and changes
        nothing yet. */
    explicit ZoomController(WindowPlacement& placement);

    /** The zoom in force, rounded to a whole percent. */
    int getPercentInForce() const;

    /** Sets the scale for the main window's first showing, to be called before the window goes
        on the desktop so that it is mapped at its final size: the choice, reduced so that both
        windows with the frame allowance fit the main monitor. */
    void applyBeforeFirstShow();

    /** Makes percent the choice, stores it and applies it (refit). */
    void choose(int percent);

    /** Applies the choice to the windows' contents' present sizes, after the choice, the main
        content's size or a window's frame changed: the scale becomes the choice reduced to fit,
        and each window on the desktop takes its content's size and keeps its place
        (WindowPlacement::keepOnScreen). Does nothing while the main window is not on the
        desktop, and when called again from within. */
    void refit();

    /** "Zoom In", "Zoom Out" and every step under the header "Zoom", the choice ticked, and a
        note of the zoom in force when it is reduced to fit; their ids are below firstFreeItemId. */
    juce::PopupMenu makeMenu() const;

    /** Carries out the menu item with this id; any other id (0: the menu dismissed) does
        nothing. */
    void menuItemChosen(int itemId);

    /** The first item id that makeMenu() leaves to other items of the same menu. */
    static constexpr int firstFreeItemId = 1000;

    /** The zoom shortcuts (WindowZoom::commandForKey); every other key is left alone. */
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

private:
    /** Computes the scale for the windows' contents, sets it, and has each window on the
        desktop keep its place. */
    void apply();
    void zoomIn();
    void zoomOut();

    WindowPlacement& placement;
    int choice;
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZoomController)
};
