"""The web surface's page in a real browser (headless Chromium through the DevTools protocol),
served by the surface's test server (tests/web/WebSurfaceTestServer.cpp), which prints what
the server reports and takes LED changes as UDP datagrams: the page loads with the secret and
gets 403 without it; data-led follows LED changes; two fingers press two buttons and lift in
their order; a page closed while holding releases; a layout change reaches the page; the page
reconnects after the server restarts; a foreign origin is refused; the ninth page is refused
and waits; screenshots at phone and desktop sizes."""

import argparse
import http.server
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from browser import Browser  # noqa: E402
from kovapp import LED_FILLS, Screenshot, run_tests, wait_until  # noqa: E402

WAIT = 10.0  # seconds for anything the server or the page should do
LED_COLOURS = ["off", "green", "red", "yellow"]


class SurfaceServer:
    """The test server: its printed lines, and commands sent to it as datagrams."""

    def __init__(self, path, port=0, key=None):
        args = [path, "--port", str(port)] + (["--key", key] if key else [])
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        words = self.wait_for_line(lambda line: line.startswith("listening")).split()
        self.port, self.key, self.command_port = int(words[1]), words[2], int(words[3])
        self.url = "http://127.0.0.1:%d/?k=%s" % (self.port, self.key)

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def _take(self):
        while True:
            try:
                self.seen.append(self.lines.get_nowait())
            except queue.Empty:
                return

    def wait_for_line(self, predicate, timeout=WAIT, description="a line"):
        """The first line printed so far or within timeout that satisfies predicate."""
        def found():
            self._take()
            return next((line for line in self.seen if predicate(line)), None)
        return wait_until(found, timeout, "%s from the server (it printed %r)"
                          % (description, self.seen))

    def events(self, prefixes=("pressed", "released", "closed", "opened")):
        self._take()
        return [line for line in self.seen if line.split(" ")[0] in prefixes]

    def wait_for_events(self, expected, timeout=WAIT):
        """Waits until the press, release and close lines printed equal expected."""
        kinds = tuple({line.split(" ")[0] for line in expected})
        wait_until(lambda: self.events(kinds) == expected, timeout,
                   "%s (now %s)" % (expected, self.events(kinds)))

    def send(self, command):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(command.encode(), ("127.0.0.1", self.command_port))

    def quit(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(WAIT)


def button(x, y):
    return "document.querySelector('.b[data-x=\"%d\"][data-y=\"%d\"]')" % (x, y)


def centre(page, x, y):
    """The middle of the button of cell (x, y), in CSS pixels of the page."""
    return page.evaluate("(() => { const r = %s.getBoundingClientRect(); "
                         "return [r.x + r.width / 2, r.y + r.height / 2]; })()" % button(x, y))


def wait_for_leds(page, expected):
    """Waits until data-led of each cell in expected (cell -> colour name) is that colour."""
    check = " && ".join("%s.dataset.led === '%s'" % (button(x, y), colour)
                        for (x, y), colour in expected.items())
    page.wait_for(check, WAIT, "data-led %s" % expected)


def open_surface(browser, server, width=1280, height=800, page_number=None):
    """A page of the surface that has connected (the server printed its opening)."""
    page = browser.open(server.url, width, height, mobile=width < 900)
    assert page.status == 200, "the page with the key got %s" % page.status
    if page_number is not None:
        server.wait_for_line(lambda line: line.startswith("opened %d " % page_number))
    page.wait_for("%s !== null && document.getElementById('status').hidden" % button(0, 0),
                  WAIT, "the page to connect")
    return page


def with_browser_and_server(test):
    def run(args):
        server = SurfaceServer(args.server)
        browser = Browser()
        try:
            test(args, browser, server)
        finally:
            browser.close()
            server.quit()
    run.__name__ = test.__name__
    return run


@with_browser_and_server
def test_the_page_needs_its_key(args, browser, server):
    other = ("B" if server.key[0] != "B" else "C") + server.key[1:]
    for target in ["/", "/?k=", "/?k=" + other, "/?k=" + server.key[:21], "/favicon.ico"]:
        try:
            urllib.request.urlopen("http://127.0.0.1:%d%s" % (server.port, target), timeout=WAIT)
            raise AssertionError("%s was served" % target)
        except urllib.error.HTTPError as e:
            assert e.code == 403 and e.read() == b"", "%s: %d" % (target, e.code)
    wrong = browser.open("http://127.0.0.1:%d/?k=%s" % (server.port, "A" * 22))
    assert wrong.status == 403, "a wrong key got %s" % wrong.status
    server.wait_for_line(lambda line: line == "refused 127.0.0.1 no valid key")

    page = open_surface(browser, server, page_number=1)
    counts = page.evaluate("""[document.querySelectorAll('.b').length,
        document.querySelectorAll('.b:not([hidden])').length,
        document.querySelectorAll('.b[data-led="off"][aria-pressed="false"]').length]""")
    # 18 x 17 cells less (17, 16), never shown; 16x16+X shows all of them.
    assert counts == [305, 305, 305], counts
    labels = page.evaluate("""[%s, %s, %s, %s].map(b => b.getAttribute('aria-label'))"""
                           % (button(4, 2), button(1, 16), button(16, 3), button(16, 16)))
    assert labels == ["row 3, column 5", "extra row, column 2", "extra column 16, row 4",
                      "Shift"], labels
    names = page.evaluate("[...document.querySelectorAll('.name')].map(l => l.textContent)")
    assert names[:4] == ["Start", "Stop", "Mute", "Solo"] and names[16] == "Shift", names
    print("page: 305 buttons, labels and row names as on the screen")


@with_browser_and_server
def test_data_led_follows_the_leds(args, browser, server):
    first = open_surface(browser, server, page_number=1)
    second = open_surface(browser, server, page_number=2)
    expected = {(3, 4): "green", (0, 0): "red", (15, 15): "yellow", (16, 2): "green",
                (17, 9): "red", (5, 16): "yellow", (16, 16): "green"}
    for (x, y), colour in expected.items():
        server.send("led %d %d %d" % (x, y, LED_COLOURS.index(colour)))
    for page in (first, second):
        wait_for_leds(page, expected)
    # Many changes of one cell: the page ends with the last.
    for i in range(200):
        server.send("led 3 4 %d" % (i % 4))
    server.send("led 3 4 2")
    wait_for_leds(first, {(3, 4): "red"})

    shot = Screenshot(first.screenshot(os.path.join(args.artifacts, "leds-1280x800.png")))
    for (x, y), colour in {**expected, (3, 4): "red"}.items():
        cx, cy = (round(v) for v in centre(first, x, y))
        assert shot.pixel(cx, cy) == LED_FILLS[colour], \
            "cell (%d, %d) shows %s, expected %s" % (x, y, shot.pixel(cx, cy), colour)
    print("data-led and the tiles' colours follow the LEDs on both pages")


@with_browser_and_server
def test_two_fingers_press_two_buttons(args, browser, server):
    page = open_surface(browser, server, 844, 390, page_number=1)
    a, b, c = centre(page, 2, 3), centre(page, 10, 5), centre(page, 11, 5)
    page.touch("touchStart", [(1, *a)])
    page.touch("touchStart", [(1, *a), (2, *b)])
    server.wait_for_events(["opened 1 127.0.0.1", "pressed 1 2 3", "pressed 1 10 5"])
    page.wait_for("%s.getAttribute('aria-pressed') === 'true' && "
                  "%s.getAttribute('aria-pressed') === 'true'" % (button(2, 3), button(10, 5)),
                  WAIT, "both buttons held")
    shot = Screenshot(page.screenshot(os.path.join(args.artifacts, "held-844x390.png")))
    x, y = centre(page, 2, 3)
    size = page.evaluate("%s.getBoundingClientRect().width" % button(2, 3))
    # The ring sits 4/40 to 6/40 of the tile inside its edge.
    ring = shot.pixel(round(x), round(y - size / 2 + size * 5 / 40))
    assert ring[2] > 200 and ring[0] < 100, "the held ring shows %s" % (ring,)

    # The first finger slides onto the next button: it keeps pressing the one it began on.
    page.touch("touchMove", [(1, *c), (2, *b)])
    page.touch("touchEnd", [(1, *c)])
    page.touch("touchEnd", [(2, *b)])
    server.wait_for_events(["opened 1 127.0.0.1", "pressed 1 2 3", "pressed 1 10 5",
                            "released 1 2 3", "released 1 10 5"])
    page.wait_for("document.querySelectorAll('[aria-pressed=\"true\"]').length === 0", WAIT,
                  "no button held")
    print("two fingers: two presses, two releases in their order")


@with_browser_and_server
def test_the_mouse_presses_like_a_finger(args, browser, server):
    page = open_surface(browser, server, page_number=1)
    page.mouse("mousePressed", *centre(page, 16, 16))
    server.wait_for_events(["opened 1 127.0.0.1", "pressed 1 16 16"])
    page.mouse("mouseMoved", *centre(page, 0, 16))
    page.mouse("mouseMoved", *centre(page, 1, 16))
    page.mouse("mouseReleased", *centre(page, 1, 16))
    server.wait_for_events(["opened 1 127.0.0.1", "pressed 1 16 16", "released 1 16 16"])
    print("the mouse: one press and one release of the button it went down on")


@with_browser_and_server
def test_a_page_closed_while_holding_releases(args, browser, server):
    page = open_surface(browser, server, 390, 844, page_number=1)
    page.touch("touchStart", [(1, *centre(page, 16, 16))])
    page.touch("touchStart", [(1, *centre(page, 16, 16)), (2, *centre(page, 7, 7))])
    server.wait_for_events(["opened 1 127.0.0.1", "pressed 1 16 16", "pressed 1 7 7"])
    page.close()
    server.wait_for_events(["opened 1 127.0.0.1", "pressed 1 16 16", "pressed 1 7 7",
                            "released 1 16 16", "released 1 7 7", "closed 1 127.0.0.1 "])
    print("closed while holding: released in press order")


@with_browser_and_server
def test_a_layout_change_reaches_the_page(args, browser, server):
    page = open_surface(browser, server, page_number=1)
    server.send("led 4 12 1")
    server.send("layout 8")
    page.wait_for("%s.hidden && !%s.hidden && !%s.hidden" % (button(4, 12), button(4, 7),
                                                           button(4, 16)),
                  WAIT, "rows 9-16 hidden")
    names = page.evaluate("[...document.querySelectorAll('.name:not([hidden])')]"
                          ".map(l => l.textContent)")
    assert names == ["Mute", "Solo", "UpperTrk", "Keyboard", "Patterns", "Tracks", "Grid",
                     "Alt", "Shift"], names
    assert page.evaluate("document.querySelectorAll('.b:not([hidden])').length") == 16 * 9 + 16 + 1
    for name, (width, height) in [("390x844", (390, 844)), ("844x390", (844, 390))]:
        phone = open_surface(browser, server, width, height)
        phone.screenshot(os.path.join(args.artifacts, "16x8-%s.png" % name))
        fits = phone.evaluate("document.documentElement.scrollWidth <= innerWidth && "
                              "document.documentElement.scrollHeight <= innerHeight")
        assert fits, "the 16x8+X page scrolls at %s" % name
        phone.close()

    server.send("layout 16")
    wait_for_leds(page, {(4, 12): "green"})
    page.wait_for("!%s.hidden" % button(4, 12), WAIT, "row 13 shown again")
    print("layout 16x8+X and back reached the page")


def test_the_page_reconnects_after_a_restart(args):
    server = SurfaceServer(args.server)
    browser = Browser()
    try:
        page = open_surface(browser, server, page_number=1)
        server.quit()
        page.wait_for("document.getElementById('status').textContent === 'disconnected' && "
                      "!document.getElementById('status').hidden", WAIT, "disconnected shown")
        time.sleep(2.5)  # the page has backed off to its longest wait

        server = SurfaceServer(args.server, server.port, server.key)
        server.send("led 9 9 3")
        server.wait_for_line(lambda line: line.startswith("opened 1 "), 2 + WAIT)
        page.wait_for("document.getElementById('status').hidden", WAIT, "reconnected")
        wait_for_leds(page, {(9, 9): "yellow"})
        print("reconnected after the restart and got the whole state")
    finally:
        browser.close()
        server.quit()


class BlankPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!DOCTYPE html><title>other</title><p>another site</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@with_browser_and_server
def test_a_foreign_origin_is_refused(args, browser, server):
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), BlankPage)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    try:
        page = browser.open("http://127.0.0.1:%d/" % other.server_address[1])
        outcome = page.evaluate("""new Promise((done) => {
            const ws = new WebSocket('ws://127.0.0.1:%d/?k=%s');
            ws.onopen = () => done('open');
            ws.onclose = (e) => done('closed ' + e.code); })""" % (server.port, server.key))
        assert outcome == "closed 1006", outcome
        server.wait_for_line(lambda line: line == "refused 127.0.0.1 foreign origin "
                             "http://127.0.0.1:%d" % other.server_address[1])
        assert server.events(("opened",)) == []
        print("the upgrade from another site's page was refused")
    finally:
        other.shutdown()
        other.server_close()


@with_browser_and_server
def test_the_ninth_page_is_refused_and_waits(args, browser, server):
    pages = [open_surface(browser, server, page_number=i) for i in range(1, 9)]
    ninth = browser.open(server.url)
    ninth.wait_for("document.getElementById('status').textContent === "
                   "'8 pages are open already: this page waits for one to close'",
                   WAIT, "the ninth page to say so")
    server.wait_for_line(lambda line: line == "refused 127.0.0.1 8 pages are open already")
    ninth.screenshot(os.path.join(args.artifacts, "ninth-page.png"))

    pages[3].close()
    server.wait_for_line(lambda line: line.startswith("closed 4 "))
    server.wait_for_line(lambda line: line.startswith("opened 9 "), 2 + WAIT)
    ninth.wait_for("document.getElementById('status').hidden", WAIT, "the ninth page to connect")
    print("the ninth page was told so and connected once a place was free")


@with_browser_and_server
def test_screenshots(args, browser, server):
    lit = {(0, 0): 1, (1, 1): 2, (2, 2): 3, (16, 0): 1, (17, 1): 2, (3, 16): 3, (16, 16): 1,
           (15, 15): 2}
    for (x, y), colour in lit.items():
        server.send("led %d %d %d" % (x, y, colour))
    for width, height in [(390, 844), (844, 390), (1280, 800)]:
        page = open_surface(browser, server, width, height)
        wait_for_leds(page, {cell: LED_COLOURS[c] for cell, c in lit.items()})
        page.touch("touchStart", [(1, *centre(page, 5, 5))])
        page.wait_for("%s.getAttribute('aria-pressed') === 'true'" % button(5, 5), WAIT,
                      "the touched button held")
        fits = page.evaluate("document.documentElement.scrollWidth <= innerWidth && "
                             "document.documentElement.scrollHeight <= innerHeight")
        assert fits, "the page scrolls at %d x %d" % (width, height)
        path = page.screenshot(os.path.join(args.artifacts, "surface-%dx%d.png" % (width, height)))
        shot = Screenshot(path)
        assert (shot.width, shot.height) == (width, height), (shot.width, shot.height)
        print("screenshot %s" % path)
        page.touch("touchEnd", [(1, *centre(page, 5, 5))])
        page.close()


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description="End-to-end test of the web surface's page.")
    parser.add_argument("--server", required=True, help="path of the surface's test server")
    parser.add_argument("--artifacts", default=os.path.join(tempfile.gettempdir(),
                                                            "kov-web-e2e-artifacts"),
                        help="folder for the screenshots kept after the run")
    args = parser.parse_args(argv)
    os.makedirs(args.artifacts, exist_ok=True)
    return args


if __name__ == "__main__":
    run_tests([test_the_page_needs_its_key, test_data_led_follows_the_leds,
               test_two_fingers_press_two_buttons, test_the_mouse_presses_like_a_finger,
               test_a_page_closed_while_holding_releases,
               test_a_layout_change_reaches_the_page, test_the_page_reconnects_after_a_restart,
               test_a_foreign_origin_is_refused, test_the_ninth_page_is_refused_and_waits,
               test_screenshots], parse=parse_args)
