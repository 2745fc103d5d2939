"""Datagram to pixel: how soon an LED set by an OSC Note On shows on the screen, for KOV and for
an empty JUCE window that repaints one square per datagram (the floor), in the same run.

1. Datagram -> pixel. KOV and the floor (kov_square_window, a JUCE window that repaints one
   square for every datagram the JUCE way) run one after the other, each alone under the X
   display. The probe (kov_pixel_probe) sends one Note On at a time and reads the pixel in the
   middle of the tile back with XGetImage in a tight loop until it shows the new colour; the
   time from the send to that read is one sample, and the next Note On follows a random pause
   of up to 20 ms. Median and 99th percentile of both, and their ratio (goals: KOV's median
   <= 2 ms and <= 0.15 x the floor's, its p99 <= 5 ms). Then the same while a second sender
   keeps --rate (20 000) LED messages a second arriving, each changing another grid LED, with
   the kernel's drop counter of the receiving socket (goal: 0).
2. OSC round trip ping -> answer, KOV beside a minimal liblo echo server, both running, in
   alternating blocks of pings: idle, and with both receiving the LED messages at --rate at the
   same time (goal: median <= 1.5 x the echo server's).
3. CPU time per LED message at --rate, from /proc/PID/stat over a few seconds of load alone:
   with --before (KOV built from an earlier revision), both builds running, the load going to
   one and then the other, in several rounds; the median of the rounds' ratios (goal: <= 1.25).

Every message is built by liblo and sent from plain sockets. KOV runs in the end-to-end harness
and is connected by typing its fields and clicking Connect OSC.

Usage: led_latency.py --app build/.../KOV --floor build/bench/kov_square_window
                      --probe build/bench/kov_pixel_probe --echo build/bench/kov_osc_echo
                      [--before path/to/earlier/KOV]
"""

import argparse
import contextlib
import ctypes
import multiprocessing
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import liblo  # noqa: E402

from idle_cpu import cpu_seconds  # noqa: E402
from kovapp import KovApp, grid_point, wait_until  # noqa: E402
from osc_bench import Receiver, client_socket, percentile, round_trips, sync  # noqa: E402
from oscpeer import (ACKNOWLEDGE, LOOPBACK, PING, Peer, blob, connect_by_typing,  # noqa: E402
                     free_udp_port, liblo_bytes, midi_word, udp_sockets, wait_for_link_socket)

FLOOR_TITLE = "Square window"
PROBE_CELL = (0, 0)  # the load never touches it
LOAD_VELOCITIES = (1, 64, 127, 0)  # green, red, yellow, off: each message changes its LED
SETTLE = 0.5  # seconds of load before anything is measured


def load_messages():
    """Note Ons for every grid cell but the probe's, colour by colour."""
    return [liblo_bytes(liblo.Message("/midi1", midi_word(0x90 | y, x, velocity)))
            for velocity in LOAD_VELOCITIES for y in range(16) for x in range(16)
            if (x, y) != PROBE_CELL]


def send_load(port, messages, rate, stop, sent):
    """Sends the messages in turn at `rate` a second until `stop` is set; `sent` counts them."""
    sock = client_socket()  # what the echo server sends back goes there and is never read
    target = (LOOPBACK, port)
    start = time.perf_counter()
    n = 0
    while not stop.value:
        due = int((time.perf_counter() - start) * rate) + 1
        while n < due:
            sock.sendto(messages[n % len(messages)], target)
            n += 1
        sent.value = n


class Load:
    """A process of its own sending LED messages to a port while the `with` block runs."""

    def __init__(self, port, rate):
        self.stop = multiprocessing.RawValue(ctypes.c_bool, False)
        self.sent = multiprocessing.RawValue(ctypes.c_longlong, 0)
        self.process = multiprocessing.Process(
            target=send_load, args=(port, load_messages(), rate, self.stop, self.sent),
            daemon=True)

    def __enter__(self):
        self.process.start()
        wait_until(lambda: self.sent.value > 0, 5.0, "the load's first message")
        time.sleep(SETTLE)
        return self

    def __exit__(self, *exc):
        self.stop.value = True
        self.process.join(5.0)
        return False


class Kov:
    """KOV running in the harness, its OSC link connected to a peer; a Receiver for pings."""

    def __init__(self, stack, app_path, name):
        peer = stack.enter_context(Peer())
        self.app = stack.enter_context(KovApp(app_path))
        connect_by_typing(self.app, LOOPBACK, peer.remote_port, peer.local_port)
        wait_for_link_socket(self.app, peer.local_port)
        answer = liblo_bytes(liblo.Message("/midi1", blob(ACKNOWLEDGE)))
        self.receiver = Receiver(name, self.app.process.pid, peer.local_port, answer)
        self.socket = peer.socket


class Echo:
    """The liblo echo server; a Receiver for pings."""

    def __init__(self, stack, path, ping):
        port = free_udp_port()
        process = subprocess.Popen([path, str(port)])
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


def pixels_idle_and_loaded(args, window, receiver):
    """(samples idle, samples under load, drops under load) of one receiver."""
    idle = pixel_samples(args, window, receiver.port)
    drops = receiver.drops()
    with Load(receiver.port, args.rate):
        loaded = pixel_samples(args, window, receiver.port)
    time.sleep(0.5)  # the last datagrams read, or dropped
    return idle, loaded, receiver.drops() - drops


def floor_pixels(args):
    with KovApp(args.floor, window_title=FLOOR_TITLE) as app:
        app.wait_for_stdout("port ")
        port = int(re.search(r"port (\d+)", app.stdout()).group(1))
        return pixels_idle_and_loaded(args, app.window,
                                      Receiver("JUCE window", app.process.pid, port, None))


def kov_pixels(args, app_path):
    with contextlib.ExitStack() as stack:
        kov = Kov(stack, app_path, "KOV")
        return pixels_idle_and_loaded(args, kov.app.window, kov.receiver)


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
            loads.enter_context(Load(t.receiver.port, args.rate))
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
            with Load(kov.receiver.port, args.rate) as load:
                cpu, sent = cpu_seconds(pid), load.sent.value
                time.sleep(args.seconds)
                figures.append((cpu_seconds(pid) - cpu) / (load.sent.value - sent))
        rounds.append(figures)
    return rounds


def ms(samples, fraction):
    return percentile(samples, fraction) / 1000.0


def print_pixels(rows):
    for name, (samples, timeouts) in rows:
        print("  %-46s median %6.2f   p99 %6.2f   max %6.2f%s"
              % (name, ms(samples, 0.5), ms(samples, 0.99), samples[-1] / 1000.0,
                 "   (%d never shown)" % timeouts if timeouts else ""))


def print_trips(names, trips):
    for name, t in zip(names, trips):
        print("  %-46s median %6.1f   p99 %6.1f" % (name, percentile(t, 0.5) / 1000.0,
                                                    percentile(t, 0.99) / 1000.0))
    print("  ratio KOV / echo server: median %.2f (goal <= 1.5), p99 %.2f"
          % (percentile(trips[1], 0.5) / percentile(trips[0], 0.5),
             percentile(trips[1], 0.99) / percentile(trips[0], 0.99)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True, help="the square window, kov_square_window")
    parser.add_argument("--probe", required=True, help="kov_pixel_probe")
    parser.add_argument("--echo", required=True, help="the liblo echo server, kov_osc_echo")
    parser.add_argument("--before", help="an earlier build of KOV, for the CPU per message")
    parser.add_argument("--changes", type=int, default=400, help="pixel samples per run")
    parser.add_argument("--pings", type=int, default=2000, help="round trips per receiver")
    parser.add_argument("--rate", type=int, default=20000, help="LED messages a second")
    parser.add_argument("--rounds", type=int, default=5,
                        help="turns of the round trips and of the CPU measurement")
    parser.add_argument("--seconds", type=float, default=3.0,
                        help="seconds of load per CPU measurement")
    args = parser.parse_args()

    ping = liblo_bytes(liblo.Message("/midi1", blob(PING)))
    floor = floor_pixels(args)
    kov = kov_pixels(args, args.app)
    before = kov_pixels(args, args.before) if args.before else None
    with contextlib.ExitStack() as stack:
        echo = Echo(stack, args.echo, ping)
        kovs = [Kov(stack, args.app, "KOV")]
        if args.before:
            kovs.append(Kov(stack, args.before, "KOV before"))
        trips_idle, trips_loaded, trip_drops = round_trips_idle_and_loaded(args, [echo] + kovs,
                                                                           ping)
        cpu = cpu_per_message(args, kovs)

    pixel_rows = [("JUCE window, one square a datagram (floor)", floor), ("KOV", kov)]
    if before:
        pixel_rows.append(("KOV before (--before)", before))
    trip_names = ["liblo echo server (floor)", "KOV"] + (["KOV before"] if args.before else [])

    print("Datagram -> pixel, %d changes one at a time (milliseconds):" % args.changes)
    print_pixels([(name, f[0]) for name, f in pixel_rows])
    print("  ratio KOV / floor: median %.3f (goal <= 0.15), p99 %.3f; goals: median <= 2 ms, "
          "p99 <= 5 ms" % (ms(kov[0][0], 0.5) / ms(floor[0][0], 0.5),
                            ms(kov[0][0], 0.99) / ms(floor[0][0], 0.99)))
    print("OSC round trip ping -> answer, %d pings each, alternating (microseconds):"
          % args.pings)
    print_trips(trip_names, trips_idle)

    print("While %d LED messages a second arrive:" % args.rate)
    print("  datagram -> pixel (milliseconds):")
    print_pixels([(name, f[1]) for name, f in pixel_rows])
    print("  kernel drops: %s (goal: KOV 0)"
          % ", ".join("%s %d" % (name, f[2]) for name, f in pixel_rows))
    print("  OSC round trip, every receiver loaded at once (microseconds):")
    print_trips(trip_names, trips_loaded)
    print("  kernel drops meanwhile: %s (goal: KOV 0)"
          % ", ".join("%s %d" % (name, d) for name, d in zip(trip_names, trip_drops)))
    print("  CPU time per LED message, microseconds, %d rounds of %.0f s: %s"
          % (args.rounds, args.seconds,
             "; ".join(", ".join("%.1f" % (f * 1e6) for f in r) for r in cpu)))
    if args.before:
        ratios = sorted(now / earlier for now, earlier in cpu)
        print("  ratio KOV / before: median %.2f (goal <= 1.25), rounds %.2f-%.2f"
              % (ratios[len(ratios) // 2], ratios[0], ratios[-1]))


if __name__ == "__main__":
    main()
