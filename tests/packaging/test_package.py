"""The Debian package that cpack builds: its name and control fields, Depends that cover the
libraries the program needs, exactly the installed files owned by root, a stripped program,
no error or warning from lintian, the same checks of the unpacked files as for
`cmake --install`, and the packaged program showing its window and quitting.

Usage: test_package.py --cpack CPACK --config CPackConfig.cmake --version VERSION
                       --out DIR --artifacts DIR
The output folder is emptied first; the package and its unpacked files stay there.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from installed_tree import (  # noqa: E402
    EXPECTED_FILES, PROGRAM, program_shows_its_window_and_quits, tree_tests)
from kovapp import run_tool, run_tests  # noqa: E402

CPACK_TIMEOUT = 300
LINTIAN_TIMEOUT = 300

# Depends must name these: the C library, ALSA (linked), X11 (loaded at run time), and the web
# server's libuv plugin (loaded at run time).
REQUIRED_DEPENDS = ["libc6", "libasound2", "libx11-6", "libwebsockets-evlib-uv"]

# The CMake project's "version", and what build_package() found: "path", "fields",
# "contents" and "root" (of the unpacked files).
package = {}


def build_package(cpack, config, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    done = subprocess.run([cpack, "--config", config, "-B", out], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=CPACK_TIMEOUT)
    print(done.stdout.decode(errors="replace"), flush=True)
    if done.returncode != 0:
        sys.exit("cpack failed with %d" % done.returncode)
    debs = glob.glob(os.path.join(out, "*.deb"))
    if len(debs) != 1:
        sys.exit("cpack made %d .deb files in %s: %s" % (len(debs), out, debs))
    package["path"] = debs[0]
    fields = run_tool(["dpkg-deb", "--field", debs[0]]).decode()
    # Continuation lines (of Description) start with a space.
    package["fields"] = dict(re.findall(r"^(\S+): ?(.*(?:\n .*)*)", fields, re.MULTILINE))
    package["contents"] = run_tool(["dpkg-deb", "--contents", debs[0]]).decode()
    package["root"] = os.path.join(out, "unpacked")
    run_tool(["dpkg-deb", "--extract", debs[0], package["root"]], timeout=60)


def depends_names(depends):
    """The package names in a Depends value: alternatives and version bounds dropped."""
    return {re.match(r"\s*([^\s(]+)", alternative).group(1)
            for item in depends.split(",") for alternative in item.split("|")}


def file_name_and_control_fields(args):
    fields = package["fields"]
    arch = run_tool(["dpkg", "--print-architecture"]).decode().strip()
    expected_name = "kov_%s_%s.deb" % (package["version"], arch)
    assert os.path.basename(package["path"]) == expected_name, \
        "package file %s, expected %s" % (os.path.basename(package["path"]), expected_name)
    for key, value in (("Package", "kov"), ("Version", package["version"]), ("Architecture", arch),
                       ("Section", "sound")):
        assert fields.get(key) == value, "%s: %r, expected %r" % (key, fields.get(key), value)
    assert re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", fields.get("Maintainer", "")), \
        "Maintainer: %r" % fields.get("Maintainer")
    summary, _, long_text = fields.get("Description", "").partition("\n")
    assert summary.strip() and long_text.strip(), \
        "Description needs a summary line and a long text: %r" % fields.get("Description")
    missing = set(REQUIRED_DEPENDS) - depends_names(fields.get("Depends", ""))
    assert not missing, "Depends %r lacks %s" % (fields.get("Depends"), sorted(missing))


def listing_holds_the_installed_files_owned_by_root(args):
    # One line per entry: mode, owner/group, size, date, time, path ("./usr/bin/kov", or
    # "./usr/bin/" for a folder, or "./usr/bin/KOV -> kov" for a link).
    entries = [line.split(" -> ")[0].split() for line in package["contents"].splitlines()
               if line.strip()]
    paths = [entry[-1] for entry in entries]
    files = {p[2:] for p in paths if not p.endswith("/")}
    assert files == set(EXPECTED_FILES), \
        "dpkg-deb --contents: missing %s, not expected %s" \
        % (sorted(set(EXPECTED_FILES) - files), sorted(files - set(EXPECTED_FILES)))
    folders = {p[2:].rstrip("/") for p in paths if p.endswith("/")} - {""}
    stray = sorted(f for f in folders if not any(e.startswith(f + "/") for e in EXPECTED_FILES))
    assert not stray, "folders that hold none of the files: %s" % stray
    not_root = [" ".join(entry) for entry in entries if entry[1] != "root/root"]
    assert not not_root, "entries not owned by root:\n  %s" % "\n  ".join(not_root)


def program_is_stripped(args):
    sections = run_tool(["readelf", "--section-headers", "--wide",
                         os.path.join(package["root"], PROGRAM)]).decode()
    kept = sorted(set(re.findall(r"\s(\.symtab|\.debug_\w+)\s", sections)))
    assert not kept, "%s keeps %s" % (PROGRAM, ", ".join(kept))


def lintian_finds_no_error_or_warning(args):
    """Debian's package checker, with every tag shown: the informational and pedantic ones
    are printed to the log, an error or a warning fails."""
    done = subprocess.run(["lintian", "--info", "--pedantic", "--fail-on", "error,warning",
                           package["path"]], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=LINTIAN_TIMEOUT)
    report = done.stdout.decode(errors="replace")
    print("lintian %s:\n%s" % (package["path"], report), flush=True)
    problems = [line for line in report.splitlines() if line.startswith(("E:", "W:"))]
    assert done.returncode == 0 and not problems, \
        "lintian (exit %d):\n%s%s" % (done.returncode, report,
                                      done.stderr.decode(errors="replace"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--cpack", "--config", "--version", "--out", "--artifacts"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    build_package(args.cpack, args.config, args.out)
    package["version"] = args.version
    run_tests([file_name_and_control_fields, listing_holds_the_installed_files_owned_by_root,
               program_is_stripped, lintian_finds_no_error_or_warning] + tree_tests(package["root"])
              + [program_shows_its_window_and_quits],
              ["--app", os.path.join(package["root"], PROGRAM), "--artifacts", args.artifacts])
