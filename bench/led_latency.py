"""Datagram to pixel: how soon an LED set by an OSC Note On shows on the screen.

KOV and the floor, a JUCE window that repaints one square for every datagram the JUCE way
(kov_square_window), run one after the other under the same X display. For each, the probe
(kov_pixel_probe) sends one Note On at a time and reads the pixel in the middle of the tile
back with XGetImage in a tight loop until it shows the new colour; the time from the send to
that read is one sample. Printed: median and 99th percentile of both and their ratio (goals:
KOV's median <= 2 ms and <= 0.15 x the floor's, its p99 <= 5 ms).

Then the same while a second sender keeps 20 000 LED messages a second (--rate) arriving, each
changing another grid LED: the samples again, the kernel's drop counter of the receiving socket
(goal: 0), the OSC round trip ping -> answer beside a liblo echo server under the same load
(goal: median <= 1.5 x), and KOV's CPU time per message over a window of load alone. With
--before (KOV built from an earlier revision) that build is measured the same way in the same
run, and the ratio of the CPU per message is printed (goal: <= 1.25).

Usage: led_latency.py --app build/.../KOV --floor build/bench/kov_square_window
                      --probe build/bench/kov_pixel_probe --echo build/bench/kov_osc_echo
                      [--before path/to/earlier/KOV]
"""

import argparse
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
LOAD_COLOURS = (1, 64, 127, 0)  # green, red, yellow, off: each message changes its LED


def load_messages():
    """Note Ons for every grid cell but the probe's, colour by colour."""
    return [liblo_bytes(liblo.Message("/midi1", midi_word(0x90 | y, x, velocity)))
            for velocity in LOAD_COLOURS for y in range(16) for x in range(16)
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
    """A second process sending LED messages to a port while the `with` block runs."""

    def __init__(self, port, messages, rate):
        self.stop = multiprocessing.RawValue(ctypes.c_bool, False)
        self.sent = multiprocessing.RawValue(ctypes.c_longlong, 0)
        self.process = multiprocessing.Process(
            target=send_load, args=(port, messages, rate, self.stop, self.sent), daemon=True)

    def __enter__(self):
        self.process.start()
        wait_until(lambda: self.sent.value > 0, 5.0, "the load's first message")
        return self

    def __exit__(self, *exc):
        self.stop.value = True
        self.process.join(5.0)
        return False


def pixel_samples(args, window, port, changes):
    """Microseconds from each send to the pixel showing it, sorted; and how many never did."""
    x, y = grid_point(*PROBE_CELL)
    out = subprocess.run([args.probe, str(window), str(x), str(y), str(port), str(PROBE_CELL[1]),
                          str(PROBE_CELL[0]), str(changes), str(args.max_gap_ms)],
                         stdout=subprocess.PIPE, check=True, timeout=changes * 3 + 30)
    lines = out.stdout.decode().split()
    return sorted(int(v) for v in lines if v != "timeout"), lines.count("timeout")


class Figures:
    """What one receiver gave: pixel samples idle and under load, round trips idle and under
    load, CPU seconds per message under load, kernel drops under load."""

    pixels = pixels_loaded = trips = trips_loaded = None
    timeouts = timeouts_loaded = 0
    cpu_per_message = None
    drops = 0


def under_load(args, figures, receiver, ping=None, ping_socket=None, window=None):
    """Sends the load to the receiver and measures meanwhile: CPU time per message over a
    window of load alone, then the pixel samples (with a window), then the round trips (with a
    ping socket). The drops count from the first message of the load to the answer to a ping
    after its last (with a ping socket; otherwise until the load ends)."""
    messages = load_messages()
    if ping_socket is not None:
        sync(ping_socket, receiver, ping)
    drops = receiver.drops()
    with Load(receiver.port, messages, args.rate) as load:
        time.sleep(args.settle)
        cpu, sent = cpu_seconds(receiver.pid), load.sent.value
        time.sleep(args.seconds)
        figures.cpu_per_message = (cpu_seconds(receiver.pid) - cpu) / (load.sent.value - sent)
        if window is not None:
            figures.pixels_loaded, figures.timeouts_loaded = pixel_samples(
                args, window, receiver.port, args.changes)
        if ping_socket is not None:
            figures.trips_loaded = round_trips(ping_socket, receiver, ping, args.pings)
    if ping_socket is not None:
        sync(ping_socket, receiver, ping)
    figures.drops = receiver.drops() - drops


def measure_floor(args):
    figures = Figures()
    with KovApp(args.floor, window_title=FLOOR_TITLE) as app:
        app.wait_for_stdout("port ")
        port = int(re.search(r"port (\d+)", app.stdout()).group(1))
        receiver = Receiver("JUCE window", app.process.pid, port, None)
        figures.pixels, figures.timeouts = pixel_samples(args, app.window, port, args.changes)
        under_load(args, figures, receiver, window=app.window)
    return figures


def measure_echo(args, ping):
    figures = Figures()
    port = free_udp_port()
    echo = subprocess.Popen([args.echo, str(port)])
    try:
        receiver = Receiver("liblo echo server", echo.pid, port, ping)
        wait_until(lambda: udp_sockets(echo.pid), 5.0, "the echo server's socket")
        with client_socket() as sock:
            figures.trips = round_trips(sock, receiver, ping, args.pings)
            under_load(args, figures, receiver, ping, sock)
    finally:
        echo.kill()
        echo.wait()
    return figures


def measure_kov(args, app_path, ping):
    figures = Figures()
    with Peer() as peer, KovApp(app_path) as app:
        connect_by_typing(app, LOOPBACK, peer.remote_port, peer.local_port)
        wait_for_link_socket(app, peer.local_port)
        answer = liblo_bytes(liblo.Message("/midi1", blob(ACKNOWLEDGE)))
        receiver = Receiver("KOV", app.process.pid, peer.local_port, answer)
        sock = peer.socket
        figures.pixels, figures.timeouts = pixel_samples(args, app.window, peer.local_port,
                                                         args.changes)
        figures.trips = round_trips(sock, receiver, ping, args.pings)
        under_load(args, figures, receiver, ping, sock, app.window)
    return figures


def ms(samples, fraction):
    return percentile(samples, fraction) / 1000.0


def print_pixels(rows, loaded):
    for name, figures in rows:
        samples = figures.pixels_loaded if loaded else figures.pixels
        timeouts = figures.timeouts_loaded if loaded else figures.timeouts
        print("  %-44s median %6.2f   p99 %6.2f   max %6.2f%s"
              % (name, ms(samples, 0.5), ms(samples, 0.99), samples[-1] / 1000.0,
                 "   (%d never shown)" % timeouts if timeouts else ""))


def print_trips(rows, loaded):
    for name, figures in rows:
        trips = figures.trips_loaded if loaded else figures.trips
        print("  %-44s median %6.1f   p99 %6.1f"
              % (name, percentile(trips, 0.5) / 1000.0, percentile(trips, 0.99) / 1000.0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True, help="the square window, kov_square_window")
    parser.add_argument("--probe", required=True, help="kov_pixel_probe")
    parser.add_argument("--echo", required=True, help="the liblo echo server, kov_osc_echo")
    parser.add_argument("--before", help="an earlier build of KOV, for the CPU per message")
    parser.add_argument("--changes", type=int, default=400, help="pixel samples per run")
    parser.add_argument("--max-gap-ms", type=int, default=20,
                        help="longest random pause between two samples")
    parser.add_argument("--pings", type=int, default=2000)
    parser.add_argument("--rate", type=int, default=20000, help="LED messages a second")
    parser.add_argument("--settle", type=float, default=0.5,
                        help="seconds of load before measuring")
    parser.add_argument("--seconds", type=float, default=4.0,
                        help="seconds of load alone for the CPU time")
    args = parser.parse_args()

    ping = liblo_bytes(liblo.Message("/midi1", blob(PING)))
    floor = measure_floor(args)
    echo = measure_echo(args, ping)
    kov = measure_kov(args, args.app, ping)
    before = measure_kov(args, args.before, ping) if args.before else None
    kovs = [("KOV", kov)] + ([("KOV before (--before)", before)] if before else [])

    print("Datagram -> pixel, %d changes one at a time (milliseconds):" % args.changes)
    print_pixels([("JUCE window, one square a datagram (floor)", floor)] + kovs, False)
    print("  ratio KOV / floor: median %.3f (goal <= 0.15), p99 %.3f; goals: median <= 2 ms, "
          "p99 <= 5 ms" % (ms(kov.pixels, 0.5) / ms(floor.pixels, 0.5),
                            ms(kov.pixels, 0.99) / ms(floor.pixels, 0.99)))
    print("OSC round trip ping -> answer, %d pings one at a time (microseconds):" % args.pings)
    print_trips([("liblo echo server (floor)", echo)] + kovs, False)

    print("While %d LED messages a second arrive:" % args.rate)
    print("  datagram -> pixel (milliseconds):")
    print_pixels([("JUCE window (floor)", floor)] + kovs, True)
    print("  OSC round trip (microseconds):")
    print_trips([("liblo echo server (floor)", echo)] + kovs, True)
    print("  ratio KOV / echo server: median %.2f (goal <= 1.5), p99 %.2f"
          % (percentile(kov.trips_loaded, 0.5) / percentile(echo.trips_loaded, 0.5),
             percentile(kov.trips_loaded, 0.99) / percentile(echo.trips_loaded, 0.99)))
    print("  kernel drops: %s (goal: KOV 0)"
          % ", ".join("%s %d" % (name, f.drops) for name, f in
                      [("JUCE window", floor), ("echo server", echo)] + kovs))
    print("  CPU time per message, microseconds: %s"
          % ", ".join("%s %.2f" % (name, f.cpu_per_message * 1e6) for name, f in kovs))
    if before:
        print("  ratio KOV / before: %.2f (goal <= 1.25)"
              % (kov.cpu_per_message / before.cpu_per_message))


if __name__ == "__main__":
    main()
