"""Idle CPU with zeroconf on: the floor's empty JUCE window beside the same window holding the
OSC announcement and a browse of `_osc._udp` open (bench/zeroconf/ZeroconfIdleApp.cpp), each run
alone inside the private zeroconf network (tests/e2e/zeroconf_ns.py: its own bus and
avahi-daemon, and a peer host whose one service the browse lists), under the same X display.
Both are measured there, so the floor pays for the same surroundings. Prints both programs'
CPU time and wake-ups per second, and the ratio (goal: at most 1.5).

Usage: zeroconf_idle.py --app build/bench/kov_zeroconf_idle --floor build/bench/kov_empty_window
       [--seconds 15] [--settle 3]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

from idle_cpu import cpu_seconds, ratio, report, wakeups  # noqa: E402
from kovapp import SkipTest, TOOL_TIMEOUT, wait_until  # noqa: E402
from zeroconf_ns import ZeroconfNamespace  # noqa: E402


def measure(namespace, program, seconds, settle, ready_lines=()):
    """(CPU percent of one core, wake-ups per second) of the program while idle, once every
    line of ready_lines has appeared on its standard output."""
    with tempfile.TemporaryFile() as out:
        process = namespace.popen([os.path.abspath(program)], stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT)
        try:
            def printed():
                out.seek(0)
                text = out.read().decode(errors="replace")
                if process.poll() is not None:
                    raise RuntimeError("%s ended with %d: %s" % (program, process.returncode,
                                                                 text))
                return all(line in text.splitlines() for line in ready_lines)

            wait_until(printed, 15.0, "%s on the program's output" % " and ".join(ready_lines))
            # nsenter runs the program as its child, inside the namespace.
            children = "/proc/%d/task/%d/children" % (process.pid, process.pid)
            pid = int(wait_until(lambda: open(children).read().split(), TOOL_TIMEOUT,
                                 "the program's process")[0])
            time.sleep(settle)
            cpu0, wake0, t0 = cpu_seconds(pid), wakeups(pid), time.monotonic()
            time.sleep(seconds)
            cpu1, wake1, t1 = cpu_seconds(pid), wakeups(pid), time.monotonic()
            return 100.0 * (cpu1 - cpu0) / (t1 - t0), (wake1 - wake0) / (t1 - t0)
        finally:
            process.kill()
            process.wait(TOOL_TIMEOUT)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the zeroconf window program")
    parser.add_argument("--floor", required=True, help="the empty-window program")
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--settle", type=float, default=3.0)
    args = parser.parse_args()

    try:
        with ZeroconfNamespace() as namespace:
            peer = namespace.popen([namespace.control_script, "peer-publish", "Sequencer",
                                    "_osc._udp", "9000"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            try:
                print("Idle CPU over %.0f s each, after %.0f s of settling, inside the private "
                      "zeroconf network" % (args.seconds, args.settle))
                floor_cpu, floor_wake = measure(namespace, args.floor, args.seconds,
                                                args.settle)
                report("empty JUCE window (floor)", floor_cpu, floor_wake)
                host = os.uname().nodename.split(".")[0]
                cpu, wake = measure(namespace, args.app, args.seconds, args.settle,
                                    ("announced as KOV on " + host, "services: 1"))
                report("announced and browsing", cpu, wake)
                print("ratio zeroconf / floor: %.2f (goal <= 1.5)" % ratio(cpu, floor_cpu))
            finally:
                peer.kill()
                peer.wait(TOOL_TIMEOUT)
    except SkipTest as e:
        print("zeroconf idle CPU: skipped: %s" % e)


if __name__ == "__main__":
    main()
