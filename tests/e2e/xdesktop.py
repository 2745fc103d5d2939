"""X servers of a test's own, with or without a window manager, and what the window manager
reports about the desktop and the windows on it (the EWMH properties), read back as an
independent client does: through xprop and xwininfo.

The window manager is Debian's openbox, started on the test's Xvfb with an empty HOME, so its
default configuration applies.
"""

import contextlib
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

from kovapp import SkipTest, run_tool, wait_until


@contextlib.contextmanager
def x_server(screen, window_manager=False):
    """Runs an Xvfb with one screen of `screen` pixels on a free display number, which is
    DISPLAY inside the block; with `window_manager`, openbox runs on it and has announced
    itself on the root window before the block starts."""
    if shutil.which("Xvfb") is None:
        raise SkipTest("Xvfb is not installed")
    if window_manager and shutil.which("openbox") is None:
        raise SkipTest("openbox is not installed")
    read_end, write_end = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                "%dx%dx24" % screen, "-nolisten", "tcp"],
                               pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    previous = os.environ.get("DISPLAY")
    wm, wm_home = None, None
    try:
        # Xvfb writes its display number once it accepts connections.
        number = b""
        deadline = time.monotonic() + 10.0
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise RuntimeError("Xvfb did not report its display (exit status %s)"
                                   % process.poll())
            number += chunk
        os.environ["DISPLAY"] = ":%d" % int(number)
        if window_manager:
            wm_home = tempfile.mkdtemp(prefix="kov-openbox-")
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, HOME=wm_home),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            wait_until(lambda: wm.poll() is not None or work_area() is not None, 10.0,
                       "openbox announcing itself")
            if wm.poll() is not None:
                raise RuntimeError("openbox exited with %d" % wm.returncode)
        yield
    finally:
        os.close(read_end)
        if previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = previous
        for child in (wm, process):
            if child is None:
                continue
            child.terminate()
            try:
                child.wait(5.0)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait(5.0)
        if wm_home is not None:
            shutil.rmtree(wm_home, ignore_errors=True)


def _cardinals(args, name):
    out = run_tool(["xprop"] + args + [name], check=False).decode(errors="replace")
    match = re.search(r"=\s*([-\d, ]+)$", out.strip())
    return [int(v) for v in match.group(1).split(",")] if match else None


def work_area():
    """(x, y, width, height) of the current desktop's work area (_NET_WORKAREA), or None while
    no window manager reports one (or the current desktop has none)."""
    values = _cardinals(["-root"], "_NET_WORKAREA")
    if not values or len(values) < 4:
        return None
    desktop = (_cardinals(["-root"], "_NET_CURRENT_DESKTOP") or [0])[0]
    area = tuple(values[4 * desktop:4 * desktop + 4])
    return area if len(area) == 4 else None


def frame_extents(window):
    """(left, right, top, bottom) of the frame around the window (_NET_FRAME_EXTENTS), or None
    where nothing is reported."""
    values = _cardinals(["-id", str(window)], "_NET_FRAME_EXTENTS")
    return tuple(values) if values and len(values) == 4 else None


def _parent(window):
    out = run_tool(["xwininfo", "-tree", "-id", str(window)]).decode()
    match = re.search(r"Parent window id: (0x[0-9a-f]+)( \(the root window\))?", out)
    return int(match.group(1), 16), bool(match.group(2))


def top_level(window):
    """The child of the root window that holds `window`: the window manager's frame, or the
    window itself where there is none."""
    while True:
        parent, is_root = _parent(window)
        if is_root:
            return window
        window = parent


def frame_boxes(app, window):
    """Every (x, y, width, height) that the window's frame box (its client area with the frame
    the window manager draws; the client area alone without one) has shown while mapped, from
    the window's first map; as the X server reported them to app's MapWatcher."""
    outer = top_level(window)
    if outer == window:
        return app.watcher.frames_of(window)
    return app.watcher.frames_of(outer)


def client_rects(app, window):
    """The client areas that belong to frame_boxes(app, window)."""
    left, right, top, bottom = frame_extents(window) or (0, 0, 0, 0)
    if top_level(window) == window:
        return frame_boxes(app, window)
    return [(x + left, y + top, w - left - right, h - top - bottom)
            for x, y, w, h in frame_boxes(app, window)]


def inside(box, area):
    x, y, w, h = box
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def overlap(a, b):
    """The area that two (x, y, width, height) rectangles share."""
    width = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    height = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return max(0, width) * max(0, height)


def active_window():
    """The window that the window manager has made the active one (_NET_ACTIVE_WINDOW)."""
    out = run_tool(["xprop", "-root", "_NET_ACTIVE_WINDOW"], check=False).decode()
    match = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(match.group(1), 16) if match else None


def stacking_order():
    """The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING)."""
    out = run_tool(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=False).decode()
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


class _XConnection:
    """A connection of the test's own to $DISPLAY through libX11 (ctypes), for what xprop cannot
    do: windows of the test's own, properties on them and the events of the root window."""

    CLIENT_MESSAGE = 33
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self):
        import ctypes
        import ctypes.util

        self.ctypes = ctypes
        xlib = self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        display, window, atom = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong
        for name, result, arguments in (
                ("XOpenDisplay", display, [ctypes.c_char_p]),
                ("XDefaultRootWindow", window, [display]),
                ("XCreateSimpleWindow", window, [display, window] + [ctypes.c_int] * 2
                 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2),
                ("XDestroyWindow", ctypes.c_int, [display, window]),
                ("XMapWindow", ctypes.c_int, [display, window]),
                ("XInternAtom", atom, [display, ctypes.c_char_p, ctypes.c_int]),
                ("XGetAtomName", ctypes.c_void_p, [display, atom]),
                ("XFree", ctypes.c_int, [ctypes.c_void_p]),
                ("XChangeProperty", ctypes.c_int, [display, window, atom, atom, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_void_p, ctypes.c_int]),
                ("XSelectInput", ctypes.c_int, [display, window, ctypes.c_long]),
                ("XPending", ctypes.c_int, [display]),
                ("XNextEvent", ctypes.c_int, [display, ctypes.c_void_p]),
                ("XSync", ctypes.c_int, [display, ctypes.c_int]),
                ("XCloseDisplay", ctypes.c_int, [display])):
            getattr(xlib, name).restype = result
            getattr(xlib, name).argtypes = arguments
        self.display = xlib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open X display %r" % os.environ.get("DISPLAY"))
        self.root = xlib.XDefaultRootWindow(self.display)

    def atom(self, name):
        return self.xlib.XInternAtom(self.display, name.encode(), 0)

    def atom_name(self, atom):
        pointer = self.xlib.XGetAtomName(self.display, atom)
        name = self.ctypes.string_at(pointer).decode()
        self.xlib.XFree(pointer)
        return name

    def create_window(self, x, y, width, height):
        return self.xlib.XCreateSimpleWindow(self.display, self.root, x, y, width, height, 0, 0, 0)

    def set_property(self, window, name, type_name, values):
        """Sets a property of 32-bit items (an atom's name stands for the atom)."""
        items = [self.atom(v) if isinstance(v, str) else v for v in values]
        array = (self.ctypes.c_long * len(items))(*items)
        self.xlib.XChangeProperty(self.display, window, self.atom(name), self.atom(type_name),
                                  32, 0, array, len(items))
        self.xlib.XSync(self.display, 0)

    def close(self):
        if self.display:
            self.xlib.XCloseDisplay(self.display)
            self.display = None


class RootRequests:
    """The client messages sent to the root window from its creation on, which is how a client
    asks the window manager for something: their types' names, read when names() is called."""

    def __init__(self):
        self.x = _XConnection()
        self.x.xlib.XSelectInput(self.x.display, self.x.root, _XConnection.SUBSTRUCTURE_NOTIFY_MASK)
        self.x.xlib.XSync(self.x.display, 0)
        self.seen = []

    def names(self):
        ctypes = self.x.ctypes

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("pad", ctypes.c_long * 24)]

        self.x.xlib.XSync(self.x.display, 0)
        event = ClientMessage()
        while self.x.xlib.XPending(self.x.display):
            self.x.xlib.XNextEvent(self.x.display, ctypes.byref(event))
            if event.type == _XConnection.CLIENT_MESSAGE:
                self.seen.append(self.x.atom_name(event.message_type))
        return list(self.seen)

    def close(self):
        self.x.close()


@contextlib.contextmanager
def gone_window_manager(area, current_desktop, check_window_exists):
    """The root window as a window manager that has gone leaves it on a bare X server:
    _NET_SUPPORTED still lists what it did (the frame extents request among them), the work
    areas and the current desktop are still set, and _NET_SUPPORTING_WM_CHECK names a window
    that lacks the property (one of the test's own, or one destroyed already)."""
    x = _XConnection()
    try:
        check = x.create_window(0, 0, 1, 1)
        if not check_window_exists:
            x.xlib.XDestroyWindow(x.display, check)
        x.set_property(x.root, "_NET_SUPPORTING_WM_CHECK", "WINDOW", [check])
        x.set_property(x.root, "_NET_SUPPORTED", "ATOM",
                       ["_NET_SUPPORTING_WM_CHECK", "_NET_REQUEST_FRAME_EXTENTS",
                        "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP"])
        x.set_property(x.root, "_NET_WORKAREA", "CARDINAL", list(area))
        x.set_property(x.root, "_NET_CURRENT_DESKTOP", "CARDINAL", [current_desktop])
        # The connection stays open: with the last client gone, the server would forget them.
        yield
    finally:
        x.close()


@contextlib.contextmanager
def desktop_panel(height):
    """A desktop panel along the top of the screen, `height` pixels high: a dock window that
    reserves its strip (_NET_WM_STRUT_PARTIAL), as a desktop's panel does. The window manager
    leaves the strip out of the work area from the start of the block to its end."""
    before = work_area()
    x = _XConnection()
    try:
        width = before[0] + before[2]
        window = x.create_window(0, 0, width, height)
        x.set_property(window, "_NET_WM_WINDOW_TYPE", "ATOM", ["_NET_WM_WINDOW_TYPE_DOCK"])
        x.set_property(window, "_NET_WM_STRUT", "CARDINAL", [0, 0, height, 0])
        x.set_property(window, "_NET_WM_STRUT_PARTIAL", "CARDINAL",
                       [0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0])
        x.xlib.XMapWindow(x.display, window)
        x.xlib.XSync(x.display, 0)
        wait_until(lambda: work_area() not in (None, before), 5.0,
                   "the work area without the panel (now %s)" % (work_area(),))
        yield
    finally:
        x.close()
