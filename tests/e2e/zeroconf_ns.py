"""A private zeroconf network for tests: a D-Bus system bus and an avahi-daemon of their own in
private network, mount and PID namespaces, and a second host on the same link, a veth pair (the
multicast-capable interface), with a bus and a daemon of its own, in namespaces nested inside.

Nothing reaches the machine's own bus, daemon or network: inside, /run is a temporary directory
(so the bus socket, /run/dbus/system_bus_socket, and the daemon's pid file are private), the only
interfaces are the loopback and this host's end of the pair, and the daemon announces on that
alone. The peer host, named PEER_HOST_NAME, holds the other end. Stopping the namespace (or the
test being killed) ends every process started in it, the peer host's too.

Use it as a module (ZeroconfNamespace, for end-to-end tests of the program that start it and
their peers inside with popen/run) or as a command that runs one command inside:

    zeroconf_ns.py [--no-daemon] -- COMMAND [ARGUMENT...]

which exits with the command's status, or with 77 (ctest's skip) and the reason when the
namespace cannot be made here. The command gets KOV_ZEROCONF_CONTROL, the path of a script that
stops and starts the bus and the daemon from inside (see CONTROL_SCRIPT), and the two hosts'
addresses in KOV_ZEROCONF_ADDRESS and KOV_ZEROCONF_PEER_ADDRESS.

Needs root (as CI runs), unshare, nsenter, ip, dbus-daemon, avahi-daemon, and the avahi-utils
peers (avahi-browse, avahi-publish) for the tests.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import SKIP_EXIT_CODE, SkipTest, TOOL_TIMEOUT, wait_until  # noqa: E402

BUS_ADDRESS = "unix:path=/run/dbus/system_bus_socket"
INTERFACE, PEER_INTERFACE = "kovzc0", "kovzc1"
PEER_HOST_NAME = "kovpeer"
# Link-local addresses, on a link that exists only inside the namespace.
ADDRESS, PEER_ADDRESS = "169.254.77.1", "169.254.77.2"
TOOLS = ["unshare", "nsenter", "ip", "mount", "dbus-daemon", "avahi-daemon", "avahi-browse",
         "avahi-publish"]

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>%s</listen>
  <pidfile>/run/dbus/pid</pidfile>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
""" % BUS_ADDRESS

# The daemon's settings, for an interface: announce there only, IPv4 only (so that no address
# waits for IPv6's duplicate detection), nothing beyond the link.
DAEMON_CONFIG = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=%s
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
[rlimits]
"""

# Run inside the namespace. Each stop waits (bounded) until the process has gone, so that the
# next start finds no stale pid file; the namespace's first process reaps the dead at once.
CONTROL_SCRIPT = """#!/bin/sh
# %(root)s/control: up | start-bus | stop-bus | start-avahi | stop-avahi | kill-avahi
#     | start-peer | peer-publish NAME TYPE PORT [TXT...]
set -eu
peer=$(cat %(root)s/peer.pid 2>/dev/null || echo none)
running() { [ -d /proc/"$(cat "$1" 2>/dev/null || echo none)" ]; }
gone() {
    pid=$(cat "$1" 2>/dev/null) || return 0
    for i in $(seq 100); do
        [ -d /proc/"$pid" ] || { rm -f "$1"; return 0; }
        sleep 0.05
    done
    echo "process $pid did not end" >&2; return 1
}
case "$1" in
    start-bus) dbus-daemon --config-file=%(root)s/bus.conf --fork ;;
    stop-bus) kill -TERM "$(cat /run/dbus/pid)"; gone /run/dbus/pid
        rm -f /run/dbus/system_bus_socket ;;
    start-avahi) avahi-daemon --daemonize --no-drop-root --no-chroot -f %(root)s/avahi.conf ;;
    stop-avahi) kill -TERM "$(cat /run/avahi-daemon/pid)"; gone /run/avahi-daemon/pid ;;
    kill-avahi) kill -KILL "$(cat /run/avahi-daemon/pid)"; gone /run/avahi-daemon/pid ;;
    up) running /run/dbus/pid || "$0" start-bus
        running /run/avahi-daemon/pid || "$0" start-avahi ;;
    # The peer host's bus and daemon, reaped by its own first process.
    start-peer) nsenter --target "$peer" --net --mount --uts --pid -- /bin/sh -c \
        "dbus-daemon --config-file=%(root)s/bus.conf --fork &&
         avahi-daemon --daemonize --no-drop-root --no-chroot -f %(root)s/peer-avahi.conf" ;;
    # A service of the peer host, while this process lives (it becomes avahi-publish).
    peer-publish) shift
        exec nsenter --target "$peer" --net --mount --uts -- avahi-publish --service "$@" ;;
    *) echo "usage: $0 up|start-bus|stop-bus|start-avahi|stop-avahi|kill-avahi|start-peer|" \
            "peer-publish NAME TYPE PORT [TXT...]" >&2
       exit 2 ;;
esac
"""

# The namespace's first process: binds the private /run, says so, then reaps every process
# that ends in the namespace (daemons that fork become its children) until it is killed.
REAPER = """
import os, signal, socket, subprocess, sys
subprocess.run(["mount", "--bind", sys.argv[1], "/run"], check=True)
if len(sys.argv) > 2:
    socket.sethostname(sys.argv[2])
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGCHLD])
print("ready", flush=True)
while True:
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass
    signal.sigwait([signal.SIGCHLD])
"""


def _set_parent_death_signal():
    import ctypes
    import ctypes.util
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class ZeroconfNamespace:
    """The private network with its bus and daemon; a context manager.

    `bus` and `daemon` say what runs once start() returns (the daemon needs the bus). Raises
    SkipTest, naming the step and its error, where the namespace cannot be made.
    """

    def __init__(self, bus=True, daemon=True):
        self.want_bus = bus
        self.want_daemon = daemon and bus
        self.root = None
        self.holder = self.peer_holder = None
        self.pid = self.peer_pid = None

    # -- life cycle ---------------------------------------------------------------------------

    def start(self):
        if os.geteuid() != 0:
            raise SkipTest("a private network namespace with its own avahi-daemon needs root")
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise SkipTest("missing %s (scripts/install-deps.sh installs them)"
                           % ", ".join(missing))
        self.root = tempfile.mkdtemp(prefix="kov-zeroconf-")
        os.chmod(self.root, 0o755)
        self.run_dir = os.path.join(self.root, "run")
        for folder in ("dbus", "avahi-daemon", "lock"):
            os.makedirs(os.path.join(self.run_dir, folder))
        self.peer_run_dir = os.path.join(self.root, "peer-run")
        for folder in ("dbus", "avahi-daemon", "lock"):
            os.makedirs(os.path.join(self.peer_run_dir, folder))
        for name, text in (("bus.conf", BUS_CONFIG), ("avahi.conf", DAEMON_CONFIG % INTERFACE),
                           ("peer-avahi.conf", DAEMON_CONFIG % PEER_INTERFACE),
                           ("control", CONTROL_SCRIPT % {"root": self.root})):
            with open(os.path.join(self.root, name), "w") as f:
                f.write(text)
        os.chmod(self.control_script, 0o755)
        try:
            self._start_holder()
            self._start_peer_host()
            self._setup_network()
            self.control("start-peer")
            if self.want_bus:
                self.control("start-bus")
            if self.want_daemon:
                self.control("start-avahi")
        except BaseException:
            self.stop()
            raise
        return self

    @staticmethod
    def _start_reaper(popen, run_dir, *arguments):
        """Starts new namespaces whose first process is REAPER, through `popen`; returns the
        Popen (of unshare, or of what runs it) once REAPER is ready."""
        command = ["unshare", "--net", "--mount", "--pid", "--fork", "--kill-child",
                   "--mount-proc", "--propagation", "private"] + list(arguments[1:]) + [
                   "--", sys.executable, "-c", REAPER, run_dir] + list(arguments[:1])
        process = popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
        if process.stdout.readline().decode().strip() != "ready":
            process.kill()
            process.wait(TOOL_TIMEOUT)
            raise SkipTest("cannot create private network, mount and PID namespaces: %s"
                           % (process.stderr.read().decode(errors="replace").strip()
                              or "unshare exited with %d" % process.returncode))
        return process

    @staticmethod
    def _descendant(pid, generations):
        """The host's pid of the one child of the one child... of pid."""
        for _ in range(generations):
            children = "/proc/%d/task/%d/children" % (pid, pid)
            pid = int(wait_until(lambda: open(children).read().split(), TOOL_TIMEOUT,
                                 "the child of process %d" % pid)[0])
        return pid

    def _start_holder(self):
        self.holder = self._start_reaper(
            lambda command, **kw: subprocess.Popen(command, preexec_fn=_set_parent_death_signal,
                                                   **kw), self.run_dir)
        # The namespace's first process is unshare's one child.
        self.pid = self._descendant(self.holder.pid, 1)

    def _start_peer_host(self):
        """The peer host's namespaces, inside these, with a host name of its own."""
        self.peer_holder = self._start_reaper(self.popen, self.peer_run_dir, PEER_HOST_NAME,
                                              "--uts")
        # nsenter, then unshare, then the peer's first process, whose pid here is the second
        # in its list of pids (the host's first, then each namespace's).
        reaper = self._descendant(self.peer_holder.pid, 2)
        with open("/proc/%d/status" % reaper) as f:
            pids = next(line for line in f if line.startswith("NSpid:")).split()[1:]
        self.peer_pid = int(pids[1])
        with open(os.path.join(self.root, "peer.pid"), "w") as f:
            f.write("%d\n" % self.peer_pid)

    def _setup_network(self):
        peer = ["nsenter", "--target", str(self.peer_pid), "--net", "--"]
        steps = [
            ["ip", "link", "set", "lo", "up"],
            ["ip", "link", "add", INTERFACE, "type", "veth", "peer", "name", PEER_INTERFACE],
            ["ip", "link", "set", PEER_INTERFACE, "netns", str(self.peer_pid)],
            ["ip", "addr", "add", ADDRESS + "/16", "dev", INTERFACE],
            ["ip", "link", "set", INTERFACE, "up", "multicast", "on"],
            peer + ["ip", "link", "set", "lo", "up"],
            peer + ["ip", "addr", "add", PEER_ADDRESS + "/16", "dev", PEER_INTERFACE],
            peer + ["ip", "link", "set", PEER_INTERFACE, "up", "multicast", "on"],
        ]
        for step in steps:
            done = self.run(step, check=False)
            if done.returncode != 0:
                raise SkipTest("cannot set up the private network: '%s' failed: %s"
                               % (" ".join(step), done.stderr.decode(errors="replace").strip()))

    def stop(self):
        """Ends every process of the namespace and removes its files. Safe to call again."""
        if self.holder is not None:
            if self.holder.poll() is None:
                # unshare ignores SIGTERM while it waits for its child; with --kill-child its
                # end kills the namespace's first process, and with it every process inside.
                self.holder.kill()
                self.holder.wait(TOOL_TIMEOUT)
            for process in (self.holder, self.peer_holder):
                if process is not None:
                    process.wait(TOOL_TIMEOUT)  # the peer host's ends with the namespace
                    process.stdout.close()
                    process.stderr.close()
            self.holder = self.peer_holder = None
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    # -- running commands inside --------------------------------------------------------------

    @property
    def control_script(self):
        return os.path.join(self.root, "control")

    def environment(self, env=None):
        """The environment of a command inside: `env` (default: this process's) with the
        private bus's address, the control script, and the IPv4 addresses of this host and of
        the peer host. DISPLAY stays as it is: the X socket
        is a file, which the namespace still reaches."""
        env = dict(os.environ if env is None else env)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = BUS_ADDRESS
        env["KOV_ZEROCONF_CONTROL"] = self.control_script
        env["KOV_ZEROCONF_ADDRESS"], env["KOV_ZEROCONF_PEER_ADDRESS"] = ADDRESS, PEER_ADDRESS
        return env

    def prefix(self):
        """The command prefix that runs a command inside the namespace."""
        # Entering the mount namespace moves to its root; the command starts where we are.
        return ["nsenter", "--target", str(self.pid), "--net", "--mount", "--pid",
                "--wd=" + os.getcwd(), "--"]

    def popen(self, args, env=None, **kwargs):
        """Starts args inside the namespace (subprocess.Popen's keywords apply); it dies with
        the namespace."""
        return subprocess.Popen(self.prefix() + list(args), env=self.environment(env),
                                preexec_fn=_set_parent_death_signal, **kwargs)

    def run(self, args, timeout=TOOL_TIMEOUT, check=True, env=None):
        """Runs args inside the namespace to its end; returns the CompletedProcess (stdout and
        stderr as bytes). Raises RuntimeError on a non-zero status when `check`."""
        done = subprocess.run(self.prefix() + list(args), env=self.environment(env),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError("%s failed with %d: %s" % (" ".join(args), done.returncode,
                                                         done.stderr.decode(errors="replace")))
        return done

    def control(self, *action):
        """From inside: "up" (start the bus and the daemon where they are not running),
        "start-bus", "stop-bus", "start-avahi", "stop-avahi" or "kill-avahi" (SIGKILL); for the
        peer host, "start-peer" (its bus and daemon, which start() has started) and
        "peer-publish" NAME TYPE PORT [TXT...] (which runs until it is killed: see popen)."""
        self.run([self.control_script] + list(action))

    def browse(self, service_type, timeout=TOOL_TIMEOUT):
        """What an independent peer sees: avahi-browse's resolved services of the type, as
        (name, host name, address, port, [TXT strings]) tuples."""
        out = self.run(["avahi-browse", "--resolve", "--terminate", "--parsable",
                        "--no-db-lookup", service_type], timeout=timeout).stdout.decode()
        return [parse_browse_line(line) for line in out.splitlines() if line.startswith("=;")]


def unescape(text):
    """avahi-browse --parsable writes some characters of a name as \\DDD (decimal)."""
    out, i = bytearray(), 0
    raw = text.encode()
    while i < len(raw):
        if raw[i:i + 1] == b"\\" and raw[i + 1:i + 4].isdigit() and len(raw[i + 1:i + 4]) == 3:
            out.append(int(raw[i + 1:i + 4]))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return out.decode(errors="replace")


def parse_browse_line(line):
    # =;interface;protocol;name;type;domain;host name;address;port;"txt" "txt"...
    fields = line.split(";", 9)
    txt = fields[9].strip()
    strings = [s for s in txt[1:-1].split('" "')] if txt else []
    return unescape(fields[3]), fields[6], fields[7], int(fields[8]), strings


def main():
    parser = argparse.ArgumentParser(
        description="Runs a command inside a private zeroconf network (see the module's text).")
    parser.add_argument("--no-daemon", action="store_true",
                        help="start the bus only; the command starts the daemon itself")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    try:
        with ZeroconfNamespace(daemon=not args.no_daemon) as namespace:
            started = time.monotonic()
            status = namespace.popen(command).wait()
            print("zeroconf_ns: %s ended with %d after %.1f s"
                  % (os.path.basename(command[0]), status, time.monotonic() - started))
            sys.exit(status if status >= 0 else 128 - status)
    except SkipTest as e:
        print("zeroconf_ns: skipped: %s" % e)
        sys.exit(SKIP_EXIT_CODE)


if __name__ == "__main__":
    main()
