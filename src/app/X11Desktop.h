#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

struct _XDisplay; // Xlib's Display

/** The program's own connection to the X server, for what JUCE 7.0.5 does not tell on Linux:
    the desktop's work area (the screen less the desktop's panels) and the frame that the
    window manager draws around a window, both as the window manager reports them through the
    EWMH properties, and the modifier keys held when a window gets the focus back. Without a
    window manager, or where one reports nothing, the answers are empty and the caller keeps
    its own estimate. Message thread. */
class X11Desktop : private juce::DeletedAtShutdown
{
public:
    /** Empty when the X display in DISPLAY can be opened; otherwise the line to print, naming
        the display or saying that DISPLAY is not set. Needs nothing of JUCE, so that the
        program can refuse to start before it opens anything. */
    static juce::String displayProblem();

    /** The work area of the current desktop (_NET_WORKAREA), in screen pixels. */
    std::optional<juce::Rectangle<int>> workArea();

    /** The work area of `desktop` in a list of them as _NET_WORKAREA holds it (x, y, width,
        height for each desktop in turn); empty where the list has no such desktop (a negative
        or too large index) or its area is empty. */
    static std::optional<juce::Rectangle<int>> workAreaOf(const std::vector<long>& areas,
                                                          long desktop);

    /** The frame that the window manager has put, or will put, around the window
        (_NET_FRAME_EXTENTS), in screen pixels. */
    std::optional<juce::BorderSize<int>> frameExtents(const juce::ComponentPeer& window);

    /** For a window not yet mapped: asks the window manager for the frame that it will put
        around the window (_NET_REQUEST_FRAME_EXTENTS) and waits for the answer, at most
        requestTimeoutMs. Asks nothing where no window manager supports the request. */
    std::optional<juce::BorderSize<int>> requestFrameExtents(const juce::ComponentPeer& window);

    /** Raises the window above its siblings (the window manager's activation does that on a
        desktop; this does it where none runs). */
    void raise(const juce::ComponentPeer& window);

    /** From now on, whenever the window gets the keyboard focus, JUCE's record of the Shift,
        Ctrl and Alt keys held is set to what the keyboard holds. JUCE follows them by their
        presses and releases alone, and a window manager takes some of those for itself: the
        Alt of the Alt + F4 that closes another window, whose release it keeps while it holds
        the keyboard. When it lets the keyboard go, the window has the focus back (an event
        that JUCE passes over, as the window never lost the input focus). */
    void followFocus(const juce::ComponentPeer& window);

    static constexpr int requestTimeoutMs = 1000;

    JUCE_DECLARE_SINGLETON(X11Desktop, false)

private:
    X11Desktop();
    ~X11Desktop() override;

    bool supports(const char* atomName);
    long eventMaskFor(unsigned long window) const;
    void takeEvents();
    void readKeyModifiers();
    unsigned int altMask();

    _XDisplay* display = nullptr;
    std::vector<unsigned long> focusFollowed;

    JUCE_DECLARE_NON_COPYABLE(X11Desktop)
};
