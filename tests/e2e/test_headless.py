"""kov --headless, with no X server at all (DISPLAY unset): with the OSC fields stored it
connects at start, answers the layout request, lights LEDs (the trace's lines say which) and
sends the keep-alive; it writes the settings file as the windowed program does, a quit signal
ends it with its changes saved, a second start says so and ends, and it and the windowed
program do not run together for one user.

The program runs as KovApp runs it: in a private mount namespace with its own /var and HOME."""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (SETTINGS_FILE_NAME, SETTINGS_FOLDER, KovApp, WaitTimeout,  # noqa: E402
                    _namespace_prefix, _set_parent_death_signal, read_settings_file, run_tests,
                    wait_until, write_settings_file)
from oscpeer import LAYOUT_REQUEST, LOOPBACK, Peer, blob, midi_word  # noqa: E402
from test_osc import acknowledges, layout_infos  # noqa: E402
from xdesktop import x_server  # noqa: E402

START_TIMEOUT = 10.0
SAVE_DELAY = 1.0  # the store saves a change a second after it
KEEP_ALIVE_TIMEOUT = 8.0  # the keep-alive comes every 5 s
ALREADY_RUNNING = "KOV is already running without a window; this start ends.\n"
WINDOW_RUNNING = "KOV is already running with its window on this display; this start ends.\n"


class HeadlessApp:
    """One run of `kov --headless` without a display, isolated as KovApp isolates the windowed
    program; `home` (a folder) is used as HOME when given, otherwise a fresh one. With `display`
    the program sees it as DISPLAY, and without `headless` it is the windowed program. Use it
    as a context manager."""

    def __init__(self, app_path, machine_settings=None, arguments=(), home=None, display=None,
                 headless=True):
        self.app_path = os.path.abspath(app_path)
        self.machine_settings = machine_settings
        self.arguments = (["--headless"] if headless else []) + list(arguments)
        self.root = tempfile.mkdtemp(prefix="kov-headless-")
        self.home_dir = home or os.path.join(self.root, "home")
        self.var_dir = os.path.join(self.root, "var")
        self.display = display
        self.process = None

    @property
    def machine_settings_path(self):
        return os.path.join(self.var_dir, SETTINGS_FOLDER, SETTINGS_FILE_NAME)

    def read_machine_settings(self):
        return read_settings_file(self.machine_settings_path)

    def start(self):
        prefix = _namespace_prefix()
        os.makedirs(self.home_dir, exist_ok=True)
        os.makedirs(os.path.join(self.var_dir, "tmp"))
        if self.machine_settings is not None:
            write_settings_file(self.machine_settings_path, self.machine_settings)
        env = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
        env["HOME"] = self.home_dir
        if self.display is not None:
            env["DISPLAY"] = self.display
        self.stdout_path = os.path.join(self.root, "stdout.txt")
        self.stderr_path = os.path.join(self.root, "stderr.txt")
        command = prefix + ["/bin/sh", "-c", 'mount --bind "$0" /var && exec "$@"', self.var_dir,
                            self.app_path] + self.arguments
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=err, env=env, cwd=self.home_dir,
                                            preexec_fn=_set_parent_death_signal)
        self.started = time.monotonic()
        return self

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_stdout(self, text, timeout=START_TIMEOUT):
        wait_until(lambda: text in self.stdout(), timeout, "%r on stdout" % text)

    def signal(self, number):
        self.process.send_signal(number)

    def wait_exit(self, timeout=5.0):
        wait_until(lambda: self.process.poll() is not None, timeout, "the program's exit")
        return self.process.returncode

    def __enter__(self):
        return self.start()

    def __exit__(self, exc_type, exc, tb):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.wait_exit()
            except WaitTimeout:
                self.process.kill()
                self.process.wait(5.0)
        if exc_type is not None:
            print("---- program stdout ----\n%s\n---- program stderr ----\n%s"
                  % (self.stdout()[-4000:], self.stderr()[-4000:]))
        subprocess.run(["rm", "-rf", self.root], check=False)
        return False


def osc_settings(peer, **more):
    return dict({"oscRemoteHost": LOOPBACK, "oscPortWrite": str(peer.remote_port),
                 "oscPortRead": str(peer.local_port)}, **more)


def connected_line(peer):
    return "[OSC] connected to %s:%d, local port %d\n" % (LOOPBACK, peer.remote_port,
                                                          peer.local_port)


def with_osc_it_answers_lights_leds_and_keeps_alive(args):
    with Peer() as peer, HeadlessApp(args.app, osc_settings(peer), ["--trace"]) as app:
        # Connected at start, as a remote host is stored: the layout information at once.
        app.wait_for_stdout(connected_line(peer))
        peer.wait_for(lambda got: layout_infos(got), 0, description="the layout at the open")

        since = peer.mark()
        peer.send("/midi", blob(LAYOUT_REQUEST))
        peer.wait_for(lambda got: layout_infos(got), since, description="the layout answer")

        peer.send("/midi1", midi_word(0x93, 5, 100))
        app.wait_for_stdout("Note On ch 3 key 5 vel 100 \u2192 LED (5, 3) yellow\n")
        print("lit (5, 3) yellow, as the trace says")

        # After LED messages the keep-alive is the acknowledge.
        since = peer.mark()
        peer.wait_for(lambda got: acknowledges(got), since, KEEP_ALIVE_TIMEOUT,
                      "the keep-alive")
        assert app.process.poll() is None, "the program ended"
        assert app.stderr() in ("", "KOV: no ALSA sequencer (/dev/snd/seq): MIDI ports are "
                                "unavailable; OSC works.\n"), "stderr %r" % app.stderr()


def a_quit_signal_saves_the_change_the_osc_link_made(args):
    # The link was disconnected at the last quit of the window; without a window it connects
    # because a host is stored, and remembers the link as connected: a change made over OSC.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        with Peer() as peer, HeadlessApp(args.app, osc_settings(peer, oscConnected="0")) as app:
            app.wait_for_stdout(connected_line(peer))
            peer.wait_for(lambda got: layout_infos(got), 0, description="the layout at the open")
            before = app.read_machine_settings()
            since_start = time.monotonic() - app.started
            assert before.get("oscConnected") == "0", \
                "saved %.2f s after the start already: %r" % (since_start, before)
            app.signal(number)
            code = app.wait_exit()
            after = app.read_machine_settings()
            print("%s %.2f s after the start: exit %d, settings %r"
                  % (signal.Signals(number).name, since_start, code, after))
            assert code == 0, "exit status %d" % code
            assert after.get("oscConnected") == "1", after
            assert after.get("layout") == "16x16+X", after


def a_first_run_writes_the_layout_a_second_after_the_start(args):
    with HeadlessApp(args.app) as app:
        wait_until(lambda: (app.read_machine_settings() or {}).get("layout") == "16x16+X",
                   SAVE_DELAY + 4.0, "the layout in the settings file")
        took = time.monotonic() - app.started
        print("\"layout\" = \"16x16+X\" %.2f s after the start" % took)
        assert took >= SAVE_DELAY * 0.9, "written %.2f s after the start" % took
        settings = app.read_machine_settings()
        for key, value in (("controller", "<< none >>"), ("rotation1", "0 Degree")):
            assert settings.get(key) == value, settings


def run_to_end(app_path, home, display=None, headless=True):
    """A start that is expected to end by itself: (exit status, stdout, stderr)."""
    with HeadlessApp(app_path, home=home, display=display, headless=headless) as app:
        code = app.wait_exit(START_TIMEOUT)
        return code, app.stdout(), app.stderr()


def one_runs_per_user_and_home_and_not_beside_the_window(args):
    home = tempfile.mkdtemp(prefix="kov-headless-home-")
    try:
        with HeadlessApp(args.app, home=home) as first:
            wait_until(lambda: first.read_machine_settings(), SAVE_DELAY + 4.0,
                       "the first start's settings file")
            code, out, err = run_to_end(args.app, home)
            print("a second start: exit %d, stdout %r" % (code, out))
            assert (code, out) == (0, ALREADY_RUNNING), (code, out, err)

            with HeadlessApp(args.app) as other:
                time.sleep(0.5)
                assert other.process.poll() is None, "another HOME runs too"

            # The windowed program does not start beside it.
            with x_server((1024, 768)):
                code, out, err = run_to_end(args.app, home, os.environ["DISPLAY"], headless=False)
            print("the windowed program beside it: exit %d, stderr %r" % (code, err))
            assert code == 1, code
            assert "KOV runs without a window for this user (kov --headless)" in err, err
            assert first.process.poll() is None, "the first start still runs"
    finally:
        subprocess.run(["rm", "-rf", home], check=False)

    # Nor does it start beside the window that runs on the display it is given.
    with x_server((1024, 768)), KovApp(args.app, artifacts_dir=args.artifacts) as windowed:
        code, out, err = run_to_end(args.app, windowed.home_dir, os.environ["DISPLAY"])
        print("beside the window: exit %d, stdout %r" % (code, out))
        assert (code, out) == (0, WINDOW_RUNNING), (code, out, err)
        assert windowed.is_running()


if __name__ == "__main__":
    run_tests([with_osc_it_answers_lights_leds_and_keeps_alive,
               a_quit_signal_saves_the_change_the_osc_link_made,
               a_first_run_writes_the_layout_a_second_after_the_start,
               one_runs_per_user_and_home_and_not_beside_the_window])
