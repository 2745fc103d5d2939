"""Starting the program: the command line (--version, --help, an unknown option) answers
without a display and opens no window; without a display the program says so and ends with
status 1; a second start on the same display and with the same HOME raises the first one's
window and ends, while a start with another HOME runs on its own; a holder of the
single-instance name that is another user's process is not believed, and one of this user's
that does not answer is given up after 5 s."""

import os
import pwd
import re
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (WINDOW_TITLE, KovApp, MapWatcher, SkipTest, _namespace_prefix,  # noqa: E402
                    run_tests, run_tool, wait_until)
from test_window import CLIENT_SIZE  # noqa: E402
from test_zoom import CONTROLS, EXT_CTRL_TITLE, centre  # noqa: E402
from xdesktop import active_window, stacking_order, top_level, x_server  # noqa: E402

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ALREADY_RUNNING = "KOV is already running; its window was raised.\n"
RUN_TIMEOUT = 10.0
USAGE = """Usage: kov [--help | --version] [--trace] [--headless]

Shows a button/LED matrix control surface for a MIDI step sequencer, over MIDI or OSC.
A second start on the same display raises the window that runs.

Options:
  -h, --help   print this help and exit
  --version    print the version and exit
  --trace      run, and print every line of the Monitor (each message
               in and out of every link, each drop with its cause)
               to standard output as it happens
  --headless   run without a window or a display: the MIDI ports, the
               Launchpads and the OSC link as the settings have them,
               one line for each link as it comes up or fails; one
               such KOV per user (the user unit kov.service runs it)

Settings: /var/KOV/Pendrax_KOV16x16.xml when that file can be written,
  otherwise ~/KOV/Pendrax_KOV16x16.xml.
Documentation: /usr/share/doc/kov/README.md and the manual page kov(1).
"""
ANSWER_TIMEOUT = 5.0  # how long a start waits for the KOV that runs, all told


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
        return (done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8"),
                time.monotonic() - started)


def the_options_answer_without_opening_a_window(args):
    version = "KOV %s\n" % project_version()
    with x_server((1024, 768)):
        watcher = MapWatcher()
        try:
            for arguments, display, status, out, err in (
                    (["--version"], True, 0, version, ""),
                    (["--version"], False, 0, version, ""),
                    (["--help"], False, 0, USAGE, ""),
                    (["-h"], True, 0, USAGE, ""),
                    (["--bogus"], True, 2, "", 'kov: unknown option "--bogus"\n\n' + USAGE),
                    (["--version", "--zoom=200"], False, 2, "",
                     'kov: unknown option "--zoom=200"\n\n' + USAGE)):
                env = {} if display else {"DISPLAY": None}
                code, stdout, stderr, _ = run_program(args.app, arguments, env)
                what = "%s %s DISPLAY" % (" ".join(arguments), "with" if display else "without")
                print("%s: exit %d, stdout %r, stderr %r"
                      % (what, code, stdout[:40], stderr[:40]))
                assert code == status, "%s: exit status %d, expected %d" % (what, code, status)
                for stream, text, expected in (("stdout", stdout, out), ("stderr", stderr, err)):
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


def instance_name(home, display):
    """The single-instance socket's name that the program of this user takes with `home` on
    `display` (SingleInstance::nameFor: JUCE's 64-bit string hash of HOME, in hex)."""
    digest = 0
    for character in home:
        digest = (digest * 101 + ord(character)) % (1 << 64)
    colon, dot = display.rfind(":"), display.rfind(".")
    if colon >= 0 and dot > colon:
        display = display[:dot]
    return "KOV.%d.%x.%s" % (os.getuid(), digest, display)


# Binds the abstract socket argv[1] and holds it until killed, in the way argv[2] names.
HOLDER_SCRIPT = r"""
import signal, socket, sys
name, way = "\0" + sys.argv[1], sys.argv[2]
holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
holder.bind(name)
if way == "full":
    holder.listen(0)
    filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    filler.connect(name)
elif way != "unlistening":
    holder.listen(8)
print("holding", flush=True)
while way == "raised":
    connection, _ = holder.accept()
    try:
        connection.sendall(b"raised\n")
    except OSError:
        pass  # a start that does not wait for the answer
    connection.close()
signal.pause()
"""


class NameHolder:
    """A process that holds the program's single-instance name before it starts, as `user`
    (None: this test's user), in one of these ways: "silent" listens and never accepts,
    "raised" answers every connection as the program does, "unlistening" only binds the name,
    "full" listens with a queue that it has filled itself."""

    def __init__(self, way, user=None):
        self.way, self.user, self.process = way, user, None

    def start(self, home, display):
        def become_user():
            os.setgroups([])
            os.setgid(self.user.pw_gid)
            os.setuid(self.user.pw_uid)

        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-c", HOLDER_SCRIPT, instance_name(home, display), self.way],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            preexec_fn=become_user if self.user else None)
        ready, _, _ = select.select([self.process.stdout], [], [], RUN_TIMEOUT)
        line = self.process.stdout.readline() if ready else b""
        assert line == b"holding\n", "the holder did not take the name (%r, exit %s)" \
            % (line, self.process.poll())

    def stop(self):
        if self.process is not None:
            self.process.kill()
            self.process.wait(RUN_TIMEOUT)
            self.process.stdout.close()
            self.process = None


def another_users_holder_does_not_keep_the_program_from_starting(args):
    """Whatever a process of another user does with the name, the program runs with its window
    and says once why it runs beside it."""
    if os.geteuid() != 0:
        raise SkipTest("a process of another user needs root to make")
    nobody = pwd.getpwnam("nobody")
    taken = ("KOV: another user (uid %d) holds this display's single-instance name; "
             "running as the first instance\n" % nobody.pw_uid)
    deaf = ("KOV: a process that takes no connection holds this display's single-instance "
            "name; running as the first instance\n")
    with x_server((1280, 720)):
        for way, line in (("silent", taken), ("raised", taken), ("unlistening", deaf),
                          ("full", deaf)):
            holder = NameHolder(way, nobody)
            try:
                with KovApp(args.app, artifacts_dir=args.artifacts,
                            prepare=lambda app: holder.start(app.home_dir,
                                                             os.environ["DISPLAY"])) as app:
                    stderr = app.stderr()
                    print("%s holder of uid %d: window %d, stderr %r"
                          % (way, nobody.pw_uid, app.window, stderr))
                    assert stderr.count(line) == 1, "%s: stderr %r, expected the line %r once" \
                        % (way, stderr, line)
                    assert app.close() == 0
            finally:
                holder.stop()


def a_silent_holder_of_this_user_is_given_up_after_5_s(args):
    with x_server((1280, 720)), tempfile.TemporaryDirectory(prefix="kov-home-") as home:
        holder = NameHolder("silent")
        holder.start(home, os.environ["DISPLAY"])
        try:
            code, stdout, stderr, seconds = run_program(args.app, [], {}, home=home)
        finally:
            holder.stop()
        print("beside a silent holder: exit %d after %.2f s, stdout %r, stderr %r"
              % (code, seconds, stdout, stderr))
        assert code == 1, "exit status %d" % code
        assert stderr == "KOV: another KOV runs on this display but did not answer\n", \
            "stderr %r" % stderr
        assert stdout == "", "stdout %r" % stdout
        assert ANSWER_TIMEOUT <= seconds < 2 * ANSWER_TIMEOUT, "it gave up after %.2f s" % seconds


if __name__ == "__main__":
    run_tests([the_options_answer_without_opening_a_window,
               without_a_display_it_says_so_and_ends_with_1,
               a_second_start_raises_the_first_and_ends,
               another_users_holder_does_not_keep_the_program_from_starting,
               a_silent_holder_of_this_user_is_given_up_after_5_s])
