"""Datagram to pixel: how soon an LED set by an OSC Note On shows on the screen, for KOV beside
two floors measured in the same run: a bare Xlib window that fills one square and flushes per
datagram (kov_xlib_square_window, the physical floor), and a JUCE window that repaints one
square per datagram the JUCE way (kov_square_window).

1. Datagram -> pixel. The windows run one after the other, each alone under the X display.
   The probe (kov_pixel_probe) sends one Note On at a time and reads the pixel in the middle of
   the tile back with XGetImage in a tight loop until it shows the new colour; the time from
   the send to that read is one sample, and the next Note On follows a random pause of up to
   20 ms. Median and 99th percentile, as ratios to the floors' (goals: median <= 1.5 x and p99
   <= 3 x the Xlib window's; median <= 0.15 x and p99 <= 0.3 x the JUCE window's; median
   <= 2 ms, p99 <= 5 ms).
2. The same while a second sender (kov_led_load) keeps --rates LED messages a second arriving,
   each changing another grid LED: per rate, the rate reached, the kernel's drop counter of the
   receiving socket (goal: KOV 0), datagram -> pixel (goals: as idle against the Xlib window,
   and p99 <= 5 ms), and the CPU time per message above idle of the window's program and of
   the X server, read from /proc over --seconds of load before the probe starts (goal: KOV's
   program + X server <= 1.5 x the JUCE window's, the X server's part <= 1 x).
3. OSC round trip ping -> answer, KOV beside a minimal liblo echo server, both running, in
   alternating blocks of pings: idle, and with both receiving the LED messages at --rate at the
   same time (goal: median <= 1.5 x the echo server's).
4. CPU time per LED message at --rate, program only, over --seconds of load alone: with
   --before (KOV built from an earlier revision), both builds running, the load going to one
   and then the other, in several rounds; the median of the rounds' ratios (goal: <= 1.25).

With --cores (e.g. 0,1) the windows' programs, KOV, the X server (when it can be found) and the
load run on those cores only; the probe and this script, which measure, run anywhere.

Every message is built by liblo and sent from plain sockets. KOV runs in the end-to-end harness
and is connected by typing its fields and clicking Connect OSC.

Usage: led_latency.py --app build/.../KOV --floor build/bench/kov_square_window
                      --xlib build/bench/kov_xlib_square_window --load build/bench/kov_led_load
                      --probe build/bench/kov_pixel_probe --echo build/bench/kov_osc_echo
                      [--cores 0,1] [--before path/to/earlier/KOV]
"""

import argparse
import collections
import contextlib
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import liblo  # noqa: E402

from bench_common import (Load, PinnedXServer, cpu_seconds, parse_cores, pin,  # noqa: E402
                          pinned_start, verdict)
from kovapp import KovApp, grid_point, wait_until  # noqa: E402
from osc_bench import Receiver, client_socket, percentile, round_trips, sync  # noqa: E402
from oscpeer import (ACKNOWLEDGE, LOOPBACK, PING, Peer, blob, connect_by_typing,  # noqa: E402
                     free_udp_port, liblo_bytes, udp_sockets, wait_for_link_socket)

XLIB_TITLE = "Xlib square window"
JUCE_TITLE = "Square window"
PROBE_CELL = (0, 0)  # the load never touches it

# A window the probe reads: its X id and the Receiver of its UDP socket.
Target = collections.namedtuple("Target", "window receiver")
# Per load rate: the rate reached, CPU seconds per message above idle of the program and of the
# X server, the pixel samples, and the kernel's drops meanwhile.
Loaded = collections.namedtuple("Loaded", "rate cpu x_cpu pixels drops")


class Kov:
    """KOV running in the harness, its OSC link connected to a peer; a Receiver for pings."""

    def __init__(self, stack, app_path, name, cores):
        peer = stack.enter_context(Peer())
        self.app = stack.enter_context(KovApp(app_path))
        pin(self.app.process.pid, cores)
        connect_by_typing(self.app, LOOPBACK, peer.remote_port, peer.local_port)
        wait_for_link_socket(self.app, peer.local_port)
        answer = liblo_bytes(liblo.Message("/midi1", blob(ACKNOWLEDGE)))
        self.receiver = Receiver(name, self.app.process.pid, peer.local_port, answer)
        self.socket = peer.socket
        self.target = Target(self.app.window, self.receiver)


def floor_window(stack, path, title, cores):
    """A floor window started in the harness; it prints the port it listens on."""
    app = stack.enter_context(KovApp(path, window_title=title))
    pin(app.process.pid, cores)
    app.wait_for_stdout("port ")
    port = int(re.search(r"port (\d+)", app.stdout()).group(1))
    return Target(app.window, Receiver(title, app.process.pid, port, None))


class Echo:
    """The liblo echo server; a Receiver for pings."""

    def __init__(self, stack, path, ping, cores):
        port = free_udp_port()
        process = subprocess.Popen([path, str(port)], preexec_fn=pinned_start(cores))
        stack.callback(process.wait)
        stack.callback(process.kill)
        self.receiver = Receiver("liblo echo server", process.pid, port, ping)
        wait_until(lambda: udp_sockets(process.pid), 5.0, "the echo server's socket")
        self.socket = stack.enter_context(client_socket())


def pixel_samples(args, window, port):
    """Microseconds from each send to the pixel showing it, sorted; and how many never did."""
    x, y = grid_point(*PROBE_CELL)
    out = subprocess.run([args.probe, str(window), str(x), str(y), str(port), str(PROBE_CELL[1]),
                          str(PROBE_CELL[0]), str(args.changes), "20"],
                         stdout=subprocess.PIPE, check=True, timeout=args.changes * 3 + 30)
    values = out.stdout.decode().split()
    return sorted(int(v) for v in values if v != "timeout"), values.count("timeout")


def wait_until_read(receiver):
    """Waits until the receiver has taken every datagram queued on its socket."""
    wait_until(lambda: all(s.queued == 0 for s in udp_sockets(receiver.pid)
                           if s.port == receiver.port), 60.0,
               "%s to read what is queued" % receiver.name)


def cpu_of(pid, x_pid):
    return cpu_seconds(pid), cpu_seconds(x_pid)


def idle_cpu(pid, x_pid, seconds):
    """CPU seconds a second of the program and of the X server, nothing sent."""
    (c0, x0), t0 = cpu_of(pid, x_pid), time.monotonic()
    time.sleep(seconds)
    (c1, x1), t1 = cpu_of(pid, x_pid), time.monotonic()
    return (c1 - c0) / (t1 - t0), (x1 - x0) / (t1 - t0)


def under_loads(args, target, x_pid):
    """(pixel samples idle, {rate: Loaded}) of one window."""
    receiver = target.receiver
    idle_pixels = pixel_samples(args, target.window, receiver.port)
    idle = idle_cpu(receiver.pid, x_pid, args.seconds)
    loaded = {}
    for rate in args.rates:
        drops = receiver.drops()
        with Load(args.load, receiver.port, rate, args.cores) as load:
            (c0, x0), (n0, t0) = cpu_of(receiver.pid, x_pid), load.sent()
            time.sleep(args.seconds)
            (c1, x1), (n1, t1) = cpu_of(receiver.pid, x_pid), load.sent()
            pixels = pixel_samples(args, target.window, receiver.port)
            reached = load.rate()
        wait_until_read(receiver)
        per_message = [(used - idle_rate * (t1 - t0)) / (n1 - n0)
                       for used, idle_rate in zip((c1 - c0, x1 - x0), idle)]
        loaded[rate] = Loaded(reached, *per_message, pixels, receiver.drops() - drops)
    return idle_pixels, loaded


def window_figures(args, x_pid):
    """under_loads of the Xlib window, the JUCE window, KOV and KOV before, one at a time."""
    figures = []
    for path, title in ((args.xlib, XLIB_TITLE), (args.floor, JUCE_TITLE)):
        with contextlib.ExitStack() as stack:
            figures.append(under_loads(args, floor_window(stack, path, title, args.cores), x_pid))
    for path in [args.app] + ([args.before] if args.before else []):
        with contextlib.ExitStack() as stack:
            figures.append(under_loads(args, Kov(stack, path, "KOV", args.cores).target, x_pid))
    return figures


def alternating_round_trips(args, targets, ping):
    """Per target, the round trips of all its blocks, sorted; the targets take turns."""
    trips = [[] for _ in targets]
    for _ in range(args.rounds):
        for i, t in enumerate(targets):
            trips[i] += round_trips(t.socket, t.receiver, ping, args.pings // args.rounds,
                                    warm_up=20)
    return [sorted(t) for t in trips]


def round_trips_idle_and_loaded(args, targets, ping):
    """(idle, under load) round trips per target; under load every target gets its own load at
    the same time. Also the drops of each target's socket while loaded."""
    idle = alternating_round_trips(args, targets, ping)
    for t in targets:
        sync(t.socket, t.receiver, ping)
    drops = [t.receiver.drops() for t in targets]
    with contextlib.ExitStack() as loads:
        for t in targets:
            loads.enter_context(Load(args.load, t.receiver.port, args.rate, args.cores))
        loaded = alternating_round_trips(args, targets, ping)
    for t in targets:
        sync(t.socket, t.receiver, ping)
    return idle, loaded, [t.receiver.drops() - d for t, d in zip(targets, drops)]


def cpu_per_message(args, kovs):
    """Per round, each KOV's CPU seconds per LED message over args.seconds of load alone."""
    rounds = []
    for _ in range(args.rounds):
        figures = []
        for kov in kovs:
            pid = kov.receiver.pid
            with Load(args.load, kov.receiver.port, args.rate, args.cores) as load:
                cpu, (sent, _) = cpu_seconds(pid), load.sent()
                time.sleep(args.seconds)
                figures.append((cpu_seconds(pid) - cpu) / (load.sent()[0] - sent))
        rounds.append(figures)
    return rounds


def ms(samples, fraction):
    return percentile(samples, fraction) / 1000.0


def print_pixels(rows):
    for name, (samples, timeouts) in rows:
        print("  %-40s median %6.2f   p99 %6.2f   max %6.2f%s"
              % (name, ms(samples, 0.5), ms(samples, 0.99), samples[-1] / 1000.0,
                 "   (%d never shown)" % timeouts if timeouts else ""))


def print_pixel_goals(kov, xlib, juce=None):
    """KOV's pixel samples against the floors' (the JUCE window's when given), with the goals."""
    samples, floor = kov[0], xlib[0]
    print("  KOV / Xlib window: median %s, p99 %s"
          % (verdict(ms(samples, 0.5) / ms(floor, 0.5), 1.5),
             verdict(ms(samples, 0.99) / ms(floor, 0.99), 3)))
    if juce is not None:
        print("  KOV / JUCE window: median %s, p99 %s"
              % (verdict(ms(samples, 0.5) / ms(juce[0], 0.5), 0.15),
                 verdict(ms(samples, 0.99) / ms(juce[0], 0.99), 0.3)))
        print("  KOV: median %s, p99 %s" % (verdict(ms(samples, 0.5), 2, " ms"),
                                            verdict(ms(samples, 0.99), 5, " ms")))
    else:
        print("  KOV: p99 %s" % verdict(ms(samples, 0.99), 5, " ms"))


def print_load(rate, names, loads):
    short = [name.split(" (")[0] for name in names]
    print("At %d LED messages a second (reached: %s):"
          % (rate, ", ".join("%s %.0f/s" % (n, f.rate) for n, f in zip(short, loads))))
    print("  datagram -> pixel (milliseconds):")
    print_pixels([(name, f.pixels) for name, f in zip(names, loads)])
    print_pixel_goals(loads[2].pixels, loads[0].pixels)
    print("  kernel drops: %s (goal: KOV 0) %s"
          % (", ".join("%s %d" % (n, f.drops) for n, f in zip(short, loads)),
             "PASS" if loads[2].drops == 0 else "MISS"))
    print("  CPU per message above idle, program + X server (microseconds):")
    for name, f in zip(names, loads):
        print("  %-40s %6.1f + %6.1f = %6.1f"
              % (name, f.cpu * 1e6, f.x_cpu * 1e6, (f.cpu + f.x_cpu) * 1e6))
    kov, juce = loads[2], loads[1]
    print("  KOV / JUCE window: program + X server %s, X server %s"
          % (verdict((kov.cpu + kov.x_cpu) / (juce.cpu + juce.x_cpu), 1.5),
             verdict(kov.x_cpu / juce.x_cpu, 1) if juce.x_cpu > 0 else "not measured"))


def print_trips(names, trips):
    for name, t in zip(names, trips):
        print("  %-40s median %6.1f   p99 %6.1f" % (name, percentile(t, 0.5) / 1000.0,
                                                    percentile(t, 0.99) / 1000.0))
    print("  KOV / echo server: median %s, p99 %.2f"
          % (verdict(percentile(trips[1], 0.5) / percentile(trips[0], 0.5), 1.5),
             percentile(trips[1], 0.99) / percentile(trips[0], 0.99)))


def parse_rates(text):
    return [int(r) for r in text.split(",")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True, help="the JUCE square window, kov_square_window")
    parser.add_argument("--xlib", required=True,
                        help="the bare Xlib square window, kov_xlib_square_window")
    parser.add_argument("--load", required=True, help="the LED load sender, kov_led_load")
    parser.add_argument("--probe", required=True, help="kov_pixel_probe")
    parser.add_argument("--echo", required=True, help="the liblo echo server, kov_osc_echo")
    parser.add_argument("--before", help="an earlier build of KOV, measured beside this one")
    parser.add_argument("--cores", type=parse_cores,
                        help="CPUs (taskset's list) for the programs, the X server and the load")
    parser.add_argument("--changes", type=int, default=400, help="pixel samples per run")
    parser.add_argument("--pings", type=int, default=2000, help="round trips per receiver")
    parser.add_argument("--rates", type=parse_rates, default=parse_rates("1000,6000,20000,100000"),
                        help="LED messages a second of the loaded pixel and CPU runs")
    parser.add_argument("--rate", type=int, default=20000,
                        help="LED messages a second for the round trips and CPU rounds")
    parser.add_argument("--rounds", type=int, default=5,
                        help="turns of the round trips and of the CPU rounds")
    parser.add_argument("--seconds", type=float, default=3.0,
                        help="seconds of each CPU measurement")
    args = parser.parse_args()

    ping = liblo_bytes(liblo.Message("/midi1", blob(PING)))
    with PinnedXServer(args.cores) as x_server:
        windows = window_figures(args, x_server.pid)
        with contextlib.ExitStack() as stack:
            echo = Echo(stack, args.echo, ping, args.cores)
            kovs = [Kov(stack, args.app, "KOV", args.cores)]
            if args.before:
                kovs.append(Kov(stack, args.before, "KOV before", args.cores))
            trips_idle, trips_loaded, trip_drops = round_trips_idle_and_loaded(
                args, [echo] + kovs, ping)
            cpu = cpu_per_message(args, kovs)

    names = ["Xlib window (bare, the physical floor)", "JUCE window (floor)", "KOV"] + \
        (["KOV before (--before)"] if args.before else [])
    trip_names = ["liblo echo server (floor)", "KOV"] + (["KOV before"] if args.before else [])
    print("Cores: %s; X server %s" % (",".join(map(str, sorted(args.cores))) if args.cores
                                      else "any", x_server.pid or "not found (its CPU is not "
                                      "counted)"))
    print("Datagram -> pixel, %d changes one at a time (milliseconds):" % args.changes)
    print_pixels([(name, idle) for name, (idle, _) in zip(names, windows)])
    print_pixel_goals(windows[2][0], windows[0][0], windows[1][0])
    for rate in args.rates:
        print_load(rate, names, [loaded[rate] for _, loaded in windows])

    print("OSC round trip ping -> answer, %d pings each, alternating (microseconds):"
          % args.pings)
    print_trips(trip_names, trips_idle)
    print("While %d LED messages a second arrive:" % args.rate)
    print("  OSC round trip, every receiver loaded at once (microseconds):")
    print_trips(trip_names, trips_loaded)
    print("  kernel drops meanwhile: %s (goal: KOV 0) %s"
          % (", ".join("%s %d" % (name, d) for name, d in zip(trip_names, trip_drops)),
             "PASS" if trip_drops[1] == 0 else "MISS"))
    print("  CPU time per LED message of KOV's process, microseconds, %d rounds of %.0f s: %s"
          % (args.rounds, args.seconds,
             "; ".join(", ".join("%.1f" % (f * 1e6) for f in r) for r in cpu)))
    if args.before:
        ratios = sorted(now / earlier for now, earlier in cpu)
        print("  KOV / before: median %s, rounds %.2f-%.2f"
              % (verdict(ratios[len(ratios) // 2], 1.25), ratios[0], ratios[-1]))


if __name__ == "__main__":
    main()
