"""What the benchmark scripts share beyond the end-to-end harness: the cores they may be pinned
to, the X server's process, CPU time from /proc, the background LED load, and the verdict
printed beside each figure.
"""

import os
import re
import subprocess
import time

from kovapp import wait_until

SETTLE = 0.5  # seconds of load before anything is measured


def parse_cores(text):
    """"0,1" or "2-3" (taskset's list syntax) as a set of CPU numbers."""
    cores = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores.update(range(int(first), int(last or first) + 1))
    return cores


def affinity(pid):
    return os.sched_getaffinity(pid)


def pin(pid, cores):
    """Pins every thread of the process to the cores, as `taskset -a -p` does; threads it
    starts later inherit the affinity of the thread that starts them. Nothing when `cores` is
    None."""
    if cores is None:
        return
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            os.sched_setaffinity(int(task), cores)
        except (ProcessLookupError, FileNotFoundError):
            pass  # a thread that ended meanwhile


def pinned_start(cores):
    """A preexec_fn for subprocess.Popen that starts the child on the cores (None: anywhere)."""
    return None if cores is None else lambda: os.sched_setaffinity(0, cores)


def x_server_pid():
    """The process of the X server of $DISPLAY, found as the holder of its listening Unix
    socket (/proc/net/unix), or None (a remote display, or a server of another user)."""
    match = re.fullmatch(r"[^:]*:(\d+)(\.\d+)?", os.environ.get("DISPLAY", ""))
    if match is None:
        return None
    paths = {"/tmp/.X11-unix/X" + match.group(1), "@/tmp/.X11-unix/X" + match.group(1)}
    with open("/proc/net/unix") as f:
        next(f)
        # Num RefCount Protocol Flags Type St Inode Path; flags 00010000: listening.
        inodes = {"socket:[%s]" % fields[6] for fields in (line.split() for line in f)
                  if len(fields) == 8 and fields[7] in paths and fields[3] == "00010000"}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) in inodes:
                    return int(pid)
        except OSError:
            continue  # gone, or not ours to look into
    return None


class PinnedXServer:
    """The X server pinned to the cores while the `with` block runs, and given back its own
    affinity afterwards. `pid` is None when the server cannot be found."""

    def __init__(self, cores):
        self.cores = cores
        self.pid = x_server_pid()
        self.before = {}

    def __enter__(self):
        if self.pid is not None and self.cores is not None:
            for task in os.listdir("/proc/%d/task" % self.pid):
                self.before[int(task)] = affinity(int(task))
            pin(self.pid, self.cores)
        return self

    def __exit__(self, *exc):
        for task, cores in self.before.items():
            try:
                os.sched_setaffinity(task, cores)
            except (ProcessLookupError, FileNotFoundError):
                pass
        return False


def cpu_seconds(pid):
    """CPU time of all the process's threads so far, in seconds to the nanosecond (the run
    times of /proc/PID/task/*/schedstat: a clock tick of /proc/PID/stat is 10 ms, as long as
    hundreds of LED messages take); 0 for no process."""
    if pid is None:
        return 0.0
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


class Load:
    """kov_led_load sending LED messages to a port at `rate` a second while the `with` block
    runs, on the cores when given; measuring starts SETTLE seconds after its first message.
    sent() tells how many it has sent so far, and when; `total` is how many it sent in all,
    once the block has ended."""

    def __init__(self, sender, port, rate, cores=None):
        self.process = subprocess.Popen([sender, str(port), str(rate)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True,
                                        preexec_fn=pinned_start(cores))

    def sent(self):
        """(messages sent, CLOCK_MONOTONIC seconds) as the sender reads them."""
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        count, when = self.process.stdout.readline().split()
        return int(count), float(when)

    def __enter__(self):
        wait_until(lambda: self.sent()[0] > 0, 5.0, "the load's first message")
        time.sleep(SETTLE)
        self.start = self.sent()
        return self

    def rate(self):
        """Messages a second sent since the settling time ended."""
        (n0, t0), (n1, t1) = self.start, self.sent()
        return (n1 - n0) / (t1 - t0)

    def __exit__(self, *exc):
        self.process.stdin.close()
        last = self.process.stdout.readline().split()
        self.total = int(last[0]) if last else None
        self.process.wait(5.0)
        self.process.stdout.close()
        return False


def verdict(value, goal, unit=""):
    """The figure, its goal (an upper bound) and PASS or MISS."""
    return "%.2f%s (goal <= %g%s) %s" % (value, unit, goal, unit,
                                        "PASS" if value <= goal else "MISS")
