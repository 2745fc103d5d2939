"""Datagram to DOM: how soon an LED change sent as a UDP datagram shows in a page in headless
Chromium, for the web surface and for the floor, a minimal server of the same library that
relays each datagram to its page as one WebSocket message (bench/web/WebRelayServer.cpp), in
the same run.

The surface runs as its test server (tests/web/WebSurfaceTestServer.cpp), which takes
"led X Y COLOUR" datagrams. In each page a MutationObserver stamps every change of the cell's
data-led with performance.timeOrigin + performance.now(), the wall clock the sender reads too;
one sample is the time from the send to that stamp. Samples alternate between the two servers,
one datagram at a time, each after a random pause of up to 20 ms. Prints the median and the
99th percentile of both and their ratio.

Usage: web_latency.py --surface build/tests/kov_web_test_server --floor build/bench/kov_web_relay
                      [--samples 400]
"""

import argparse
import os
import random
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from browser import Browser  # noqa: E402
from osc_bench import percentile  # noqa: E402

COLOURS = ["green", "red", "yellow", "off"]
WAIT = 5.0

STAMP = """(() => {
    window.stamps = [];
    new MutationObserver(() => stamps.push(performance.timeOrigin + performance.now()))
        .observe(%s, {attributes: true, attributeFilter: ['data-led']});
    return true;
})()"""


class Server:
    """A server process that prints "listening HTTP-PORT ... UDP-PORT" and takes datagrams."""

    def __init__(self, name, args, url, cell, datagram):
        self.name = name
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        words = self.process.stdout.readline().split()
        if not words or words[0] != "listening":
            raise RuntimeError("%s did not start: %r" % (name, words))
        self.port, self.udp_port = int(words[1]), int(words[-1])
        self.key = words[2] if len(words) > 3 else ""
        self.url = url(self)
        self.cell = cell
        self.datagram = datagram
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.samples = []

    def open(self, browser):
        self.page = browser.open(self.url)
        self.page.wait_for("!!(%s)" % self.cell, WAIT, "the %s page's cell" % self.name)
        # The surface's page has its state once the status is hidden and the socket is open.
        time.sleep(0.5)
        self.page.evaluate(STAMP % self.cell)

    def sample(self, index):
        colour = COLOURS[index % len(COLOURS)]
        sent = time.time() * 1000.0
        self.socket.sendto(self.datagram(colour).encode(), ("127.0.0.1", self.udp_port))
        stamp = self.page.wait_for("stamps.length > %d && stamps[%d]" % (index, index), WAIT,
                                   "change %d on the %s page" % (index, self.name))
        self.samples.append(stamp - sent)

    def stop(self):
        self.socket.close()
        self.process.stdin.close()
        self.process.wait(10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--surface", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--samples", type=int, default=400)
    args = parser.parse_args()

    surface = Server("surface", [args.surface],
                     lambda s: "http://127.0.0.1:%d/?k=%s" % (s.port, s.key),
                     "document.querySelector('.b[data-x=\"3\"][data-y=\"4\"]')",
                     lambda colour: "led 3 4 %d" % ["off", "green", "red", "yellow"].index(colour))
    floor = Server("floor", [args.floor], lambda s: "http://127.0.0.1:%d/" % s.port,
                   "document.getElementById('cell')", lambda colour: colour)
    browser = Browser()
    try:
        for server in (surface, floor):
            server.open(browser)
        for i in range(args.samples):
            for server in (surface, floor):
                time.sleep(random.uniform(0, 0.02))
                server.sample(i)
    finally:
        browser.close()
        surface.stop()
        floor.stop()

    print("Datagram -> data-led in headless Chromium, %d samples each, in ms:" % args.samples)
    medians = {}
    for server in (surface, floor):
        ordered = sorted(server.samples)
        medians[server.name] = percentile(ordered, 0.5)
        print("  %-8s median %.3f  p99 %.3f  min %.3f" % (server.name, percentile(ordered, 0.5),
                                                         percentile(ordered, 0.99), ordered[0]))
    print("  surface / floor (median): %.2f" % (medians["surface"] / medians["floor"]))


if __name__ == "__main__":
    main()
