"""OSC figures of KOV beside a minimal liblo echo server, the floor, measured in the same run.

1. Round trip: pings (F0 00 00 7E 4E 00 0F F7 as a blob on "/midi1") sent one at a time, each
   a random pause of up to --gap ms after the answer to the one before, so that they meet
   whatever the receiver does at its own times (a ping sent right after the previous answer
   would find it idle); KOV answers with the acknowledge, the floor echoes the ping. Median and
   99th percentile of the time from send to answer, and their ratios to the floor's (goals:
   median <= 1.5 x, p99 <= 2 x).
2. LED rate: Note On messages in 'm' words, each changing one grid LED, sent at increasing
   rates for a few seconds each; the receiving socket's drop counter in /proc/net/udp tells
   whether the kernel had to throw datagrams away (goal: >= 20 000 per second without drops).
   Then a burst of 300 sent back to back, and whether it was applied completely: no drops, the
   answer to a ping that follows it, and a screenshot of the 256 grid LEDs it set.
3. The same with the Monitor window open (Ctrl + M), which records and shows every message:
   the round trip against the same floor (goals: median <= 1.5 x, p99 <= 2 x) and the LED rate
   (goal: 100 000 per second without drops).
4. While kov_led_load keeps 100 000 LED messages a second arriving: the round trip with the
   Monitor closed, then open, against the echo server under the same load (goal: p99 <= 2 x),
   of KOV and then of KOV --trace; the kernel's drops (goal: 0); and whether --trace recorded
   and printed every message and overwrote none. KOV's standard output is a pipe that `cat`
   copies into a file, as in `kov --trace | tee trace.txt` (a reader that stops reading, such
   as a pager nobody scrolls, would in the end stop every writer).

With --cores (e.g. 0,1) the receivers (KOV, the echo server, the trace's reader), the X server
(when it can be found) and the background load run on those cores only; the clients that
measure (this script and its sends) run anywhere.

Every message is built by liblo and sent as liblo made it, from plain sockets so that the
client's own overhead stays small and the same for both. KOV runs in the end-to-end harness and
is connected by typing its fields and clicking Connect OSC.

Usage: osc_bench.py --app build/.../KOV --floor build/bench/kov_osc_echo
                    --load build/bench/kov_led_load [--cores 0,1]
"""

import argparse
import collections
import os
import random
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import liblo  # noqa: E402

from bench_common import (Load, PinnedXServer, parse_cores, pin, pinned_start,  # noqa: E402
                          verdict)
from kovapp import KovApp, WaitTimeout, led_problems, wait_until  # noqa: E402
from oscpeer import (ACKNOWLEDGE, LOOPBACK, PING, Peer, blob, connect_by_typing,  # noqa: E402
                     free_udp_port, liblo_bytes, midi_word, udp_sockets, wait_for_link_socket)

ANSWER_TIMEOUT = 2.0
LOADED_RATE = 100000  # LED messages a second behind the loaded round trips
COLOURS = [("off", 0), ("green", 1), ("red", 64), ("yellow", 127)]


class Receiver:
    """What the client talks to: the receiving process and its UDP port, and the answer that
    the sync request gets from it."""

    def __init__(self, name, pid, port, answer):
        self.name, self.pid, self.port, self.answer = name, pid, port, answer

    def drops(self):
        found = [s for s in udp_sockets(self.pid) if s.port == self.port]
        if not found:
            raise RuntimeError("%s holds no UDP socket on port %d" % (self.name, self.port))
        return found[0].drops


def client_socket(port=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((LOOPBACK, port))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    return s


def drain(sock):
    sock.setblocking(False)
    try:
        while True:
            sock.recv(65536)
    except BlockingIOError:
        pass
    sock.settimeout(ANSWER_TIMEOUT)


def round_trips(sock, receiver, ping, count, warm_up=200, max_gap=0.0):
    """Nanoseconds from each send to the receiver's answer, one ping at a time, each after a
    random pause of up to `max_gap` seconds (the same pauses in every call).

    Anything left over (a keep-alive of KOV's matrix) is drained before each ping, so a late
    datagram is never taken for the next answer."""
    target = (LOOPBACK, receiver.port)
    gaps = random.Random(2024)
    times = []
    for i in range(warm_up + count):
        if max_gap > 0:
            time.sleep(gaps.uniform(0.0, max_gap))
        drain(sock)
        start = time.perf_counter_ns()
        sock.sendto(ping, target)
        while sock.recv(65536) != receiver.answer:
            pass
        if i >= warm_up:
            times.append(time.perf_counter_ns() - start)
    return sorted(times)


def percentile(ordered, fraction):
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def sync(sock, receiver, ping):
    """Sends a ping and waits for its answer: every datagram sent before it has been read.
    Returns the time at which the answer came. A ping that a full receive queue dropped is sent
    again after half a second."""
    drain(sock)
    sock.settimeout(0.5)
    deadline = time.monotonic() + 30.0
    while time.monotonic() < deadline:
        sock.sendto(ping, (LOOPBACK, receiver.port))
        try:
            while sock.recv(65536) != receiver.answer:
                pass
            return time.perf_counter()
        except socket.timeout:
            pass
    raise RuntimeError("%s did not answer a ping within 30 s" % receiver.name)


def led_messages():
    """One Note On per (colour, grid cell), colour by colour, so that each one changes its LED."""
    return [liblo_bytes(liblo.Message("/midi1", midi_word(0x90 | y, x, velocity)))
            for _, velocity in COLOURS[1:] + COLOURS[:1] for y in range(16) for x in range(16)]


def send_at_rate(sock, port, messages, rate, seconds):
    """Sends messages in turn at `rate` per second (None: back to back) for `seconds`; returns
    (how many were sent, the rate reached)."""
    target = (LOOPBACK, port)
    total = int((rate or 400000) * seconds)
    start = time.perf_counter()
    sent = 0
    while sent < total:
        due = total if rate is None else min(total,
                                             int((time.perf_counter() - start) * rate) + 1)
        while sent < due:
            sock.sendto(messages[sent % len(messages)], target)
            sent += 1
    return sent, sent / (time.perf_counter() - start)


def rate_ladder(sock, receiver, ping, messages, rates, seconds):
    """Per rate: (rate asked, rate sent, drops, rate applied: messages per second from the
    first send to the answer to the ping after the last)."""
    results = []
    sender = client_socket()  # the floor's echoes go there and are never read
    for rate in rates:
        sync(sock, receiver, ping)
        drops = receiver.drops()
        start = time.perf_counter()
        sent, reached = send_at_rate(sender, receiver.port, messages, rate, seconds)
        done = sync(sock, receiver, ping)
        results.append((rate, reached, receiver.drops() - drops, sent / (done - start)))
    sender.close()
    return results


def burst(sock, receiver, ping, messages):
    """Sends the messages back to back, then a ping; (drops, milliseconds until its answer)."""
    sender = client_socket()
    sync(sock, receiver, ping)
    drops = receiver.drops()
    start = time.perf_counter()
    for m in messages:
        sender.sendto(m, (LOOPBACK, receiver.port))
    done = sync(sock, receiver, ping)
    sender.close()
    return receiver.drops() - drops, 1000.0 * (done - start)


def burst_messages():
    """300 Note Ons: every grid LED green, red or yellow by its place, then the first 44 off.
    Returns them and the LED colours they leave."""
    cells = [(x, y) for y in range(16) for x in range(16)]
    expected = {cell: COLOURS[1 + i % 3] for i, cell in enumerate(cells)}
    for cell in cells[:44]:
        expected[cell] = COLOURS[0]
    order = [(cell, COLOURS[1 + i % 3]) for i, cell in enumerate(cells)] + \
        [(cell, COLOURS[0]) for cell in cells[:44]]
    messages = [liblo_bytes(liblo.Message("/midi1", midi_word(0x90 | y, x, velocity)))
                for (x, y), (_, velocity) in order]
    return messages, {cell: name for cell, (name, _) in expected.items()}


def receive_buffer(port):
    """The receive buffer that the kernel granted the socket on `port`, from ss(8), or None."""
    try:
        out = subprocess.run(["ss", "-u", "-a", "-n", "-m", "sport = :%d" % port],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=5,
                             check=False).stdout.decode()
    except OSError:
        return None
    for part in out.replace("(", ",").replace(")", ",").split(","):
        if part.startswith("rb"):
            return int(part[2:])
    return None


def measure(receiver, sock, ping, args, messages, burst_list):
    """(round trips, rate ladder, burst) of one receiver."""
    return (round_trips(sock, receiver, ping, args.pings, max_gap=args.gap),
            rate_ladder(sock, receiver, ping, messages, args.rates, args.seconds),
            burst(sock, receiver, ping, burst_list))


def print_ladder(name, ladder, goal=None):
    """The rates of the ladder and the highest without drops; with `goal`, whether the rate
    asked at the goal went without drops."""
    print("%s, LED messages:" % name)
    for rate, reached, drops, applied in ladder:
        print("  asked %-9s sent %8.0f/s  drops %6d  applied %8.0f/s"
              % ("%d/s" % rate if rate else "max", reached, drops, applied))
    clean = [reached for _, reached, drops, _ in ladder if drops == 0]
    print("  highest rate without drops: %s" % ("%.0f/s" % max(clean) if clean else "none"))
    at_goal = [drops for rate, _, drops, _ in ladder if goal is not None and rate == goal]
    if at_goal:
        print("  drops at %d/s: %d (goal 0) %s" % (goal, at_goal[0],
                                                  "PASS" if at_goal[0] == 0 else "MISS"))


def parse_rates(text):
    return [None if r == "max" else int(r) for r in text.split(",")]


def measure_kov(args, ping, messages, burst_list, burst_leds, monitor):
    """KOV's (round trips, rate ladder, burst, LEDs not as the burst set them, their screenshot,
    receive buffer), with the Monitor window open when `monitor`."""
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts) as app:
        pin(app.process.pid, args.cores)
        connect_by_typing(app, LOOPBACK, peer.remote_port, peer.local_port)
        wait_for_link_socket(app, peer.local_port)
        monitor_window = None
        if monitor:
            app.key("ctrl+m")
            monitor_window = app.find_window(5.0, title="Monitor")
        answer = liblo_bytes(liblo.Message("/midi1", blob(ACKNOWLEDGE)))
        kov = Receiver("KOV", app.process.pid, peer.local_port, answer)
        sock = peer.socket
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        trips, ladder, burst_result = measure(kov, sock, ping, args, messages, burst_list)
        if monitor_window is not None:
            # It may stand over the matrix: closed for the screenshot, after the burst.
            app.wm.send_close_request(monitor_window)
            wait_until(lambda: app._map_state(monitor_window) != "IsViewable", 5.0,
                       "the Monitor closed")
        name = "burst-monitor" if monitor else "burst"
        try:
            shot = app.wait_for_screenshot(lambda s: not led_problems(s, burst_leds),
                                           name=name, description="the LEDs of the burst")
        except WaitTimeout as e:
            shot = e.shot
        wrong_leds = len(led_problems(shot, burst_leds)) // 2
        return trips, ladder, burst_result, wrong_leds, shot, receive_buffer(peer.local_port)


def printed_lines(app):
    """(Note On lines "OSC /midi1  in", lines reported overwritten) on the program's output."""
    notes = overwritten = 0
    with open(app.stdout_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if "OSC /midi1  in " in line and "Note On" in line:
                notes += 1
            elif line.startswith("[Monitor]"):
                overwritten += int(line.split()[1])
    return notes, overwritten


# KOV under load: round trips with the Monitor closed and open, the rate reached, messages sent,
# kernel drops, and with --trace the Note On lines printed and the lines reported overwritten.
Loaded = collections.namedtuple("Loaded", "closed open rate sent drops printed overwritten")


def kov_under_load(args, ping, rate, trace):
    """KOV (with --trace when `trace`, its output through a pipe), LED messages at `rate` in the
    background: the round trips with the Monitor closed, then open, and the rest of Loaded."""
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts,
                                arguments=["--trace"] if trace else [],
                                stdout_pipe=True) as app:
        pin(app.process.pid, args.cores)
        pin(app.stdout_reader.pid, args.cores)
        connect_by_typing(app, LOOPBACK, peer.remote_port, peer.local_port)
        wait_for_link_socket(app, peer.local_port)
        answer = liblo_bytes(liblo.Message("/midi1", blob(ACKNOWLEDGE)))
        kov = Receiver("KOV", app.process.pid, peer.local_port, answer)
        sock = peer.socket
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        sync(sock, kov, ping)
        drops = kov.drops()
        with Load(args.load, kov.port, rate, args.cores) as load:
            closed = round_trips(sock, kov, ping, args.loaded_pings, 20, args.gap)
            app.key("ctrl+m")
            app.find_window(5.0, title="Monitor")
            opened = round_trips(sock, kov, ping, args.loaded_pings, 20, args.gap)
            reached = load.rate()
        sync(sock, kov, ping)
        if trace:
            try:
                wait_until(lambda: printed_lines(app)[0] >= load.total, 30.0, "the trace's lines")
            except WaitTimeout:
                pass
        return Loaded(closed, opened, reached, load.total, kov.drops() - drops,
                      *printed_lines(app))


def loaded_floor_trips(args, ping, rate):
    """(round trips, rate reached) of the echo server while LED messages arrive at `rate`."""
    port = free_udp_port()
    echo = subprocess.Popen([args.floor, str(port)], preexec_fn=pinned_start(args.cores))
    try:
        floor = Receiver("liblo echo server", echo.pid, port, ping)
        wait_until(lambda: udp_sockets(echo.pid), 5.0, "the echo server's socket")
        with client_socket() as sock, Load(args.load, port, rate, args.cores) as load:
            trips = round_trips(sock, floor, ping, args.loaded_pings, 20, args.gap)
            return trips, load.rate()
    finally:
        echo.kill()
        echo.wait()


def print_trips(rows, floor):
    """Each row's median, p99 and max in microseconds; then each but the floor's (the first
    row) as ratios to the floor's, with the goals."""
    for name, trips in rows:
        print("  %-36s median %7.1f   p99 %7.1f   max %8.1f"
              % (name, percentile(trips, 0.5) / 1000, percentile(trips, 0.99) / 1000,
                 trips[-1] / 1000))
    for name, trips in rows[1:]:
        print("  %s / floor: median %s, p99 %s"
              % (name, verdict(percentile(trips, 0.5) / percentile(floor, 0.5), 1.5),
                 verdict(percentile(trips, 0.99) / percentile(floor, 0.99), 2)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True, help="the liblo echo server")
    parser.add_argument("--load", required=True, help="the LED load sender, kov_led_load")
    parser.add_argument("--cores", type=parse_cores,
                        help="CPUs (taskset's list) for the receivers, the X server and the load")
    parser.add_argument("--pings", type=int, default=3000)
    parser.add_argument("--loaded-pings", type=int, default=1000,
                        help="pings of each run under 100 000 LED messages a second")
    parser.add_argument("--gap", type=lambda ms: float(ms) / 1000, default=0.01,
                        help="longest random pause before a ping, in milliseconds (10)")
    parser.add_argument("--rates", type=parse_rates,
                        default=parse_rates("5000,10000,20000,40000,80000,100000,160000,max"))
    parser.add_argument("--seconds", type=float, default=2.0, help="per rate")
    parser.add_argument("--artifacts", default=os.path.join(tempfile.gettempdir(),
                                                            "kov-bench-artifacts"),
                        help="folder for the screenshot of the burst's LEDs")
    args = parser.parse_args()

    ping = liblo_bytes(liblo.Message("/midi1", blob(PING)))
    messages = led_messages()
    burst_list, burst_leds = burst_messages()

    with PinnedXServer(args.cores) as x_server:
        port = free_udp_port()
        echo = subprocess.Popen([args.floor, str(port)], preexec_fn=pinned_start(args.cores))
        try:
            floor = Receiver("liblo echo server", echo.pid, port, ping)
            wait_until(lambda: udp_sockets(echo.pid), 5.0, "the echo server's socket")
            with client_socket() as sock:
                floor_trips, floor_ladder, floor_burst = measure(floor, sock, ping, args,
                                                                 messages, burst_list)
            floor_buffer = receive_buffer(port)
        finally:
            echo.kill()
            echo.wait()

        kov_trips, kov_ladder, kov_burst, wrong_leds, shot, kov_buffer = measure_kov(
            args, ping, messages, burst_list, burst_leds, monitor=False)
        monitor_trips, monitor_ladder, monitor_burst, monitor_wrong, monitor_shot, _ = \
            measure_kov(args, ping, messages, burst_list, burst_leds, monitor=True)
        floor_loaded, floor_rate = loaded_floor_trips(args, ping, LOADED_RATE)
        untraced = kov_under_load(args, ping, LOADED_RATE, trace=False)
        traced = kov_under_load(args, ping, LOADED_RATE, trace=True)

    print("Cores: %s; X server %s"
          % (",".join(map(str, sorted(args.cores))) if args.cores else "any",
             "pinned too" if x_server.pid and args.cores else x_server.pid or "not found"))
    print("OSC round trip, ping -> answer, %d pings one at a time, each after a random pause of "
          "up to %g ms (microseconds):" % (args.pings, args.gap * 1000))
    print_trips([("liblo echo server (floor)", floor_trips), ("KOV", kov_trips),
                 ("KOV, Monitor open", monitor_trips)], floor_trips)
    print("receive buffers granted: floor %s, KOV %s bytes (net.core.rmem_max %s)"
          % (floor_buffer, kov_buffer, open("/proc/sys/net/core/rmem_max").read().strip()))
    print_ladder("liblo echo server (floor)", floor_ladder)
    print_ladder("KOV", kov_ladder, goal=20000)
    print_ladder("KOV, Monitor open", monitor_ladder, goal=100000)
    for name, (drops, ms) in (("liblo echo server (floor)", floor_burst), ("KOV", kov_burst),
                              ("KOV, Monitor open", monitor_burst)):
        print("burst of %d back to back, %s: drops %d, ping answered %.1f ms after the first"
              % (len(burst_list), name, drops, ms))
    print("KOV applied the burst completely: %s (%d of 256 grid LEDs not as set, screenshot %s)"
          % ("yes" if kov_burst[0] == 0 and wrong_leds == 0 else "no", wrong_leds, shot.path))
    print("KOV with the Monitor open applied the burst completely: %s (%d of 256 grid LEDs not "
          "as set, screenshot %s)"
          % ("yes" if monitor_burst[0] == 0 and monitor_wrong == 0 else "no", monitor_wrong,
             monitor_shot.path))

    print("While %d LED messages a second arrive (reached: floor %.0f/s, KOV %.0f/s, KOV --trace "
          "%.0f/s), %d pings each, random pauses as above (microseconds):"
          % (LOADED_RATE, floor_rate, untraced.rate, traced.rate, args.loaded_pings))
    print_trips([("liblo echo server (floor)", floor_loaded),
                 ("KOV, Monitor closed", untraced.closed), ("KOV, Monitor open", untraced.open),
                 ("KOV --trace, Monitor closed", traced.closed),
                 ("KOV --trace, Monitor open", traced.open)], floor_loaded)
    for name, loaded in (("KOV", untraced), ("KOV --trace", traced)):
        print("  %s: %d sent, kernel drops %s" % (name, loaded.sent, "0 (goal 0) PASS"
                                                 if loaded.drops == 0 else
                                                 "%d (goal 0) MISS" % loaded.drops))
    print("  KOV --trace: %d recorded and printed, %d lines overwritten (goal: all, 0) %s"
          % (traced.printed, traced.overwritten,
             "PASS" if traced.printed == traced.sent and traced.overwritten == 0 else "MISS"))


if __name__ == "__main__":
    main()
