"""Drives the real KOV program under an X display for end-to-end tests.

The program runs with a fresh HOME and, inside a private mount namespace, a fresh directory
bound over /var, so its settings files (~/KOV/... and /var/KOV/...) land in temporary
directories and the machine's real settings are never read or written.

Only the Python standard library is used; the X side is reached through xdotool, xprop,
xwininfo and ImageMagick, plus libX11 through ctypes for the one thing those tools cannot do:
sending the window manager's close request (WM_DELETE_WINDOW).

Every wait is bounded: a condition is polled until it holds or its timeout runs out.
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import quoteattr

WINDOW_TITLE = "Pendrax KOV16x16+X Emulation"
SETTINGS_FOLDER = "KOV"
SETTINGS_FILE_NAME = "Pendrax_KOV16x16.xml"

IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"

# Exit status that ctest reports as "skipped" (SKIP_RETURN_CODE in tests/CMakeLists.txt).
SKIP_EXIT_CODE = 77

TOOL_TIMEOUT = 10.0  # bound for any single tool invocation, in seconds
POLL_INTERVAL = 0.05


class SkipTest(Exception):
    """The test cannot run in this environment; the runner exits with SKIP_EXIT_CODE."""


class WaitTimeout(AssertionError):
    """A bounded wait ran out before its condition held."""

    shot = None  # the last Screenshot, when the wait was for the window's contents


# Called between the polls of every wait (see KovApp.nudge); None while no program runs.
_nudge = None
NUDGE_INTERVAL = 0.25  # seconds between two nudges of a waiting poll


def wait_until(condition, timeout, description, interval=POLL_INTERVAL):
    """Polls condition() until it returns a truthy value, which is returned.

    Raises WaitTimeout naming `description` when `timeout` seconds pass first. Exceptions that
    the condition raises propagate at once. While a program runs, it is nudged (KovApp.nudge)
    every NUDGE_INTERVAL seconds of waiting.
    """
    deadline = time.monotonic() + timeout
    next_nudge = time.monotonic() + NUDGE_INTERVAL
    while True:
        result = condition()
        if result:
            return result
        now = time.monotonic()
        if now >= deadline:
            raise WaitTimeout("timed out after %.1f s waiting for %s" % (timeout, description))
        if _nudge is not None and now >= next_nudge:
            _nudge()
            next_nudge = now + NUDGE_INTERVAL
        time.sleep(interval)


def run_tool(args, timeout=TOOL_TIMEOUT, check=True):
    """Runs one command-line tool with a bounded time and returns its stdout as bytes."""
    try:
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        raise WaitTimeout("%s did not finish within %.1f s" % (" ".join(args), timeout)) from None
    if check and done.returncode != 0:
        raise RuntimeError("%s failed with %d: %s"
                           % (" ".join(args), done.returncode,
                              done.stderr.decode(errors="replace").strip()))
    return done.stdout


# ---------------------------------------------------------------------------------------------
# Settings files


def write_settings_file(path, values):
    """Writes `values` (key -> text) in JUCE's XML properties layout, creating the folder."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    lines = ["  <VALUE name=%s val=%s/>" % (quoteattr(key), quoteattr(text))
             for key, text in values.items()]
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                + "".join(line + "\n" for line in lines) + "</PROPERTIES>\n")


def read_settings_file(path):
    """Returns the key -> text pairs of a settings file, or None when the file does not exist."""
    if not os.path.exists(path):
        return None
    root = ElementTree.parse(path).getroot()
    if root.tag != "PROPERTIES":
        raise AssertionError("%s: root element is <%s>, expected <PROPERTIES>" % (path, root.tag))
    return {v.get("name"): v.get("val") for v in root.iter("VALUE")}


class RealSettingsGuard:
    """Records the machine's real settings folders and tells whether anything changed them."""

    def __init__(self):
        self.folders = [os.path.join("/var", SETTINGS_FOLDER),
                        os.path.join(os.path.expanduser("~"), SETTINGS_FOLDER)]
        self.before = self._state()

    def _state(self):
        state = {}
        for folder in self.folders:
            if not os.path.exists(folder):
                state[folder] = None
                continue
            entries = {}
            for dirpath, _, files in os.walk(folder):
                for name in files:
                    st = os.stat(os.path.join(dirpath, name))
                    entries[os.path.join(dirpath, name)] = (st.st_size, st.st_mtime_ns)
            state[folder] = entries
        return state

    def changes(self):
        """Names the real folders whose existence or contents differ from the start."""
        after = self._state()
        return [f for f in self.folders if after[f] != self.before[f]]


# ---------------------------------------------------------------------------------------------
# Screenshots


class Screenshot:
    """An RGB image of the window, read from a PNG file; coordinates are client pixels."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            header = f.read(24)
        if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
            raise RuntimeError("%s is not a PNG file" % path)
        self.width, self.height = struct.unpack(">II", header[16:24])
        self.rgb = run_tool([CONVERT, path, "-depth", "8", "rgb:-"])
        if len(self.rgb) != self.width * self.height * 3:
            raise RuntimeError("%s: %d bytes of RGB for %d x %d pixels"
                               % (path, len(self.rgb), self.width, self.height))

    def pixel(self, x, y):
        """The (r, g, b) of one pixel; raises IndexError outside the image."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %d x %d" % (x, y, self.width, self.height))
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def count(self, rect, predicate):
        """How many pixels inside rect = (x, y, width, height) satisfy predicate((r, g, b))."""
        x0, y0, w, h = rect
        return sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w)
                   if predicate(self.pixel(x, y)))


def is_colour(expected, tolerance=0):
    """Predicate: every channel within `tolerance` of `expected`."""
    return lambda rgb: all(abs(a - b) <= tolerance for a, b in zip(rgb, expected))


def dominated_by(channel, margin):
    """Predicate: channel 0, 1 or 2 exceeds both others by at least `margin`.

    Text drawn in pure red or green, anti-aliased over a grey background, keeps its hue, while
    grey pixels never pass; so this finds coloured text without depending on its exact shape.
    """
    def test(rgb):
        others = [v for i, v in enumerate(rgb) if i != channel]
        return rgb[channel] - max(others) >= margin
    return test


def centre(rect):
    """The client point in the middle of rect = (x, y, width, height)."""
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def luminance(rgb):
    r, g, b = rgb
    return 0.299 * r + 0.587 * g + 0.114 * b


def contrast(shot, rect, inset=4, min_pixels=8):
    """Luminance distance between a control's background (its commonest colour inside the
    inset rectangle) and the farthest colour that covers at least `min_pixels` pixels, which is
    the colour of its text."""
    x0, y0, w, h = rect
    counts = {}
    for y in range(y0 + inset, y0 + h - inset):
        for x in range(x0 + inset, x0 + w - inset):
            rgb = shot.pixel(x, y)
            counts[rgb] = counts.get(rgb, 0) + 1
    background = max(counts, key=counts.get)
    return max(abs(luminance(rgb) - luminance(background))
               for rgb, n in counts.items() if n >= min_pixels)


# The matrix's grid in the client area: its top-left corner, and the fill of a 40 x 40 tile for
# each LED colour.
MATRIX_ORIGIN = (5, 112)
LED_FILLS = {"off": (66, 66, 66), "green": (30, 253, 0), "red": (248, 32, 27),
             "yellow": (250, 255, 13)}


def grid_point(x, y):
    """Client point in the middle of grid button (x, y) (column, row, 0-15 each)."""
    return MATRIX_ORIGIN[0] + 202 + 40 * x + 20, MATRIX_ORIGIN[1] + 2 + 40 * y + 20


def led_problems(shot, expected):
    """The grid cells of `expected` (cell -> colour name) whose fill shows another colour, each
    probed in its middle and near a corner."""
    problems = []
    for cell, colour in sorted(expected.items()):
        x, y = grid_point(*cell)
        for px, py in ((x, y), (x - 12, y - 12)):
            if shot.pixel(px, py) != LED_FILLS[colour]:
                problems.append("%s: %s at (%d, %d), expected %s %s"
                                % (cell, shot.pixel(px, py), px, py, colour, LED_FILLS[colour]))
    return problems


# ---------------------------------------------------------------------------------------------
# X connection for the close request


def _open_display():
    """libX11 through ctypes and a new connection to $DISPLAY: (xlib, display)."""
    name = ctypes.util.find_library("X11")
    if name is None:
        raise RuntimeError("libX11 not found")
    xlib = ctypes.CDLL(name)
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open X display %r" % os.environ.get("DISPLAY"))
    return xlib, display


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class WindowManagerLink:
    """The part of a window manager that the tests need: the close request.

    Without a window manager the atoms WM_PROTOCOLS and WM_DELETE_WINDOW do not exist on the
    server, and JUCE (which only looks them up) then neither announces the protocol nor
    recognises the close message. Opening this link before the program starts interns both,
    and keeping it open keeps the server from resetting (and forgetting them) between clients.
    """

    CLIENT_MESSAGE = 33

    def __init__(self):
        self.xlib, self.display = _open_display()
        self.xlib.XInternAtom.restype = ctypes.c_ulong
        self.xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_long, ctypes.POINTER(_XEvent)]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.wmProtocols = self.xlib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.wmDeleteWindow = self.xlib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.xlib.XFlush(self.display)

    def send_close_request(self, window):
        """Sends WM_DELETE_WINDOW to `window` as a window manager's close button does."""
        event = _XEvent()
        event.xclient.type = self.CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.wmProtocols
        event.xclient.format = 32
        event.xclient.data[0] = self.wmDeleteWindow
        event.xclient.data[1] = 0  # CurrentTime
        if not self.xlib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        self.xlib.XFlush(self.display)

    def close(self):
        if self.display:
            self.xlib.XCloseDisplay(self.display)
            self.display = None


class _XWindowEvent(ctypes.Structure):
    """The fields shared by CreateNotify, ConfigureNotify, MapNotify, UnmapNotify and
    DestroyNotify up to the window concerned; CreateNotify has its parent where the others
    have the event window, so both sit in `event`."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int)]


class _XAnyEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("window", _XWindowEvent), ("pad", ctypes.c_long * 24)]


class MapWatcher:
    """Watches every top-level window of the X server from before the program starts: where it
    is and how large it is at every moment it is mapped (viewable), read from the server's
    CreateNotify, ConfigureNotify and MapNotify events on the root window, so that not even a
    frame that lasts a few milliseconds goes unseen.

    Events are read when poll() is called; the server keeps them queued meanwhile.
    """

    CREATE_NOTIFY, DESTROY_NOTIFY, UNMAP_NOTIFY, MAP_NOTIFY, CONFIGURE_NOTIFY = 16, 17, 18, 19, 22
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __init__(self):
        self.xlib, self.display = _open_display()
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.xlib.XPending.argtypes = [ctypes.c_void_p]
        self.xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XAnyEvent)]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xlib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.root = self.xlib.XDefaultRootWindow(self.display)
        self.screen_size = (self.xlib.XDisplayWidth(self.display, 0),
                            self.xlib.XDisplayHeight(self.display, 0))
        self.xlib.XSelectInput(self.display, self.root, self.SUBSTRUCTURE_NOTIFY_MASK)
        self.xlib.XSync(self.display, 0)
        self.geometry = {}   # window -> (x, y, width, height), as last reported
        self.mapped = set()
        self.frames = {}     # window -> every geometry it showed while mapped, in order
        self.map_order = []  # windows in the order of their first map

    def poll(self):
        """Reads every event that has arrived so far."""
        self.xlib.XSync(self.display, 0)
        event = _XAnyEvent()
        while self.xlib.XPending(self.display):
            self.xlib.XNextEvent(self.display, ctypes.byref(event))
            e = event.window
            if event.type in (self.CREATE_NOTIFY, self.CONFIGURE_NOTIFY):
                self.geometry[e.window] = (e.x, e.y, e.width, e.height)
                if event.type == self.CONFIGURE_NOTIFY and e.window in self.mapped:
                    self._show(e.window)
            elif event.type == self.MAP_NOTIFY:
                self.mapped.add(e.window)
                if e.window not in self.frames:
                    self.map_order.append(e.window)
                self._show(e.window)
            elif event.type in (self.UNMAP_NOTIFY, self.DESTROY_NOTIFY):
                self.mapped.discard(e.window)

    def _show(self, window):
        frames = self.frames.setdefault(window, [])
        geometry = self.geometry.get(window)
        if not frames or frames[-1] != geometry:
            frames.append(geometry)

    def frames_of(self, window):
        """Every (x, y, width, height) the window has shown while mapped, from its first map."""
        self.poll()
        return list(self.frames.get(window, []))

    def mapped_before(self, window):
        """The windows that were mapped before `window` was first mapped."""
        self.poll()
        return self.map_order[:self.map_order.index(window)] if window in self.map_order else []

    def close(self):
        if self.display:
            self.xlib.XCloseDisplay(self.display)
            self.display = None


# ---------------------------------------------------------------------------------------------
# The program under test


def _namespace_prefix():
    """The command prefix that gives the program a private mount namespace.

    Root gets one directly; another user needs an unprivileged user namespace. Raises SkipTest
    when neither works here, rather than run the program against the real /var.
    """
    flags = "-m" if os.geteuid() == 0 else "-rm"
    prefix = ["unshare", flags, "--propagation", "private", "--"]
    try:
        done = subprocess.run(prefix + ["/bin/true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=TOOL_TIMEOUT)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise SkipTest("cannot create a private mount namespace (%s)" % e)
    if done.returncode != 0:
        raise SkipTest("cannot create a private mount namespace with 'unshare %s' (%s); "
                       "run as root or enable unprivileged user namespaces"
                       % (flags, done.stderr.decode(errors="replace").strip()))
    return prefix


def _set_parent_death_signal():
    # Runs in the child before exec: the program dies with the test even if the test is killed.
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


_screenshot_count = 0  # numbers the screenshots of one test script


class KovApp:
    """One run of the program, isolated from the real settings; use it as a context manager.

    Client coordinates are pixels from the top-left corner of the window's client area.
    """

    def __init__(self, app_path, user_settings=None, machine_settings=None, artifacts_dir=None,
                 machine_settings_readonly=False, window_title=WINDOW_TITLE, prepare=None,
                 resolv_conf=None, arguments=(), stdout=None, stdout_pipe=False):
        """`user_settings` and `machine_settings` (key -> text) pre-seed the two settings files
        when the program starts; None leaves a file absent. With `machine_settings_readonly`
        the program sees the machine-wide settings folder mounted read-only, so it cannot
        write that file even as root. `prepare(app)`, when given, runs after the folders are
        made and seeded and before the program starts, to craft files there (the paths are
        set by then). `resolv_conf`, when given, is the text of the resolver configuration that
        the program sees at /etc/resolv.conf (bound over it in its mount namespace), so that its
        host lookups ask the name servers named there. Screenshots are kept in `artifacts_dir`
        when given. `arguments` go to the program on its command line. `stdout`, when given, is
        the file descriptor for the program's standard output in place of the file that
        stdout() reads. With `stdout_pipe` the program's standard output is a pipe that `cat`
        (`stdout_reader`) copies into the file that stdout() reads, as in `KOV | cat > file`.
        start() waits for the main window, the one titled `window_title`.
        Nothing is created before start()."""
        self.window_title = window_title
        self.app_path = os.path.abspath(app_path)
        if not os.access(self.app_path, os.X_OK):
            raise RuntimeError("program not found or not executable: %s" % self.app_path)
        self.seeds = (user_settings, machine_settings)
        self.machine_settings_readonly = machine_settings_readonly
        self.prepare = prepare
        self.resolv_conf = resolv_conf
        self.arguments = list(arguments)
        self.stdout_fd = stdout
        self.stdout_pipe = stdout_pipe
        self.stdout_reader = None
        self.artifacts_dir = artifacts_dir
        self.root = None
        self.process = None
        self.window = None
        self.wm = None
        self.watcher = None
        self.stop_method = None
        self.started = False

    def _make_dirs(self):
        self.root = tempfile.mkdtemp(prefix="kov-e2e-")
        os.chmod(self.root, 0o755)
        self.home_dir = os.path.join(self.root, "home")
        self.var_dir = os.path.join(self.root, "var")
        os.makedirs(self.home_dir)
        os.makedirs(os.path.join(self.var_dir, "tmp"))
        os.chmod(os.path.join(self.var_dir, "tmp"), 0o1777)
        # The usual links, so that /var/run and /var/lock still lead where they normally do.
        os.symlink("/run", os.path.join(self.var_dir, "run"))
        os.symlink("/run/lock", os.path.join(self.var_dir, "lock"))
        self.stdout_path = os.path.join(self.root, "stdout.txt")
        self.stderr_path = os.path.join(self.root, "stderr.txt")
        user_settings, machine_settings = self.seeds
        if user_settings is not None:
            write_settings_file(self.user_settings_path, user_settings)
        if machine_settings is not None:
            write_settings_file(self.machine_settings_path, machine_settings)
        if self.machine_settings_readonly:
            os.makedirs(os.path.dirname(self.machine_settings_path), exist_ok=True)
        if self.prepare is not None:
            self.prepare(self)
        if self.resolv_conf is not None:
            self.resolv_conf_path = os.path.join(self.root, "resolv.conf")
            with open(self.resolv_conf_path, "w") as f:
                f.write(self.resolv_conf)

    # -- lifecycle ----------------------------------------------------------------------------

    def start(self, timeout=15.0):
        """Creates the temporary directories, starts the program and waits until its main
        window is shown; returns self. A KovApp runs the program once."""
        if self.started:
            raise RuntimeError("this KovApp has already been started")
        self.started = True
        prefix = _namespace_prefix()
        if not os.environ.get("DISPLAY"):
            raise SkipTest("no X display (DISPLAY is unset)")
        self._make_dirs()
        try:
            self.wm = WindowManagerLink()
        except (OSError, RuntimeError) as e:
            print("note: no close-request link (%s); stopping will use SIGINT" % e)
        self.watcher = MapWatcher()
        env = dict(os.environ)
        env["HOME"] = self.home_dir
        for name, sub in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                          ("XDG_CACHE_HOME", ".cache")):
            env[name] = os.path.join(self.home_dir, sub)
        # X authentication would otherwise look for the cookie in the new HOME.
        real_cookie = os.path.join(os.path.expanduser("~"), ".Xauthority")
        if "XAUTHORITY" not in env and os.path.exists(real_cookie):
            env["XAUTHORITY"] = real_cookie
        # sh binds the fresh directory over /var, then becomes the program (same pid).
        # Permission bits do not stop root, a read-only bind mount does (for anyone).
        script = 'mount --bind "$0" /var'
        if self.machine_settings_readonly:
            folder = "/var/" + SETTINGS_FOLDER
            script += (" && mount --bind %s %s && mount -o remount,bind,ro %s %s"
                       % (folder, folder, folder, folder))
        if self.resolv_conf is not None:
            script += " && mount --bind %s /etc/resolv.conf" % self.resolv_conf_path
        command = prefix + ["/bin/sh", "-c", script + ' && exec "$@"',
                            self.var_dir, self.app_path] + self.arguments
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            if self.stdout_pipe:
                self.stdout_reader = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=out,
                                                      preexec_fn=_set_parent_death_signal)
                target = self.stdout_reader.stdin
            else:
                target = out if self.stdout_fd is None else self.stdout_fd
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=target,
                                            stderr=err, env=env, cwd=self.home_dir,
                                            preexec_fn=_set_parent_death_signal)
            if self.stdout_pipe:
                self.stdout_reader.stdin.close()  # cat reads until the program's end closes
        self.window = self.find_window(timeout, title=self.window_title)
        global _nudge
        _nudge = self.nudge
        return self

    def close(self, timeout=5.0):
        """Asks the program to quit as a user closing the window would, and waits for its exit.

        Sends WM_DELETE_WINDOW when the window announces that protocol, otherwise SIGINT (which
        JUCE turns into a quit request). Returns the exit code; raises WaitTimeout if the
        program is still running after `timeout` (cleanup() then kills it).
        """
        if self.wm is not None and self.window is not None and self._accepts_close_request():
            self.stop_method = "WM_DELETE_WINDOW"
            self.wm.send_close_request(self.window)
            return self.wait_exit(timeout)
        self.stop_method = "SIGINT"
        self.interrupt()
        return self.wait_exit(timeout)

    def make_machine_settings_folder_readonly(self):
        """Mounts the machine-wide settings folder read-only for the running program (in its
        mount namespace), as if it had been made read-only after the start; the folder must
        exist. Needs root, as the namespace does not belong to another user."""
        if os.geteuid() != 0:
            raise SkipTest("making a folder read-only for a running program needs root")
        folder = "/var/" + SETTINGS_FOLDER
        run_tool(["nsenter", "-t", str(self.process.pid), "-m", "--", "/bin/sh", "-c",
                  "mount --bind %s %s && mount -o remount,bind,ro %s %s"
                  % (folder, folder, folder, folder)])

    NUDGE_PROPERTY = "_KOV_TEST_NUDGE"

    def nudge(self):
        """Changes a dummy property on the program's window, which the program ignores.

        JUCE reads X events when its connection's socket becomes readable. An event that Xlib
        has already taken into its queue during another call (a round trip while painting)
        waits there until the next event arrives. On a desktop one always comes soon; on the
        test's X server nothing else may happen, so every wait sends this one at intervals.
        """
        if self.window is not None and self.is_running():
            run_tool(["xprop", "-id", str(self.window), "-f", self.NUDGE_PROPERTY, "8s",
                      "-set", self.NUDGE_PROPERTY, "1"], check=False)

    def interrupt(self):
        """Sends SIGINT to the program."""
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)

    def wait_exit(self, timeout):
        """Waits for the program to end and returns its exit code (negative: killed by signal)."""
        try:
            wait_until(lambda: self.process.poll() is not None, timeout, "the program's exit")
        except WaitTimeout:
            raise WaitTimeout("program still running %.1f s after the quit request"
                              % timeout) from None
        return self.process.returncode

    def is_running(self):
        return self.process is not None and self.process.poll() is None

    def kill(self):
        """Kills the program at once (SIGKILL) and reaps it."""
        if self.is_running():
            self.process.kill()
            self.process.wait(TOOL_TIMEOUT)

    def cleanup(self):
        """Stops the program if it still runs (gracefully, then by force) and removes the
        temporary directories. Safe to call more than once."""
        global _nudge
        if _nudge == self.nudge:
            _nudge = None
        try:
            if self.is_running():
                try:
                    self.close(timeout=3.0)
                except Exception:
                    pass
                self.kill()
        finally:
            if self.stdout_reader is not None:
                self.stdout_reader.stdin.close()  # already, unless the program did not start
                self.stdout_reader.wait(TOOL_TIMEOUT)
                self.stdout_reader = None
            if self.wm is not None:
                self.wm.close()
                self.wm = None
            if self.watcher is not None:
                self.watcher.close()
                self.watcher = None
            if self.root is not None:
                shutil.rmtree(self.root, ignore_errors=True)
                self.root = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.dump_output()
            self.cleanup()
            raise

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self.dump_output()
        self.cleanup()
        return False

    # -- output and settings ------------------------------------------------------------------

    def stdout(self):
        """Everything the program has written to standard output so far (until cleanup())."""
        with open(self.stdout_path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        """Everything the program has written to standard error so far (until cleanup())."""
        with open(self.stderr_path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_stdout(self, text, timeout=5.0):
        """Waits until `text` appears on the program's standard output."""
        wait_until(lambda: text in self.stdout(), timeout, "%r on stdout" % text)

    def dump_output(self):
        """Prints the program's output, for the log of a failed test."""
        if self.root is None:
            return
        for name, path in (("stdout", self.stdout_path), ("stderr", self.stderr_path)):
            if os.path.exists(path):
                with open(path, "r", encoding="utf-8", errors="replace") as f:
                    text = f.read()
                print("---- program %s (%d bytes) ----\n%s" % (name, len(text), text[-4000:]))

    @property
    def user_settings_path(self):
        """The user's settings file, which the program sees at ~/KOV/...; set by start()."""
        return os.path.join(self.home_dir, SETTINGS_FOLDER, SETTINGS_FILE_NAME)

    @property
    def machine_settings_path(self):
        """The machine-wide settings file, which the program sees at /var/KOV/...; set by
        start()."""
        return os.path.join(self.var_dir, SETTINGS_FOLDER, SETTINGS_FILE_NAME)

    def read_user_settings(self):
        """The user's settings as key -> text, or None when the file does not exist."""
        return read_settings_file(self.user_settings_path)

    def read_machine_settings(self):
        """The machine-wide settings as key -> text, or None when the file does not exist."""
        return read_settings_file(self.machine_settings_path)

    # -- window -------------------------------------------------------------------------------

    def _window_property(self, window, name):
        return run_tool(["xprop", "-id", str(window), name], check=False).decode(errors="replace")

    def _window_title(self, window):
        match = re.search(r'=\s*"(.*)"\s*$', self._window_property(window, "WM_NAME"))
        return match.group(1) if match else None

    def _is_our_window(self, window, title):
        pid = re.search(r"=\s*(\d+)", self._window_property(window, "_NET_WM_PID"))
        return (pid is not None and int(pid.group(1)) == self.process.pid
                and self._window_title(window) == title)

    def find_window(self, timeout=15.0, title=WINDOW_TITLE):
        """Waits until this process shows a viewable window with exactly `title`; returns its id.

        Fails early if the program exits meanwhile. (xdotool's own --sync would wait forever,
        and its name match ignores case, so candidates are checked with xprop.)
        """
        pattern = "^" + re.escape(title) + "$"

        def found():
            if self.process.poll() is not None:
                raise AssertionError("program exited with %d before showing its window"
                                     % self.process.returncode)
            out = run_tool(["xdotool", "search", "--name", pattern], check=False)
            for line in out.decode().split():
                window = int(line)
                if self._is_our_window(window, title) and self._map_state(window) == "IsViewable":
                    return window
            return None

        return wait_until(found, timeout, "window %r of pid %d" % (title, self.process.pid))

    def _xwininfo(self, window):
        out = run_tool(["xwininfo", "-id", str(window)]).decode()
        return dict((k.strip(), v.strip()) for k, v in
                    (line.split(":", 1) for line in out.splitlines() if ":" in line))

    def _map_state(self, window):
        try:
            return self._xwininfo(window).get("Map State")
        except RuntimeError:
            return None  # the window went away between the search and this query

    def client_size(self, window=None):
        """(width, height) of the client area of the main window (or of `window`)."""
        info = self._xwininfo(window or self.window)
        return int(info["Width"]), int(info["Height"])

    def position(self, window=None):
        """(x, y) on the screen of the client area's top-left corner of the main window (or of
        `window`)."""
        info = self._xwininfo(window or self.window)
        return int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])

    def title(self):
        """The window's current title (WM_NAME)."""
        return self._window_title(self.window)

    def _accepts_close_request(self):
        return "WM_DELETE_WINDOW" in self._window_property(self.window, "WM_PROTOCOLS")

    # -- mouse and keys -----------------------------------------------------------------------
    # The mouse operations take client coordinates of the main window, or of `window` when
    # given (another window of the program, found with find_window).

    def move_mouse(self, x, y, window=None, timeout=5.0):
        """Moves the pointer to client (x, y) and waits until the server reports it there."""
        window = window or self.window
        run_tool(["xdotool", "mousemove", "--window", str(window), str(x), str(y)])
        left, top = self.position(window)
        target = (left + x, top + y)

        def arrived():
            out = run_tool(["xdotool", "getmouselocation", "--shell"]).decode()
            where = dict(line.split("=", 1) for line in out.split() if "=" in line)
            return (int(where["X"]), int(where["Y"])) == target

        wait_until(arrived, timeout, "pointer at client (%d, %d)" % (x, y))

    def mouse_down(self, x, y, button=1, window=None):
        """Moves to client (x, y) and presses the button there."""
        self.move_mouse(x, y, window)
        run_tool(["xdotool", "mousedown", str(button)])

    def mouse_up(self, x, y, button=1, window=None):
        """Moves to client (x, y) and releases the button there."""
        self.move_mouse(x, y, window)
        run_tool(["xdotool", "mouseup", str(button)])

    def click(self, x, y, button=1, window=None):
        """Presses and releases the button at client (x, y)."""
        self.mouse_down(x, y, button, window)
        run_tool(["xdotool", "mouseup", str(button)])

    def drag(self, points, button=1, window=None):
        """Presses at the first client point, moves through the others, releases at the last."""
        self.mouse_down(*points[0], button=button, window=window)
        for x, y in points[1:]:
            self.move_mouse(x, y, window)
        run_tool(["xdotool", "mouseup", str(button)])

    def focus(self, window=None, timeout=5.0):
        """Gives the main window (or `window`) the keyboard focus and waits until the server
        reports it there."""
        window = window or self.window

        def focused():
            run_tool(["xdotool", "windowfocus", str(window)], check=False)
            out = run_tool(["xdotool", "getwindowfocus"], check=False).decode().strip()
            return out == str(window)

        wait_until(focused, timeout, "keyboard focus on window %d" % window, interval=0.1)

    def key(self, *keys, window=None):
        """Focuses the window and types the keys (xdotool key names, e.g. "space", "ctrl+a")
        through the XTEST extension, as a real keyboard would."""
        self.focus(window)
        run_tool(["xdotool", "key", "--delay", "20"] + list(keys))

    def type_text(self, text, window=None):
        """Focuses the window and types `text` character by character through XTEST."""
        self.focus(window)
        run_tool(["xdotool", "type", "--delay", "20", "--", text])

    def key_down(self, key, window=None):
        """Focuses the window and presses a key without releasing it."""
        self.focus(window)
        run_tool(["xdotool", "keydown", key])

    def key_up(self, key):
        """Releases a key pressed with key_down."""
        run_tool(["xdotool", "keyup", key])

    # -- screenshots --------------------------------------------------------------------------

    def screenshot(self, name="window", window=None):
        """Captures the client area of the main window (or of `window`) into a PNG file and
        returns it as a Screenshot.

        The file is kept in the artifacts directory when there is one, otherwise it lives in
        the run's temporary directory and goes away with cleanup().
        """
        global _screenshot_count
        _screenshot_count += 1
        folder = self.artifacts_dir or self.root
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "%s-%d.png" % (name, _screenshot_count))
        if os.path.exists(path):
            os.remove(path)
        run_tool([IMPORT, "-window", str(window or self.window), path])
        return Screenshot(path)

    def wait_for_screenshot(self, condition, timeout=5.0, name="window", description=None,
                            window=None):
        """Takes screenshots until condition(shot) is truthy and returns that shot.

        On timeout raises WaitTimeout naming `description` and the last file, which stays
        behind for inspection and is also given as the exception's `shot`.
        """
        last = {}

        def check():
            global _screenshot_count
            if "shot" in last:
                os.remove(last["shot"].path)  # keep only the newest attempt, under its number
                _screenshot_count -= 1
            last["shot"] = self.screenshot(name, window)
            return last["shot"] if condition(last["shot"]) else None

        try:
            return wait_until(check, timeout, description or "the expected window contents",
                              interval=0.1)
        except WaitTimeout as e:
            error = WaitTimeout("%s (last screenshot: %s)" % (e, last["shot"].path))
            error.shot = last["shot"]
            raise error from None


# ---------------------------------------------------------------------------------------------
# Test runner


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description="End-to-end test of the KOV program.")
    parser.add_argument("--app", required=True, help="path of the KOV executable")
    parser.add_argument("--artifacts", default=os.path.join(tempfile.gettempdir(),
                                                            "kov-e2e-artifacts"),
                        help="folder for the screenshots kept after the run (its .png files "
                             "from an earlier run are removed)")
    return parser.parse_args(argv)


def run_tests(tests, argv=None, parse=parse_args):
    """Runs each test function with the arguments that parse reads from argv and exits with
    the overall result.

    Exit status 0 when all passed, 1 when any failed, SKIP_EXIT_CODE when all were skipped.
    After the tests, fails if the machine's real settings folders were created or changed.
    """
    args = parse(argv)
    # Screenshots of an earlier run of the same script would be mistaken for this run's.
    if os.path.isdir(args.artifacts):
        for name in os.listdir(args.artifacts):
            if name.endswith(".png"):
                os.remove(os.path.join(args.artifacts, name))
    guard = RealSettingsGuard()
    failed, skipped = [], []
    for test in tests:
        print("[ RUN      ] %s" % test.__name__, flush=True)
        started = time.monotonic()
        try:
            test(args)
        except SkipTest as e:
            skipped.append(test.__name__)
            print("[  SKIPPED ] %s: %s" % (test.__name__, e), flush=True)
            continue
        except Exception:
            failed.append(test.__name__)
            traceback.print_exc(file=sys.stdout)
            print("[  FAILED  ] %s (%.1f s)" % (test.__name__, time.monotonic() - started),
                  flush=True)
            continue
        print("[       OK ] %s (%.1f s)" % (test.__name__, time.monotonic() - started),
              flush=True)
    touched = guard.changes()
    if touched:
        failed.append("real settings untouched")
        print("[  FAILED  ] the run changed the real settings folders: %s" % ", ".join(touched))
    if failed:
        print("%d failed: %s" % (len(failed), ", ".join(failed)))
        sys.exit(1)
    if skipped and len(skipped) == len(tests):
        sys.exit(SKIP_EXIT_CODE)
    sys.exit(0)
