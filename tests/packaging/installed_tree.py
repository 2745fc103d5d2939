"""Checks of an installed copy of the program: a DESTDIR tree of `cmake --install` or the
unpacked contents of the Debian package, both installed with the prefix /usr.

Each check takes the tree's root folder and raises AssertionError naming what is wrong.
"""

import configparser
import functools
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from kovapp import KovApp, run_tool  # noqa: E402

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

APP_ID = "example.kov.kov"  # of the desktop entry, the AppStream listing and the icon
PROGRAM = "usr/bin/kov"
PROGRAM_LINK = "usr/bin/KOV"  # the program's own name, a link to what users type
DESKTOP_ENTRY = "usr/share/applications/%s.desktop" % APP_ID
METAINFO = "usr/share/metainfo/%s.metainfo.xml" % APP_ID
ICON_SIZES = (48, 64, 128, 256, 512)
DOC_DIR = "usr/share/doc/kov"
COPYRIGHT = DOC_DIR + "/copyright"
CHANGELOG = DOC_DIR + "/changelog.gz"
README = DOC_DIR + "/README.md"
MAN_PAGE = "usr/share/man/man1/kov.1.gz"
MAN_PAGE_LINK = "usr/share/man/man1/KOV.1.gz"  # the page of the program's own name
USER_UNIT_DIR = "usr/lib/systemd/user"
# Files of these kinds in resources/ are systemd user units, installed as they are named.
UNIT_SUFFIXES = (".service", ".socket", ".timer", ".path", ".target")

# The words software centres and desktop menus find KOV by.
KEYWORDS = ("MIDI", "OSC", "sequencer", "grid", "Launchpad", "control surface")


def readme_pictures():
    """Path -> alternative text of each picture that the README shows, in its order; the path as
    the README names it (relative to itself)."""
    pictures = {}
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        for text, path in re.findall(r"!\[([^\]]*)\]\(([^)\s]+)\)", f.read()):
            pictures.setdefault(path, text)
    return pictures


def readme_images():
    return sorted(readme_pictures())


def icon_path(size):
    return "usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID)


def user_units():
    return sorted(name for name in os.listdir(os.path.join(SOURCE_DIR, "resources"))
                  if name.endswith(UNIT_SUFFIXES))


# Every file that is installed, with its permission bits; nothing else may be.
EXPECTED_FILES = dict([(PROGRAM, 0o755), (PROGRAM_LINK, 0o777), (DESKTOP_ENTRY, 0o644),
                       (METAINFO, 0o644), (COPYRIGHT, 0o644), (CHANGELOG, 0o644),
                       (README, 0o644), (MAN_PAGE, 0o644), (MAN_PAGE_LINK, 0o777)]
                      + [(DOC_DIR + "/" + image, 0o644) for image in readme_images()]
                      + [(icon_path(size), 0o644) for size in ICON_SIZES]
                      + [(USER_UNIT_DIR + "/" + unit, 0o644) for unit in user_units()])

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
    missing = set(KEYWORDS) - set(entry.get("Keywords", "").split(";"))
    assert not missing, "Keywords=%r lacks %s" % (entry.get("Keywords"), sorted(missing))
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
    for size in ICON_SIZES:
        path = os.path.join(root, icon_path(size))
        assert png_size(path) == (size, size), \
            "%s is %d x %d, expected %d x %d" % ((path,) + png_size(path) + (size, size))


def check_copyright(root):
    """Debian's machine-readable format; each licence named by its text in common-licenses,
    where the GPL-3 is the project's LICENSE word for word."""
    with open(os.path.join(root, COPYRIGHT), encoding="utf-8") as f:
        text = f.read()
    paragraphs = [dict(re.findall(r"^(\S+): *(.*)$", p, re.MULTILINE)) for p in text.split("\n\n")]
    assert paragraphs[0].get("Format") == \
        "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", \
        "%s does not start with the Format of the machine-readable copyright" % COPYRIGHT
    files = [p for p in paragraphs if "Files" in p]
    assert files and files[0]["Files"] == "*" and files[0]["License"] == "GPL-3", \
        "%s: the first Files paragraph is %r" % (COPYRIGHT, files[:1])
    for licence in {p["License"] for p in files}:
        assert '"/usr/share/common-licenses/%s"' % licence in text, \
            "%s does not point at the text of %s" % (COPYRIGHT, licence)
    with open("/usr/share/common-licenses/GPL-3", encoding="utf-8") as common, \
            open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as source:
        assert common.read() == source.read(), "LICENSE is not the GPL-3 of common-licenses"


def check_changelog(root):
    with gzip.open(os.path.join(root, CHANGELOG), "rt", encoding="utf-8") as installed, \
            open(os.path.join(SOURCE_DIR, "docs", "changelog"), encoding="utf-8") as source:
        assert installed.read() == source.read(), "%s is not docs/changelog" % CHANGELOG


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
    """man renders the page without a warning, with the sections a manual page has; the page
    of the program's own name is a link to it."""
    link = os.path.join(root, MAN_PAGE_LINK)
    assert os.path.islink(link) and os.readlink(link) == os.path.basename(MAN_PAGE), \
        "%s is not a link to %s" % (MAN_PAGE_LINK, os.path.basename(MAN_PAGE))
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


def appstream_validate(command, target):
    """appstreamcli's `validate` or `validate-tree` of target, pedantic and offline; fails on
    any error or warning, and prints the report (its hints stay in the test's log)."""
    done = subprocess.run(["appstreamcli", command, "--pedantic", "--no-net", target],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    report = done.stdout.decode(errors="replace")
    print("appstreamcli %s %s:\n%s" % (command, target, report), flush=True)
    problems = re.findall(r"^\s*[EW]: .*$", report, re.MULTILINE)
    assert done.returncode == 0 and not problems, \
        "appstreamcli %s %s (exit %d):\n%s" % (command, target, done.returncode, report)


def program_version(program):
    """The version that the program at this path prints."""
    return run_tool([program, "--version"]).decode().split()[-1]


def check_metainfo(root):
    """The software centres' listing validates beside the desktop entry and the icons, and
    names what the package holds."""
    appstream_validate("validate-tree", root)
    component = ElementTree.parse(os.path.join(root, METAINFO)).getroot()
    assert component.findtext("id") == APP_ID, "id %r" % component.findtext("id")
    assert component.findtext("launchable[@type='desktop-id']") == \
        os.path.basename(DESKTOP_ENTRY), "launchable %r" % component.findtext("launchable")
    assert component.findtext("project_license") == "GPL-3.0-only", \
        "project_license %r" % component.findtext("project_license")
    for element, expected in (("keywords/keyword", KEYWORDS), ("provides/binary", ["kov"]),
                              ("categories/category", DESKTOP_FIELDS["Categories"].split(";"))):
        missing = set(expected) - {e.text for e in component.findall(element)} - {""}
        assert not missing, "no %s %s" % (element, sorted(missing))
    version = program_version(os.path.join(root, PROGRAM))
    releases = [(r.get("version"), r.get("date")) for r in component.findall("releases/release")]
    assert releases and releases[0][0] == version \
        and re.fullmatch(r"\d{4}-\d{2}-\d{2}", releases[0][1] or ""), \
        "releases %r; the program is %s" % (releases, version)
    assert component.find("content_rating[@type='oars-1.1']") is not None, "no content_rating"


def metainfo_shows_the_readme_pictures_once_published(args):
    """Built with the README's web address, the listing shows its pictures as screenshots,
    captioned with their alternative texts, and still validates."""
    url = "https://kov.example/readme"
    with tempfile.TemporaryDirectory() as folder:
        metainfo = os.path.join(folder, APP_ID + ".metainfo.xml")
        run_tool(["/usr/bin/python3", os.path.join(SOURCE_DIR, "resources", "make_metainfo.py"),
                  os.path.join(SOURCE_DIR, "resources", APP_ID + ".metainfo.xml.in"), metainfo,
                  "--changelog", os.path.join(SOURCE_DIR, "docs", "changelog"),
                  "--readme", os.path.join(SOURCE_DIR, "README.md"),
                  "--version", program_version(args.app),
                  "--screenshots-url", url + "/"])
        appstream_validate("validate", metainfo)
        shots = [(s.get("type"), s.findtext("caption"), s.findtext("image"))
                 for s in ElementTree.parse(metainfo).getroot().findall("screenshots/screenshot")]
    expected = [("default" if n == 0 else None, text, url + "/" + path)
                for n, (path, text) in enumerate(readme_pictures().items())]
    assert shots == expected, "screenshots %r, expected %r" % (shots, expected)


def check_no_rpath(root):
    dynamic = run_tool(["readelf", "-d", os.path.join(root, PROGRAM)]).decode()
    paths = re.findall(r"\((?:RPATH|RUNPATH)\).*", dynamic)
    assert not paths, "%s carries a library search path: %s" % (PROGRAM, paths)


TREE_CHECKS = [check_files, check_program_link, check_desktop_entry, check_icons, check_metainfo,
               check_copyright, check_changelog, check_documentation, check_manual_page,
               check_no_rpath]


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
