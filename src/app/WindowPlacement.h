#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Where the program's windows go on the screen, at the zoom in force: the main window centred
    on the work area of the main monitor; the External Controller window and the Monitor where
    they were last shown (remembered under a settings key) or, the first time, beside or below
    the main window; every window kept with its whole frame, as the window manager draws it
    (X11Desktop), in the work area of its monitor. Message thread. */
class WindowPlacement : private juce::ComponentListener
{
public:
    /** mainContent is the main window's content (the window is the ResizableWindow that holds
        it); extCtrlWindow is the External Controller window. Both must outlive this.
        beforePlacing runs when a new window's frame is known and before it is placed: the zoom
        chooses its scale again for it. */
    WindowPlacement(juce::Component& mainContent, juce::ResizableWindow& extCtrlWindow,
                    std::function<void()> beforePlacing);
    ~WindowPlacement() override;

    /** The main window, then the External Controller window; none without a main window. */
    std::vector<juce::ResizableWindow*> windows() const;

    /** The window's place is stored under settingsKey (WindowZoom::formatPlace) when it is
        shown and whenever it moves or is resized while shown; placeNewWindow puts it there
        again, and gives it the stored size too where the window is resizable (within its
        limits and the work area). The window must outlive this or be deleted first. */
    void rememberPlace(juce::ResizableWindow& window, const juce::String& settingsKey);

    /** Gives a window that has just gone on the desktop, at its final size and not yet shown,
        its place: the frame that the window manager will draw is asked for first (and the
        scale chosen again where that frame does not fit), then the main window is centred on
        the work area of the main monitor; a window with a remembered place goes there
        (rememberPlace), and any other (the External Controller window, the Monitor) beside or
        below the main window (WindowZoom::besideMainWindow); each moved where needed so that
        its whole frame lies in the work area of its monitor. */
    void placeNewWindow(juce::Component& window);

    /** A window's size to take and where it must stay, as they were before a change of scale. */
    struct Place
    {
        juce::ResizableWindow* window;
        juce::Rectangle<int> bounds, area; // logical size; the work area in screen pixels
        juce::BorderSize<int> frame;
    };

    /** After the scale changed: each window of places on the desktop takes its size and keeps
        its top-left corner on the screen, moved only as far as it must to stay in its area;
        one change of each native window. */
    void keepOnScreen(const std::vector<Place>& places, float scale);

    /** The work area of the window's monitor (the main one for a window not yet on the desktop,
        or with mainMonitor), in screen pixels; empty without a display. */
    static juce::Rectangle<int> screenArea(const juce::Component& window, bool mainMonitor);

    /** The frame that the window manager puts around the window, or the allowance where none is
        reported (no window manager, or a window not yet on the desktop). */
    static juce::BorderSize<int> frameOf(const juce::Component& window);

private:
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

    /** Gives the window its remembered place, if it has one; false when it has none. */
    bool placeRemembered(juce::Component& window, float scale);
    void storePlace(juce::Component& window);
    void componentMovedOrResized(juce::Component& window, bool moved, bool resized) override;
    void componentVisibilityChanged(juce::Component& window) override;
    void componentBeingDeleted(juce::Component& window) override;

    juce::Component& mainContent;
    juce::ResizableWindow& extCtrlWindow;
    const std::function<void()> beforePlacing;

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WindowPlacement)
};
