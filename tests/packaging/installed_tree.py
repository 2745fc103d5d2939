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

PROGRAM = "usr/bin/kov"
PROGRAM_LINK = "usr/bin/KOV"  # the program's own name, a link to what users type
DESKTOP_ENTRY = "usr/share/applications/kov.desktop"
ICON_SIZES = (48, 256)
DOC_DIR = "usr/share/doc/kov"
LICENCE = DOC_DIR + "/copyright"
README = DOC_DIR + "/README.md"
MAN_PAGE = "usr/share/man/man1/kov.1.gz"


def readme_images():
    """The pictures that the README shows, as it names them (relative to itself)."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        return sorted(set(re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", f.read())))


def icon_path(size):
    return "usr/share/icons/hicolor/%dx%d/apps/kov.png" % (size, size)


# Every file that is installed, with its permission bits; nothing else may be.
EXPECTED_FILES = dict([(PROGRAM, 0o755), (PROGRAM_LINK, 0o777), (DESKTOP_ENTRY, 0o644),
                       (LICENCE, 0o644), (README, 0o644), (MAN_PAGE, 0o644)]
                      + [(DOC_DIR + "/" + image, 0o644) for image in readme_images()]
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


def check_program_link(root):
    link = os.path.join(root, PROGRAM_LINK)
    assert os.path.islink(link) and os.readlink(link) == "kov", \
        "%s is not a link to kov: %s" % (PROGRAM_LINK,
                                          os.readlink(link) if os.path.islink(link) else "a file")
    for command in (PROGRAM, PROGRAM_LINK):
        out = run_tool([os.path.join(root, command), "--version"]).decode()
        assert re.fullmatch(r"KOV \d+\.\d+\.\d+\n", out), "%s --version: %r" % (command, out)


def check_documentation(root):
    with open(os.path.join(root, README), encoding="utf-8") as installed, \
            open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as source:
        assert installed.read() == source.read(), "%s is not the project's README" % README
    images = readme_images()
    assert images, "the README shows no picture"
    for image in images:
        with open(os.path.join(root, DOC_DIR, image), "rb") as installed, \
                open(os.path.join(SOURCE_DIR, image), "rb") as source:
            assert installed.read() == source.read(), "%s/%s differs" % (DOC_DIR, image)


def check_manual_page(root):
    """man renders the page without a warning, with the sections a manual page has."""
    done = subprocess.run(["man", "--warnings", "-l", os.path.join(root, MAN_PAGE)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                          env=dict(os.environ, MANWIDTH="80"))
    # Bold and underlined text come as overstruck characters: keep the characters.
    page = re.sub(r".\x08", "", done.stdout.decode(errors="replace"))
    warnings = done.stderr.decode(errors="replace").strip()
    assert done.returncode == 0 and not warnings, \
        "man -l %s (exit %d):\n%s" % (MAN_PAGE, done.returncode, warnings)
    for heading in ("NAME", "SYNOPSIS", "OPTIONS", "FILES", "SEE ALSO"):
        assert re.search(r"^%s$" % heading, page, re.MULTILINE), "no section %s" % heading
    for mention in ("kov - ", "--help", "--version", "/var/KOV/Pendrax_KOV16x16.xml",
                    "/usr/share/doc/kov/README.md"):
        assert mention in page, "the page does not mention %r" % mention


def check_no_rpath(root):
    dynamic = run_tool(["readelf", "-d", os.path.join(root, PROGRAM)]).decode()
    paths = re.findall(r"\((?:RPATH|RUNPATH)\).*", dynamic)
    assert not paths, "%s carries a library search path: %s" % (PROGRAM, paths)


TREE_CHECKS = [check_files, check_program_link, check_desktop_entry, check_icons, check_licence,
               check_documentation, check_manual_page, check_no_rpath]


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
