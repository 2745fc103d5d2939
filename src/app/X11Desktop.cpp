/*
 * Asks the X server and the window manager about work areas, window frames and held modifier keys
 * over a connection separate from JUCE's. Most answers are window properties read through
 * cardinals() and then turned into JUCE types, with an empty result where a property is absent or
 * malformed. The list of followed windows is shared state: it decides the event mask of a window
 * and whether the connection's callback is registered. Events are drained in takeEvents(), which
 * runs both from JUCE's event loop and inside the wait of requestFrameExtents().
 */
#include "app/X11Desktop.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>

// Last: Xlib's macros clash with names in the JUCE headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace
{
/** The 32-bit items of a property of the window (longs, as Xlib hands them out); empty when
    the window lacks it or it has another type. */
std::vector<long> cardinals(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    // The length counts 32-bit units, so at most 1024 items are read. With a type mismatch Xlib
    // can still report Success, so the actual type is compared as well.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &count, &bytesAfter, &data) == Success &&
        actualType == type && format == 32 && data != nullptr)
    {
        // Xlib stores items of format 32 as longs, which are 8 bytes wide on 64-bit Linux; reading
        // them as ints would split them.
        const auto* values = reinterpret_cast<const long*>(data);
        items.assign(values, values + count);
    }
    // Xlib may allocate the buffer even when the type or format is refused above, so it is freed
    // outside that branch.
    if (data != nullptr)
        XFree(data);
    return items;
}

Window windowOf(const juce::ComponentPeer& peer)
{
    return (Window) reinterpret_cast<juce::pointer_sized_uint>(peer.getNativeHandle());
}

/** left, right, top, bottom as _NET_FRAME_EXTENTS holds them. */
std::optional<juce::BorderSize<int>> borderFrom(const std::vector<long>& extents)
{
    // BorderSize takes top, left, bottom, right, so the items are reordered: 4, 5, 40, 6 becomes
    // top 40, left 4, bottom 6, right 5.
    if (extents.size() != 4)
        return std::nullopt;
    return juce::BorderSize<int>((int) extents[2], (int) extents[0], (int) extents[3],
                                 (int) extents[1]);
}
} // namespace

JUCE_IMPLEMENT_SINGLETON(X11Desktop)

juce::String X11Desktop::displayProblem()
{
    const auto* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0)
        return "KOV: cannot open the X display: DISPLAY is not set";
    auto* opened = XOpenDisplay(name);
    if (opened == nullptr)
        return juce::String("KOV: cannot open the X display \"") + name + "\"";
    XCloseDisplay(opened);
    return {};
}

// Opens the display that DISPLAY names. On failure the pointer is null, which the public methods
// that use it test first.
X11Desktop::X11Desktop()
    : display(XOpenDisplay(nullptr))
{
}

X11Desktop::~X11Desktop()
{
    // The callback captures this object and its descriptor belongs to the connection, so it goes
    // before the connection closes. A non-empty list implies an open display, as followFocus()
    // adds nothing without one.
    if (!focusFollowed.empty())
        juce::LinuxEventLoop::unregisterFdCallback(ConnectionNumber(display));
    if (display != nullptr)
        XCloseDisplay(display);
    clearSingletonInstance();
}

// Needs an open display; the caller checks that.
bool X11Desktop::supports(const char* atomName)
{
    // The window manager that runs names itself on the root window and on its own check
    // window; a stale list from one that has gone fails the second test.
    const auto root = DefaultRootWindow(display);
    const auto check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    const auto supported = XInternAtom(display, "_NET_SUPPORTED", True);
    // With True an atom is looked up but not created. If the name is unknown to the server, no
    // window manager can have listed it.
    const auto wanted = XInternAtom(display, atomName, True);
    if (check == 0 || supported == 0 || wanted == 0)
        return false;
    const auto wm = cardinals(display, root, check, XA_WINDOW);
    if (wm.size() != 1 || cardinals(display, (Window) wm[0], check, XA_WINDOW) != wm)
        return false;
    for (auto atom : cardinals(display, root, supported, XA_ATOM))
        if ((Atom) atom == wanted)
            return true;
    return false;
}

std::optional<juce::Rectangle<int>> X11Desktop::workArea()
{
    if (display == nullptr)
        return std::nullopt;
    const auto root = DefaultRootWindow(display);
    const auto areas = XInternAtom(display, "_NET_WORKAREA", True);
    const auto current = XInternAtom(display, "_NET_CURRENT_DESKTOP", True);
    if (areas == 0)
        return std::nullopt;
    // Desktop 0 stands in where the current desktop is not reported.
    long desktop = 0;
    if (current != 0)
        if (const auto index = cardinals(display, root, current, XA_CARDINAL); index.size() == 1)
            desktop = index[0];
    return workAreaOf(cardinals(display, root, areas, XA_CARDINAL), desktop);
}

std::optional<juce::Rectangle<int>> X11Desktop::workAreaOf(const std::vector<long>& areas,
                                                           long desktop)
{
    // Xlib hands out a CARDINAL above 2^31 as a negative long.
    if (desktop < 0 || (size_t) desktop >= areas.size() / 4)
        return std::nullopt;
    const auto* area = areas.data() + 4 * (size_t) desktop;
    const juce::Rectangle<int> rect((int) area[0], (int) area[1], (int) area[2], (int) area[3]);
    if (rect.isEmpty())
        return std::nullopt;
    return rect;
}

std::optional<juce::BorderSize<int>> X11Desktop::frameExtents(const juce::ComponentPeer& window)
{
    if (display == nullptr)
        return std::nullopt;
    const auto extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
    if (extents == 0)
        return std::nullopt;
    return borderFrom(cardinals(display, windowOf(window), extents, XA_CARDINAL));
}

std::optional<juce::BorderSize<int>>
X11Desktop::requestFrameExtents(const juce::ComponentPeer& window)
{
    if (display == nullptr || !supports("_NET_REQUEST_FRAME_EXTENTS"))
        return std::nullopt;
    const auto target = windowOf(window);
    if (auto known = frameExtents(window))
        return known;

    // The answer is the property, set on the window: watch it change from before the request.
    XSelectInput(display, target, eventMaskFor(target) | PropertyChangeMask);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = target;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // EWMH requests go to the root window with these two masks, which is how the window manager
    // receives them.
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &request);
    XFlush(display);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) requestTimeoutMs;
    // Read once before waiting, since the answer may already be there.
    auto answer = frameExtents(window);
    while (!answer)
    {
        // Both times are unsigned, so this test must come before the subtraction below, which
        // would otherwise wrap to a huge wait.
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            break;
        pollfd connection{ ConnectionNumber(display), POLLIN, 0 };
        // Events that Xlib has already queued no longer make the socket readable, so XPending() is
        // asked before poll(). A timeout or an error of poll() ends the wait.
        if (XPending(display) == 0 && poll(&connection, 1, (int) (deadline - now)) <= 0)
            break;
        // The events serve as a wake-up: whichever arrived, the property is read again.
        takeEvents();
        answer = frameExtents(window);
    }
    // XSelectInput() replaces this connection's whole mask for the window, so a followed window
    // gets its focus events back and another gets none.
    XSelectInput(display, target, eventMaskFor(target));
    XFlush(display);
    return answer;
}

void X11Desktop::raise(const juce::ComponentPeer& window)
{
    if (display == nullptr)
        return;
    XRaiseWindow(display, windowOf(window));
    XFlush(display);
}

void X11Desktop::followFocus(const juce::ComponentPeer& window)
{
    if (display == nullptr)
        return;
    // One callback serves the whole connection, so it is registered for the first window, while
    // the list is still empty.
    if (focusFollowed.empty())
        juce::LinuxEventLoop::registerFdCallback(ConnectionNumber(display),
                                                 [this](int) { takeEvents(); });
    // Must precede the mask call below, which finds the window in this list.
    focusFollowed.push_back(windowOf(window));
    XSelectInput(display, windowOf(window), eventMaskFor(windowOf(window)));
    XFlush(display);
}

long X11Desktop::eventMaskFor(unsigned long window) const
{
    return std::find(focusFollowed.begin(), focusFollowed.end(), window) != focusFollowed.end()
               ? FocusChangeMask
               : NoEventMask;
}

void X11Desktop::takeEvents()
{
    // XNextEvent() blocks on an empty queue, so XPending() is checked before each call.
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == FocusIn)
            readKeyModifiers();
    }
}

unsigned int X11Desktop::altMask()
{
    // The modifier that the left Alt key sets, as JUCE finds it (usually Mod1).
    const auto alt = XKeysymToKeycode(display, XK_Alt_L);
    auto* mapping = XGetModifierMapping(display);
    if (mapping == nullptr)
        return Mod1Mask;
    unsigned int mask = 0;
    // The map has eight rows of max_keypermod key codes, one row per modifier. Alt found in row 3
    // gives 1 << 3, which is Mod1Mask. Unused slots hold 0, so an alt of 0 must not be matched;
    // the mask then stays 0 and Alt counts as not held.
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
        for (int key = 0; key < mapping->max_keypermod; ++key)
            if (alt != 0 && mapping->modifiermap[modifier * mapping->max_keypermod + key] == alt)
                mask = 1u << modifier;
    XFreeModifiermap(mapping);
    return mask;
}

void X11Desktop::readKeyModifiers()
{
    if (display == nullptr)
        return;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int state = 0;
    // Used for the modifier state alone; the positions are ignored. When the query fails, JUCE's
    // record stays as it was.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                       &state))
        return;
    int held = 0;
    if ((state & ShiftMask) != 0)
        held |= juce::ModifierKeys::shiftModifier;
    if ((state & ControlMask) != 0)
        held |= juce::ModifierKeys::ctrlModifier;
    if ((state & altMask()) != 0)
        held |= juce::ModifierKeys::altModifier;
    auto& record = juce::ModifierKeys::currentModifiers;
    // Keyboard flags are replaced and the mouse button flags in the record are kept.
    record = record.withoutFlags(juce::ModifierKeys::allKeyboardModifiers).withFlags(held);
}
