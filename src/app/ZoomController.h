#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The zoom of the program's whole user interface and the places of its windows: the user's
    choice, stored under "zoom", and the scale in force, which is the choice reduced wherever the
    main window or the External Controller window, with the frame that the window manager draws
    around it, would not fit the work area of its monitor (X11Desktop; without a window manager
    the monitor, with a frame allowance).

    The scale is the desktop's global scale factor, not a transform inside each window: menus,
    list pop-ups and the OSC warning box follow it with the windows, JUCE itself gives each
    native window its scaled size, and every size in the code (layout, hit testing, the LED
    tiles) stays in logical pixels.

    Message thread. */
class ZoomController : public juce::KeyListener, private juce::ComponentListener
{
public:
    /** mainContent is the main window's content (the window is the ResizableWindow that holds
        it); extCtrlWindow is the External Controller window. Both must outlive this. Reads the
        stored choice and changes nothing yet. */
    ZoomController(juce::Component& mainContent, juce::ResizableWindow& extCtrlWindow);

    ~ZoomController() override;

    /** The window's place is stored under settingsKey (WindowZoom::formatPlace) when it is
        shown and whenever it moves or is resized while shown; placeNewWindow puts it there
        again, and gives it the stored size too where the window is resizable (within its
        limits and the work area). The window must outlive this or be deleted first. */
    void rememberPlace(juce::ResizableWindow& window, const juce::String& settingsKey);

    /** The zoom in force, rounded to a whole percent. */
    int getPercentInForce() const;

    /** Sets the scale for the main window's first showing, to be called before the window goes
        on the desktop so that it is mapped at its final size: the choice, reduced so that both
        windows with the frame allowance fit the main monitor. */
    void applyBeforeFirstShow();

    /** Gives a window that has just gone on the desktop, at its final size and not yet shown,
        its place: the frame that the window manager will draw is asked for first (and the scale
        reduced where that frame does not fit), then the main window is centred on the work area
        of the main monitor; a window with a remembered place goes there (rememberPlace), and
        any other (the External Controller window, the Monitor) beside or below the main window
        (WindowZoom::besideMainWindow); each moved where needed so that its whole frame lies in
        the work area of its monitor. */
    void placeNewWindow(juce::Component& window);

    /** Makes percent the choice, stores it and applies it (refit). */
    void choose(int percent);

    /** Applies the choice to the windows' contents' present sizes, after the choice or the main
        content's size changed: the scale becomes the choice reduced to fit, and each window on
        the desktop takes its content's size and keeps its top-left corner on the screen, moved
        only as far as it must to stay on its monitor; one change of each native window. Does
        nothing while the main window is not on the desktop, and when called again from within. */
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
    /** The main window, then the External Controller window; none without a main window. */
    std::vector<juce::ResizableWindow*> windows() const;
    /** Computes the scale for the windows' contents, sets it, and gives each window on the
        desktop its bounds. */
    void apply();
    /** Gives the window its logical size with its client area's top-left corner at
        screenTopLeft, or the first position after it that the scale can reach, in one change of
        its native window; remembers both corners. */
    void placeAt(juce::Component& window, juce::Rectangle<int> logical,
                 juce::Point<int> screenTopLeft, float scale);
    /** Where the window's client area's top-left corner was meant to be, while it is still
        where placeAt put it (actual, the native window's position in screen pixels), so that
        zooming in and out does not creep the window by a pixel each time. */
    juce::Point<int> intendedTopLeft(const juce::Component& window, juce::Point<int> actual) const;
    /** The matrix's bounds in the main window, in logical pixels (the main content's where
        there is no matrix). */
    juce::Rectangle<int> matrixBounds(const juce::Component& mainWindow) const;
    void zoomIn();
    void zoomOut();

    /** Gives the window its remembered place, if it has one; false when it has none. */
    bool placeRemembered(juce::Component& window, float scale);
    void storePlace(juce::Component& window);
    void componentMovedOrResized(juce::Component& window, bool moved, bool resized) override;
    void componentVisibilityChanged(juce::Component& window) override;
    void componentBeingDeleted(juce::Component& window) override;

    juce::Component& mainContent;
    juce::ResizableWindow& extCtrlWindow;
    int choice;
    bool applying = false;

    struct Aim
    {
        const juce::Component* window;
        juce::Point<int> aimed, landed; // in screen pixels
    };
    std::vector<Aim> aims;

    struct Remembered
    {
        juce::ResizableWindow* window;
        juce::String settingsKey;
    };
    std::vector<Remembered> remembered;
    const Remembered* findRemembered(const juce::Component& window) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZoomController)
};
