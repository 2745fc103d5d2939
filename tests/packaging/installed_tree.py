"""Checks of an installed copy of the program: a DESTDIR tree of `cmake --install` or the
unpacked contents of the Debian package, both installed with the prefix /usr.

Each check takes the tree's root folder and raises AssertionError naming what is wrong.
"""

import configparser
import functools
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from kovapp import KovApp, run_tool  # noqa: E402

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

PROGRAM = "usr/bin/KOV"
DESKTOP_ENTRY = "usr/share/applications/kov.desktop"
ICON_SIZES = (48, 256)
LICENCE = "usr/share/doc/kov/copyright"


def icon_path(size):
    return "usr/share/icons/hicolor/%dx%d/apps/kov.png" % (size, size)


# Every file that is installed, with its permission bits; nothing else may be.
EXPECTED_FILES = dict([(PROGRAM, 0o755), (DESKTOP_ENTRY, 0o644), (LICENCE, 0o644)]
                      + [(icon_path(size), 0o644) for size in ICON_SIZES])

DESKTOP_FIELDS = {"Type": "Application", "Categories": "AudioVideo;Audio;Midi;",
                  "Terminal": "false"}


def installed_files(root):
    """Relative path -> permission bits of every file and symbolic link under root."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            path = os.path.join(dirpath, name)
            found[os.path.relpath(path, root)] = os.lstat(path).st_mode & 0o7777
    return found


def check_files(root):
    found = installed_files(root)
    problems = ["missing: %s" % p for p in sorted(set(EXPECTED_FILES) - set(found))]
    problems += ["not expected: %s" % p for p in sorted(set(found) - set(EXPECTED_FILES))]
    problems += ["%s has mode %o, expected %o" % (p, found[p], mode)
                 for p, mode in sorted(EXPECTED_FILES.items()) if p in found and found[p] != mode]
    assert not problems, "installed files under %s:\n  %s" % (root, "\n  ".join(problems))


def check_desktop_entry(root):
    path = os.path.join(root, DESKTOP_ENTRY)
    done = subprocess.run(["desktop-file-validate", path], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=30)
    report = done.stdout.decode(errors="replace").strip()
    assert done.returncode == 0 and not report, \
        "desktop-file-validate %s (exit %d):\n%s" % (path, done.returncode, report)

    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    entry = parser["Desktop Entry"]
    for key, value in DESKTOP_FIELDS.items():
        assert entry.get(key) == value, "%s=%r, expected %r" % (key, entry.get(key), value)
    for key in ("Name", "Comment"):
        assert entry.get(key, "").strip(), "%s is missing or empty" % key
    # The menu starts the program by name from PATH and finds the icon in the hicolor theme.
    assert "usr/bin/" + entry.get("Exec", "") == PROGRAM, "Exec=%r" % entry.get("Exec")
    assert all(icon_path(size).endswith("/%s.png" % entry.get("Icon")) for size in ICON_SIZES), \
        "Icon=%r does not name the installed icon" % entry.get("Icon")


def png_size(path):
    """(width, height) from a PNG file's header; raises AssertionError if it is no PNG."""
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n" and header[12:16] == b"IHDR", \
        "%s is not a PNG file" % path
    return struct.unpack(">II", header[16:24])


def check_icons(root):
    with tempfile.TemporaryDirectory() as drawn:
        run_tool(["/usr/bin/python3", os.path.join(SOURCE_DIR, "resources", "make_icon.py"),
                  drawn], timeout=60)
        for size in ICON_SIZES:
            path = os.path.join(root, icon_path(size))
            assert png_size(path) == (size, size), \
                "%s is %d x %d, expected %d x %d" % ((path,) + png_size(path) + (size, size))
            with open(path, "rb") as installed, \
                    open(os.path.join(drawn, "icon_%d.png" % size), "rb") as fresh:
                assert installed.read() == fresh.read(), \
                    "%s differs from what resources/make_icon.py draws now: regenerate and " \
                    "commit the icons" % path


def check_licence(root):
    with open(os.path.join(root, LICENCE), encoding="utf-8") as installed, \
            open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as source:
        assert installed.read() == source.read(), "%s is not the project's LICENSE" % LICENCE


def check_no_rpath(root):
    dynamic = run_tool(["readelf", "-d", os.path.join(root, PROGRAM)]).decode()
    paths = re.findall(r"\((?:RPATH|RUNPATH)\).*", dynamic)
    assert not paths, "%s carries a library search path: %s" % (PROGRAM, paths)


TREE_CHECKS = [check_files, check_desktop_entry, check_icons, check_licence, check_no_rpath]


def tree_tests(root):
    """The checks above as test functions for kovapp.run_tests, all on the tree at root."""
    return [functools.wraps(check)(lambda args, check=check: check(root)) for check in TREE_CHECKS]


def program_shows_its_window_and_quits(args):
    """The program at args.app shows its main window and exits with 0 on the close request."""
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        code = app.close(timeout=5.0)
        assert app.stop_method == "WM_DELETE_WINDOW", \
            "the window did not accept the close request; stopped with %s" % app.stop_method
        assert code == 0, "exit code %d after the close request" % code
