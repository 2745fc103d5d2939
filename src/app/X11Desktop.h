#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

struct _XDisplay; // Xlib's Display

/** The program's own connection to the X server, for what JUCE 7.0.5 does not tell on Linux:
    the desktop's work area (the screen less the desktop's panels) and the frame that the
    window manager draws around a window, both as the window manager reports them through the
    EWMH properties. Without a window manager, or where one reports nothing, the answers are
    empty and the caller keeps its own estimate. Message thread. */
class X11Desktop : private juce::DeletedAtShutdown
{
public:
    /** Empty when the X display in DISPLAY can be opened; otherwise the line to print, naming
        the display or saying that DISPLAY is not set. Needs nothing of JUCE, so that the
        program can refuse to start before it opens anything. */
    static juce::String displayProblem();

    /** The work area of the current desktop (_NET_WORKAREA), in screen pixels. */
    std::optional<juce::Rectangle<int>> workArea();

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

    static constexpr int requestTimeoutMs = 1000;

    JUCE_DECLARE_SINGLETON(X11Desktop, false)

private:
    X11Desktop();
    ~X11Desktop() override;

    bool supports(const char* atomName);

    _XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE(X11Desktop)
};
