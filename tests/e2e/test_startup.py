"""Starting the program: the command line (--version, --help, an unknown option) answers
without a display and opens no window; without a display the program says so and ends with
status 1; a second start on the same display and with the same HOME raises the first one's
window and ends, while a start with another HOME runs on its own."""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (WINDOW_TITLE, KovApp, MapWatcher, _namespace_prefix, run_tests,  # noqa: E402
                    run_tool, wait_until)
from test_window import CLIENT_SIZE  # noqa: E402
from test_zoom import CONTROLS, EXT_CTRL_TITLE, centre  # noqa: E402
from xdesktop import active_window, stacking_order, top_level, x_server  # noqa: E402

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ALREADY_RUNNING = "KOV is already running; its window was raised.\n"
RUN_TIMEOUT = 10.0


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(KOV VERSION ([\d.]+)", f.read()).group(1)


def run_program(app, arguments, env_changes, home=None):
    """Runs the program to its end, in a private mount namespace with a fresh /var as KovApp
    does (and HOME `home`, or a fresh one); returns (exit status, stdout, stderr, seconds)."""
    with tempfile.TemporaryDirectory(prefix="kov-start-") as root:
        var = os.path.join(root, "var")
        os.makedirs(os.path.join(var, "tmp"))
        env = dict(os.environ, HOME=home or root)
        env.update(env_changes)
        for name, value in env_changes.items():
            if value is None:
                del env[name]
        command = _namespace_prefix() + ["/bin/sh", "-c", 'mount --bind "$0" /var && exec "$@"',
                                         var, app] + arguments
        started = time.monotonic()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=RUN_TIMEOUT)
        return (done.returncode, done.stdout.decode(errors="replace"),
                done.stderr.decode(errors="replace"), time.monotonic() - started)


def the_options_answer_without_opening_a_window(args):
    version = "KOV %s\n" % project_version()
    with x_server((1024, 768)):
        watcher = MapWatcher()
        try:
            for arguments, display, status, out, err in (
                    (["--version"], True, 0, version, ""),
                    (["--version"], False, 0, version, ""),
                    (["--help"], False, 0, "usage", ""),
                    (["-h"], True, 0, "usage", ""),
                    (["--bogus"], True, 2, "", "usage"),
                    (["--version", "--zoom=200"], False, 2, "", "usage")):
                env = {} if display else {"DISPLAY": None}
                code, stdout, stderr, _ = run_program(args.app, arguments, env)
                what = "%s %s DISPLAY" % (" ".join(arguments), "with" if display else "without")
                print("%s: exit %d, stdout %r, stderr %r"
                      % (what, code, stdout[:40], stderr[:40]))
                assert code == status, "%s: exit status %d, expected %d" % (what, code, status)
                for stream, text, expected in (("stdout", stdout, out), ("stderr", stderr, err)):
                    if expected == "usage":
                        assert text.startswith("Usage: kov [--help | --version | --trace]\n") or \
                            "\n\nUsage: kov [--help | --version | --trace]\n" in text, \
                            "%s: no usage on %s" % (what, stream)
                        for mention in ("--version", "/var/KOV/Pendrax_KOV16x16.xml",
                                        "~/KOV/Pendrax_KOV16x16.xml",
                                        "/usr/share/doc/kov/README.md", "kov(1)"):
                            assert mention in text, "%s: the usage lacks %r" % (what, mention)
                    else:
                        assert text == expected, "%s: %s %r, expected %r" \
                            % (what, stream, text, expected)
            watcher.poll()
            assert not watcher.geometry, "windows were created: %s" % watcher.geometry
        finally:
            watcher.close()


def without_a_display_it_says_so_and_ends_with_1(args):
    unused = ":%d" % (1000 + os.getpid() % 5000)
    for env, line in (({"DISPLAY": None}, "KOV: cannot open the X display: DISPLAY is not set"),
                      ({"DISPLAY": ""}, "KOV: cannot open the X display: DISPLAY is not set"),
                      ({"DISPLAY": unused}, 'KOV: cannot open the X display "%s"' % unused)):
        code, stdout, stderr, seconds = run_program(args.app, [], env)
        print("DISPLAY=%r: exit %d after %.2f s, stderr %r" % (env["DISPLAY"], code, seconds,
                                                               stderr))
        assert code == 1, "exit status %d" % code
        assert stderr == line + "\n", "stderr %r, expected the one line %r" % (stderr, line)
        assert stdout == "", "stdout %r" % stdout
        assert seconds < 2.0, "it took %.2f s" % seconds


def main_windows():
    out = run_tool(["xdotool", "search", "--onlyvisible", "--name",
                    "^%s$" % re.escape(WINDOW_TITLE)], check=False).decode()
    return [int(w) for w in out.split()]


def a_second_start_raises_the_first_and_ends(args):
    with x_server((1280, 720), window_manager=True), \
            KovApp(args.app, artifacts_dir=args.artifacts) as first:
        # The External Controller window, opened over the main window, is the active one.
        scale = first.client_size()[1] / CLIENT_SIZE[1]
        first.click(*(round(v * scale) for v in centre(CONTROLS["ext. controller"])))
        ext = first.find_window(5.0, title=EXT_CTRL_TITLE)
        wait_until(lambda: active_window() == ext, 5.0, "the External Controller window active")

        code, stdout, stderr, seconds = run_program(args.app, [], {}, home=first.home_dir)
        print("second start: exit %d after %.2f s, stdout %r, stderr %r"
              % (code, seconds, stdout, stderr))
        assert code == 0, "exit status %d" % code
        assert stdout == ALREADY_RUNNING, "stdout %r" % stdout
        assert seconds < 5.0, "it took %.2f s" % seconds
        assert first.is_running(), "the first instance ended"
        assert main_windows() == [first.window], "main windows %s" % main_windows()
        wait_until(lambda: active_window() == first.window, 5.0,
                   "the main window active (now %s)" % active_window())
        order = stacking_order()
        assert order.index(first.window) > order.index(ext), \
            "the main window is not above the External Controller window: %s" % order
        print("active window %d, stacking %s, frames %s above %s"
              % (first.window, order, top_level(first.window), top_level(ext)))

        with KovApp(args.app, artifacts_dir=args.artifacts) as other:
            assert other.is_running() and first.is_running()
            assert sorted(main_windows()) == sorted([first.window, other.window]), \
                "with another HOME: main windows %s" % main_windows()
            assert other.close() == 0
        assert first.close() == 0


if __name__ == "__main__":
    run_tests([the_options_answer_without_opening_a_window,
               without_a_display_it_says_so_and_ends_with_1,
               a_second_start_raises_the_first_and_ends])
