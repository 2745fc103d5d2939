"""Idle CPU of KOV next to an empty JUCE window of the same size, under the same X display.

Each program runs alone, in the end-to-end harness (its own HOME, a private /var), and is left
idle: no MIDI device, no traffic, nobody touching the window. KOV is measured four times: as it
starts; with its OSC link connected (fields typed, Connect OSC clicked) to a peer on the
loopback address that sends nothing; with every device list watched for devices coming back,
all ten remembering a device that is missing (the lamps amber) and the External Controller
window open; and with the Monitor window open. `kov --headless` is measured too, idle, with its
OSC link connected and with every list watched, each beside the windowed program (goal: no
more than it). After a settling time its CPU time
(all threads, from /proc/PID/task/*/schedstat) and its voluntary context switches (how often
its threads went to sleep, i.e. woke up) are read over a measuring window. Prints both programs'
figures and the ratio of KOV's CPU time to the empty window's.

Usage: idle_cpu.py --app build/.../KOV --floor build/bench/kov_empty_window [--seconds 15]
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from bench_common import cpu_seconds  # noqa: E402
from kovapp import KovApp  # noqa: E402
from oscpeer import LOOPBACK, Peer, connect_by_typing, wait_for_link_socket  # noqa: E402
from test_headless import HeadlessApp, connected_line, osc_settings  # noqa: E402


def wakeups(pid):
    """Voluntary context switches of all threads of the process."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def measure_running(app, seconds, settle):
    """(CPU percent of one core, wake-ups per second) of the running program while idle."""
    time.sleep(settle)
    pid = app.process.pid
    cpu0, wake0, t0 = cpu_seconds(pid), wakeups(pid), time.monotonic()
    time.sleep(seconds)
    cpu1, wake1, t1 = cpu_seconds(pid), wakeups(pid), time.monotonic()
    elapsed = t1 - t0
    return 100.0 * (cpu1 - cpu0) / elapsed, (wake1 - wake0) / elapsed


def measure(app_path, title, seconds, settle, prepare=None, settings=None):
    """(CPU percent of one core, wake-ups per second) of the program while idle."""
    with KovApp(app_path, window_title=title, machine_settings=settings) as app:
        if prepare is not None:
            prepare(app)
        return measure_running(app, seconds, settle)


def measure_headless(app_path, seconds, settle, settings=None, ready=None):
    """The same for `kov --headless`, without a display; ready(app) waits until it is set."""
    with HeadlessApp(app_path, settings) as app:
        if ready is not None:
            ready(app)
        return measure_running(app, seconds, settle)


def connect_to(peer):
    """A `prepare` step that connects the OSC link to the peer."""
    def prepare(app):
        connect_by_typing(app, LOOPBACK, peer.remote_port, peer.local_port)
        wait_for_link_socket(app, peer.local_port)
    return prepare


# Every list remembers a device that is not there, so each waits for it to come back.
MISSING_DEVICES = dict({"midiIn": "Sequencer", "midiOut": "Sequencer",
                        "controller": "Novation Launchpad"},
                       **{"extCtrlMidi%s%d" % (way, n): "Launchpad %d" % n
                          for way in ("In", "Out") for n in range(1, 5)})
EXT_CTRL_BUTTON = (355, 17)


def open_ext_ctrl(app):
    """A `prepare` step that opens the External Controller window."""
    app.click(*EXT_CTRL_BUTTON)
    app.find_window(5.0, title="External Controller")


def open_monitor(app):
    """A `prepare` step that opens the Monitor window (Ctrl + M)."""
    app.key("ctrl+m")
    app.find_window(5.0, title="Monitor")


def ratio(cpu, floor_cpu):
    return cpu / floor_cpu if floor_cpu > 0 else float("inf") if cpu > 0 else 1.0


def report(name, cpu, wake):
    print("%-34s %6.2f %% of a core   %7.1f wake-ups/s" % (name, cpu, wake))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True, help="the empty-window program")
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--settle", type=float, default=3.0)
    args = parser.parse_args()

    print("Idle CPU over %.0f s each, after %.0f s of settling" % (args.seconds, args.settle))
    floor_cpu, floor_wake = measure(args.floor, "Empty window", args.seconds, args.settle)
    report("empty JUCE window (floor)", floor_cpu, floor_wake)
    kov_cpu, kov_wake = measure(args.app, "Pendrax KOV16x16+X Emulation", args.seconds,
                                args.settle)
    report("KOV, idle", kov_cpu, kov_wake)
    with Peer() as peer:
        connected_cpu, connected_wake = measure(args.app, "Pendrax KOV16x16+X Emulation",
                                                args.seconds, args.settle, connect_to(peer))
    report("KOV, OSC connected, no traffic", connected_cpu, connected_wake)
    watched_cpu, watched_wake = measure(args.app, "Pendrax KOV16x16+X Emulation", args.seconds,
                                        args.settle, open_ext_ctrl, MISSING_DEVICES)
    report("KOV, every list watched", watched_cpu, watched_wake)
    monitor_cpu, monitor_wake = measure(args.app, "Pendrax KOV16x16+X Emulation", args.seconds,
                                        args.settle, open_monitor)
    report("KOV, Monitor open, no traffic", monitor_cpu, monitor_wake)
    headless_cpu, headless_wake = measure_headless(args.app, args.seconds, args.settle)
    report("KOV --headless, idle", headless_cpu, headless_wake)
    with Peer() as peer:
        headless_connected_cpu, headless_connected_wake = measure_headless(
            args.app, args.seconds, args.settle, osc_settings(peer),
            lambda app: app.wait_for_stdout(connected_line(peer)))
    report("KOV --headless, OSC connected", headless_connected_cpu, headless_connected_wake)
    headless_watched_cpu, headless_watched_wake = measure_headless(
        args.app, args.seconds, args.settle, MISSING_DEVICES)
    report("KOV --headless, every list watched", headless_watched_cpu, headless_watched_wake)
    print("ratio KOV / floor: idle %.2f, OSC connected %.2f, every list watched %.2f, "
          "Monitor open %.2f (goal <= 1.5)"
          % (ratio(kov_cpu, floor_cpu), ratio(connected_cpu, floor_cpu),
             ratio(watched_cpu, floor_cpu), ratio(monitor_cpu, floor_cpu)))
    print("ratio KOV --headless / KOV in its window: idle %.2f, OSC connected %.2f, every list "
          "watched %.2f (goal <= 1)"
          % (ratio(headless_cpu, kov_cpu), ratio(headless_connected_cpu, connected_cpu),
             ratio(headless_watched_cpu, watched_cpu)))


if __name__ == "__main__":
    main()
