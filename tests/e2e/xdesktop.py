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
    no window manager reports one."""
    values = _cardinals(["-root"], "_NET_WORKAREA")
    if not values or len(values) < 4:
        return None
    desktop = (_cardinals(["-root"], "_NET_CURRENT_DESKTOP") or [0])[0]
    return tuple(values[4 * desktop:4 * desktop + 4])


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


@contextlib.contextmanager
def desktop_panel(height):
    """A desktop panel along the top of the screen, `height` pixels high: a dock window that
    reserves its strip (_NET_WM_STRUT_PARTIAL), as a desktop's panel does. The window manager
    leaves the strip out of the work area from the start of the block to its end."""
    import ctypes
    import ctypes.util

    before = work_area()
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 \
        + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_void_p, ctypes.c_int]
    for name in ("XMapWindow", "XFlush", "XCloseDisplay"):
        getattr(xlib, name).argtypes = [ctypes.c_void_p] + ([ctypes.c_ulong]
                                                            if name == "XMapWindow" else [])
    display = xlib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open X display %r" % os.environ.get("DISPLAY"))
    try:
        width = before[0] + before[2]
        window = xlib.XCreateSimpleWindow(display, xlib.XDefaultRootWindow(display), 0, 0,
                                          width, height, 0, 0, 0)

        def set_property(name, type_name, values):
            items = (ctypes.c_long * len(values))(*values)
            xlib.XChangeProperty(display, window, xlib.XInternAtom(display, name, 0),
                                 xlib.XInternAtom(display, type_name, 0), 32, 0, items,
                                 len(values))

        dock = xlib.XInternAtom(display, b"_NET_WM_WINDOW_TYPE_DOCK", 0)
        set_property(b"_NET_WM_WINDOW_TYPE", b"ATOM", [dock])
        set_property(b"_NET_WM_STRUT", b"CARDINAL", [0, 0, height, 0])
        set_property(b"_NET_WM_STRUT_PARTIAL", b"CARDINAL",
                     [0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0])
        xlib.XMapWindow(display, window)
        xlib.XFlush(display)
        wait_until(lambda: work_area() not in (None, before), 5.0,
                   "the work area without the panel (now %s)" % (work_area(),))
        yield
    finally:
        xlib.XCloseDisplay(display)
