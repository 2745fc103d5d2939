"""The settings file survives what a disk, an editor and a kill can do to it.

A file that is not a settings document (truncated, binary, nested 30 000 levels deep) is moved
to Pendrax_KOV16x16.xml.bad with its bytes and the program starts from the defaults; a folder
made read-only after the start gives one line at the first failed save, the window keeps
repainting meanwhile, and the exit status is 1 with the change unsaved; a kill during a save,
caught in the act, leaves the old or the new file whole, and the next start removes the
temporary file; a file just under the reader's 1 MiB, which the program's layout would write
larger, is never written past it, and the next start reads every setting. Each case has
settings folders of its own.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (SETTINGS_FILE_NAME, KovApp, _open_display, centre,  # noqa: E402
                    dominated_by, grid_point, run_tests, wait_until)
from oscpeer import CONNECT_BUTTON, Peer, midi_word, wait_for_link_socket  # noqa: E402

# The machine-wide settings file where the program sees it (the test sees it elsewhere).
PROGRAM_PATH = "/var/KOV/" + SETTINGS_FILE_NAME
CLIENT_SIZE = (852, 808)  # layout "16x16+X" at 100 %, the defaults
SAVE_TIMEOUT = 5.0        # the store writes about a second after the last change
SIZE_LIMIT = 1 << 20      # the largest settings file that the program reads
TEMPORARY_NAME = re.compile(r"^Pendrax_KOV16x16_temp[0-9a-f]+\.xml$")
PANEL_BACKGROUND = (640, 17)  # no control there
REPAINT_LIMIT = 0.1       # seconds from an LED message to the changed pixel, at most
QUIT_TIMEOUT = 5.0


# What the program stores shortly after every start; seeded, so that no save follows the start.
STARTUP_SETTINGS = dict({"layout": "16x16+X", "controller": "<< none >>"},
                        **{"rotation%d" % n: "0 Degree" for n in range(1, 5)})


def settings_lines(app):
    """The program's own lines on stderr about its settings files."""
    return [line for line in app.stderr().splitlines()
            if line.startswith("KOV: ") and SETTINGS_FILE_NAME in line]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def temporary_files(folder):
    return sorted(n for n in os.listdir(folder) if TEMPORARY_NAME.match(n))


# ---------------------------------------------------------------------------------------------


VALID = ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<PROPERTIES>\r\n'
         '  <VALUE name="layout" val="16x8+X"/>\r\n  <VALUE name="zoom" val="125"/>\r\n'
         '</PROPERTIES>\r\n').encode()
BROKEN_FILES = {
    # Cut after the layout's value: a reader that takes what it can would start small.
    "truncated": VALID[:VALID.index(b"/>") + 2],
    "binary": bytes((i * 37 + 11) % 256 for i in range(4096)),
    "30 000 levels": b"<PROPERTIES>" + b"<a>" * 30000 + b"</a>" * 30000 + b"</PROPERTIES>",
}


def broken_files_go_to_bad_and_the_program_starts_from_the_defaults(args):
    for name, data in BROKEN_FILES.items():
        app = KovApp(args.app, artifacts_dir=args.artifacts,
                     prepare=lambda a, data=data: write_bytes(a.machine_settings_path, data))
        with app:
            path = app.machine_settings_path
            bad = path + ".bad"
            assert os.path.exists(bad), "%s: no %s" % (name, bad)
            assert read_bytes(bad) == data, "%s: the .bad file lost bytes" % name
            assert app.client_size() == CLIENT_SIZE, \
                "%s: window %s, not the default layout" % (name, app.client_size())
            # Written anew at the start; what the program stores after that is its defaults.
            stored = app.read_machine_settings()
            assert stored.get("layout", "16x16+X") == "16x16+X" and "zoom" not in stored, \
                "%s: %r" % (name, stored)
            lines = settings_lines(app)
            named = [line for line in lines
                     if '"%s"' % PROGRAM_PATH in line and '"%s.bad"' % PROGRAM_PATH in line]
            assert len(lines) == 1 and len(named) == 1, "%s: stderr %r" % (name, lines)
            print("%s: %s (screenshot %s)"
                  % (name, lines[0], app.screenshot("defaults-after-" + name.replace(" ", "")).path))
            assert app.close(QUIT_TIMEOUT) == 0, "%s: exit status" % name


# ---------------------------------------------------------------------------------------------


class PixelProbe:
    """Reads single pixels of a window straight from the X server, in about a millisecond."""

    def __init__(self, window):
        self.xlib, self.display = _open_display()
        self.window = window
        self.xlib.XGetImage.restype = ctypes.c_void_p
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_ulong, ctypes.c_int]
        self.xlib.XGetPixel.restype = ctypes.c_ulong
        self.xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def rgb(self, x, y):
        image = self.xlib.XGetImage(self.display, self.window, x, y, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            raise RuntimeError("XGetImage failed at (%d, %d)" % (x, y))
        # A few hundred 1 x 1 images over a test: left for the process's end to free.
        pixel = self.xlib.XGetPixel(image, 0, 0)
        return (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF

    def close(self):
        self.xlib.XCloseDisplay(self.display)


def a_read_only_folder_after_the_start_is_said_once_and_exits_with_status_1(args):
    with Peer() as peer:
        stored = dict(STARTUP_SETTINGS, oscRemoteHost="127.0.0.1",
                      oscPortWrite=str(peer.remote_port), oscPortRead=str(peer.local_port))
        with KovApp(args.app, machine_settings=stored, artifacts_dir=args.artifacts) as app:
            # The editors hold what is stored: Connect OSC changes no setting.
            app.click(*centre(CONNECT_BUTTON))
            wait_for_link_socket(app, peer.local_port)
            app.make_machine_settings_folder_readonly()
            before = read_bytes(app.machine_settings_path)

            app.click(*PANEL_BACKGROUND)  # the keyboard focus on the panel
            app.key("ctrl+equal")  # zoom 110 %: the change that cannot be saved
            changed_at = time.monotonic()
            scale = 1.1
            wait_until(lambda: app.client_size() == tuple(int(v * scale + 0.5)
                                                          for v in CLIENT_SIZE),
                       5.0, "the window at 110 %")
            x, y = (int(v * scale + 0.5) for v in grid_point(0, 0))
            probe = PixelProbe(app.window)
            slowest, toggles, velocity = 0.0, 0, 1
            try:
                # LED (0, 0) alternates green and red until well past the failed save.
                while time.monotonic() < changed_at + 2.0 or not settings_lines(app):
                    assert time.monotonic() < changed_at + 2.0 + SAVE_TIMEOUT, \
                        "no line about the failed save"
                    sent = time.monotonic()
                    peer.send("/midi1", midi_word(0x90, 0, velocity))
                    colour = dominated_by(1 if velocity < 64 else 0, 100)
                    while not colour(probe.rgb(x, y)):
                        assert time.monotonic() - sent < 2.0, "LED (0, 0) never changed"
                        time.sleep(0.001)
                    slowest = max(slowest, time.monotonic() - sent)
                    toggles += 1
                    velocity = 64 if velocity == 1 else 1
            finally:
                probe.close()
            print("%d LED changes while the save failed, slowest repaint %.1f ms"
                  % (toggles, slowest * 1000))
            assert slowest <= REPAINT_LIMIT, "the window waited %.0f ms" % (slowest * 1000)

            lines = settings_lines(app)
            assert len(lines) == 1, "stderr: %r" % lines
            assert '"%s"' % PROGRAM_PATH in lines[0] \
                and "Read-only file system" in lines[0], lines[0]
            print("failed save: %s" % lines[0])

            status = app.close(QUIT_TIMEOUT)
            lines = settings_lines(app)
            assert status == 1, "exit status %d with the change unsaved" % status
            assert len(lines) == 2 and "lost" in lines[1], "stderr: %r" % lines
            print("at exit: %s" % lines[1])
            assert read_bytes(app.machine_settings_path) == before, "the file changed"


# ---------------------------------------------------------------------------------------------


class FolderWatch:
    """Reports files created in, or renamed into, one folder (inotify, through libc)."""

    IN_MOVED_TO = 0x80
    IN_CREATE = 0x100

    def __init__(self, folder, events):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), events) < 0:
            raise OSError(ctypes.get_errno(), "inotify on %s" % folder)

    def wait_for(self, matches, timeout):
        """Waits until an event names a file whose name satisfies matches(name); returns the
        name."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("no matching file created within %.1f s" % timeout)
            data = os.read(self.fd, 65536)
            while data:
                _, _, _, length = struct.unpack("iIII", data[:16])
                name = data[16:16 + length].rstrip(b"\0").decode()
                data = data[16 + length:]
                if matches(name):
                    return name

    def close(self):
        os.close(self.fd)


def copy_folder(source):
    """A prepare function that gives the next run the machine-wide folder `source` held."""
    def prepare(app):
        target = os.path.dirname(app.machine_settings_path)
        os.makedirs(target, exist_ok=True)
        for name in os.listdir(source):
            shutil.copy2(os.path.join(source, name), os.path.join(target, name))
    return prepare


# When each run is killed: as the save creates its temporary file (caught in the act), or as
# the rename puts the new file in place (before the folder is synced).
KILLS = [("temporary file created", FolderWatch.IN_CREATE, TEMPORARY_NAME.match),
         ("new file renamed into place", FolderWatch.IN_MOVED_TO,
          lambda name: name == SETTINGS_FILE_NAME),
         ("temporary file created", FolderWatch.IN_CREATE, TEMPORARY_NAME.match)]


def a_kill_during_a_save_leaves_a_whole_file_and_the_next_start_removes_the_litter(args):
    kept = tempfile.mkdtemp(prefix="kov-e2e-kills-")
    try:
        kill_during_saves(args, kept)
    finally:
        shutil.rmtree(kept, ignore_errors=True)


def kill_during_saves(args, kept):
    """Each run but the last is killed during a save of a zoom change; the next run starts from
    the folder that the kill left."""
    left_behind = None
    caught = 0
    zoom = "100"
    for run in range(len(KILLS) + 1):
        prepare = copy_folder(left_behind) if left_behind else None
        with KovApp(args.app, machine_settings=None if prepare else STARTUP_SETTINGS,
                    prepare=prepare, artifacts_dir=args.artifacts) as app:
            folder = os.path.dirname(app.machine_settings_path)
            assert temporary_files(folder) == [], "run %d: the temporary file is still there" % run
            assert app.read_machine_settings().get("zoom", "100") == zoom
            if run == len(KILLS):
                assert app.close(QUIT_TIMEOUT) == 0
                break
            moment, events, matches = KILLS[run]
            watch = FolderWatch(folder, events)
            try:
                app.click(*PANEL_BACKGROUND)  # the keyboard focus on the panel
                app.key("ctrl+equal")
                watch.wait_for(matches, SAVE_TIMEOUT)
                os.kill(app.process.pid, signal.SIGKILL)
                app.process.wait(5.0)
            finally:
                watch.close()
            left = temporary_files(folder)
            caught += bool(left)
            after = app.read_machine_settings()  # raises unless the file is whole
            new_zoom = {"100": "110", "110": "125", "125": "150"}[zoom]
            assert after.get("zoom", "100") in (zoom, new_zoom), "run %d: %r" % (run, after)
            assert after.get("layout") == "16x16+X", "run %d: %r" % (run, after)
            print("run %d: killed as the %s: %s; the file holds zoom %s"
                  % (run, moment, "temporary file %s left" % left[0] if left else "no temporary file",
                     after.get("zoom", "100")))
            zoom = after.get("zoom", "100")
            left_behind = os.path.join(kept, "run-%d" % run)
            shutil.copytree(folder, left_behind)
    assert caught > 0, "no kill caught the save in the act"
    assert zoom != "100", "no save completed before its kill"


# ---------------------------------------------------------------------------------------------


def zoomed(scale):
    """The window's client size at a zoom of scale (1.1 for 110 %)."""
    return tuple(int(v * scale + 0.5) for v in CLIENT_SIZE)


def compact_settings_near_the_limit(values):
    """A settings document of values on one line, as an editor may leave it, filled with keys
    to a few dozen bytes under the limit: indented as the program writes it, it is larger than
    the limit."""
    head = "<PROPERTIES>" + "".join('<VALUE name="%s" val="%s"/>' % (k, v)
                                    for k, v in values.items())
    fillers = []
    size = len(head) + len("</PROPERTIES>")
    while True:
        filler = '<VALUE name="filler%d" val="%s"/>' % (len(fillers), "x" * 200)
        if size + len(filler) > SIZE_LIMIT - 64:
            break
        fillers.append(filler)
        size += len(filler)
    return (head + "".join(fillers) + "</PROPERTIES>").encode()


def a_file_near_the_size_limit_is_never_written_past_it(args):
    data = compact_settings_near_the_limit(dict(STARTUP_SETTINGS, zoom="110"))
    kept = tempfile.mkdtemp(prefix="kov-e2e-near-limit-")
    try:
        def seed(app):
            write_bytes(app.machine_settings_path, data)

        with KovApp(args.app, prepare=seed, artifacts_dir=args.artifacts) as app:
            wait_until(lambda: app.client_size() == zoomed(1.1), 5.0, "the window at 110 %")
            app.click(*PANEL_BACKGROUND)  # the keyboard focus on the panel
            app.key("ctrl+equal")  # 125 %: kept in the user's file beside the one it cannot grow
            wait_until(lambda: (app.read_user_settings() or {}).get("zoom") == "125",
                       SAVE_TIMEOUT, "zoom 125 in the user's file")
            assert app.close(QUIT_TIMEOUT) == 0, "exit status"
            assert settings_lines(app) == [], "stderr: %r" % settings_lines(app)
            assert read_bytes(app.machine_settings_path) == data, "the machine-wide file changed"
            for name, path in (("user", app.user_settings_path),
                               ("machine", app.machine_settings_path)):
                shutil.copytree(os.path.dirname(path), os.path.join(kept, name))

        def restore(app):
            for name, path in (("user", app.user_settings_path),
                               ("machine", app.machine_settings_path)):
                shutil.copytree(os.path.join(kept, name), os.path.dirname(path))

        with KovApp(args.app, prepare=restore, artifacts_dir=args.artifacts) as app:
            wait_until(lambda: app.client_size() == zoomed(1.25), 5.0, "the window at 125 %")
            for path in (app.machine_settings_path, app.user_settings_path):
                folder = os.path.dirname(path)
                assert not [n for n in os.listdir(folder) if ".bad" in n], os.listdir(folder)
            print("a %d-byte file read twice, never rewritten; zoom 125 %% from the user's file "
                  "(screenshot %s)" % (len(data), app.screenshot("near-limit").path))
            assert app.close(QUIT_TIMEOUT) == 0
            assert settings_lines(app) == [], "stderr: %r" % settings_lines(app)
    finally:
        shutil.rmtree(kept, ignore_errors=True)


if __name__ == "__main__":
    run_tests([broken_files_go_to_bad_and_the_program_starts_from_the_defaults,
               a_read_only_folder_after_the_start_is_said_once_and_exits_with_status_1,
               a_kill_during_a_save_leaves_a_whole_file_and_the_next_start_removes_the_litter,
               a_file_near_the_size_limit_is_never_written_past_it])
