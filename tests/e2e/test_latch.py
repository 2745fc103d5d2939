"""Holding several buttons with one mouse, seen from a liblo peer over OSC: Ctrl + click latches
a button and a second one releases it, Esc releases every latch in press order, a plain click
on a latched button releases it, a Ctrl + drag latches nothing, a layout that hides a latched
button releases it, and the quit releases the rest before the link closes. The ring of a held
button at 100 % and 200 %, and the tiles exactly as the strip draws them once nothing is held.

One program run on an X server of its own, large enough for the window at 200 %.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import KovApp, Screenshot, WaitTimeout, run_tests, wait_until  # noqa: E402
from test_panel import choose_layout_with_mouse  # noqa: E402
from test_window import CLIENT_SIZE, MATRIX_X, MATRIX_Y, button_origin  # noqa: E402
from test_zoom import (LARGE_SCREEN, OscPeer, cell_centre, connect_osc,  # noqa: E402
                       scaled, wait_for_client_size, x_server, zoomed)

RING = (0, 136, 255)  # no LED tile has this colour
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
LED_INDEX = {"off": 0, "green": 1, "red": 2, "yellow": 3}

GRID = (2, 3)          # grid column 2, row 3
GRID_LOW = (9, 12)     # a grid row that the layout "16x8+X" hides
COLUMN_16 = (16, 5)
EXTRA_ROW = (4, 16)
SHIFT = (16, 16)
DRAG_PATH = [(2, 3), (3, 3), (4, 3)]
MARKER = (15, 0)       # clicked after every case: nothing may arrive between a case and it

LIT = {GRID: "yellow", COLUMN_16: "red"}  # set over OSC before the screenshots


def word(cell, velocity):
    """The MIDI word (status, key, velocity) of a cell's button event."""
    x, y = cell
    if cell == SHIFT:
        return (0x9F, 0x60, velocity)
    if y == 16:
        return (0x90, 0x60 + x, velocity)
    return (0x90 | y, x if x < 16 else (0x40 if x == 16 else 0x50), velocity)


def press(cell):
    return word(cell, 127)


def release(cell):
    return word(cell, 0)


class Player:
    """Plays the matrix at the zoom in force and checks what reaches the peer."""

    def __init__(self, app, peer):
        self.app, self.peer, self.scale = app, peer, 1.0

    def point(self, cell):
        x, y = cell_centre(*cell)
        return scaled(x, self.scale), scaled(y, self.scale)

    def click(self, cell):
        self.app.click(*self.point(cell))

    def ctrl_click(self, *cells):
        self.app.key_down("ctrl")
        try:
            for cell in cells:
                self.click(cell)
        finally:
            self.app.key_up("ctrl")

    def ctrl_drag(self, cells):
        self.app.key_down("ctrl")
        try:
            self.app.drag([self.point(cell) for cell in cells])
        finally:
            self.app.key_up("ctrl")

    def expect(self, what, action, expected):
        """Runs the action, then clicks MARKER: the peer must receive exactly `expected`, then
        the marker's press and release, so nothing the action sent late can go unseen."""
        self.peer.receive()
        self.peer.words.clear()
        action()
        self.click(MARKER)
        wanted = [("/midi1", w) for w in expected + [press(MARKER), release(MARKER)]]
        try:
            got = self.peer.wait_for_words(len(wanted))
        except WaitTimeout as e:
            raise AssertionError("%s: %s" % (what, e)) from None
        assert got == wanted, "%s: received %s, expected %s" % (what, got, wanted)
        print("%s: %d events as expected" % (what, len(expected)))


def tile_problems(shot, scale, held):
    """The pixels of the lit tiles (LIT) that differ from the strip's tile at this scale (100 %
    or 200 %), where the cells in `held` must show the ring over the fill's two outer pixel
    rings instead."""
    strip = Screenshot(os.path.join(RESOURCES, "led_strip.png" if scale == 1 else
                                    "led_strip@2x.png"))
    side = strip.height
    density = side // 40
    problems = []
    for cell, colour in LIT.items():
        bx, by = button_origin(*cell)
        left, top = scaled(MATRIX_X + bx, scale), scaled(MATRIX_Y + by, scale)
        for dy in range(side):
            for dx in range(side):
                inside = all(4 * density <= v < 36 * density for v in (dx, dy))
                edge = any(v < 6 * density or v >= 34 * density for v in (dx, dy))
                expected = (RING if cell in held and inside and edge
                            else strip.pixel(side * LED_INDEX[colour] + dx, dy))
                actual = shot.pixel(left + dx, top + dy)
                if actual != expected:
                    problems.append("cell %s +(%d, %d): %s, expected %s"
                                    % (cell, dx, dy, actual, expected))
    return problems


def expect_tiles(app, scale, held, name):
    try:
        shot = app.wait_for_screenshot(lambda s: not tile_problems(s, scale, held), name=name,
                                       description="the tiles at %d %% with %s held"
                                       % (scale * 100, sorted(held) or "nothing"))
    except WaitTimeout as e:
        problems = tile_problems(e.shot, scale, held)
        raise AssertionError("%s\n  %s" % (e, "\n  ".join(problems[:12]))) from None
    print("screenshot %s: %d %%, held %s, the lit tiles pixel for pixel"
          % (shot.path, scale * 100, sorted(held) or "nothing"))


def zoom_to(app, player, percent, keys):
    for key in keys:
        app.key(key)
    player.scale = percent / 100
    wait_for_client_size(app, zoomed(CLIENT_SIZE, player.scale))


def latches_reach_the_peer_and_show_their_ring(args):
    peer = OscPeer()
    with x_server(LARGE_SCREEN), KovApp(args.app, machine_settings=peer.settings(),
                                        artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, CLIENT_SIZE)
        connect_osc(app, peer, 1.0)
        for (x, y), colour in LIT.items():
            status, key, _ = press((x, y))
            peer.liblo.send(("127.0.0.1", peer.program_port), "/midi1",
                            ("m", (status, key, {"yellow": 127, "red": 64}[colour], 0)))
        expect_tiles(app, 1, set(), "nothing-held-100")
        player = Player(app, peer)

        player.expect("Ctrl + click: one press, nothing at the mouse release",
                      lambda: player.ctrl_click(GRID), [press(GRID)])
        expect_tiles(app, 1, {GRID}, "held-100")
        player.expect("a second Ctrl + click: one release",
                      lambda: player.ctrl_click(GRID), [release(GRID)])
        expect_tiles(app, 1, set(), "released-100")

        player.expect("three latched", lambda: player.ctrl_click(GRID, COLUMN_16, SHIFT),
                      [press(GRID), press(COLUMN_16), press(SHIFT)])
        expect_tiles(app, 1, {GRID, COLUMN_16}, "three-held-100")
        player.expect("Esc: three releases in press order", lambda: app.key("Escape"),
                      [release(GRID), release(COLUMN_16), release(SHIFT)])

        player.expect("latched", lambda: player.ctrl_click(EXTRA_ROW), [press(EXTRA_ROW)])
        player.expect("a plain click on it: one release, no press",
                      lambda: player.click(EXTRA_ROW), [release(EXTRA_ROW)])

        player.expect("a Ctrl + drag", lambda: player.ctrl_drag(DRAG_PATH),
                      [w for cell in DRAG_PATH for w in (press(cell), release(cell))])
        player.expect("and then Esc, which finds nothing latched", lambda: app.key("Escape"), [])

        zoom_to(app, player, 200, ["ctrl+equal"] * 5)
        player.expect("Ctrl + click at 200 %", lambda: player.ctrl_click(GRID), [press(GRID)])
        expect_tiles(app, 2, {GRID}, "held-200")
        player.expect("Esc at 200 %", lambda: app.key("Escape"), [release(GRID)])
        expect_tiles(app, 2, set(), "released-200")
        zoom_to(app, player, 100, ["ctrl+0"])

        player.expect("latched, one in a row that the small layout hides",
                      lambda: player.ctrl_click(GRID_LOW, GRID), [press(GRID_LOW), press(GRID)])
        player.expect("the small layout releases the hidden one",
                      lambda: choose_layout_with_mouse(app, "16x8+X"), [release(GRID_LOW)])

        peer.receive()
        peer.words.clear()
        assert app.close() == 0
        wait_until(lambda: peer.receive() or peer.words, 5.0, "the release sent at the quit")
        peer.receive()
        assert peer.words == [("/midi1", release(GRID))], \
            "at the quit: %s, expected the release of %s" % (peer.words, GRID)
        print("the quit released %s before the link closed" % (GRID,))


if __name__ == "__main__":
    run_tests([latches_reach_the_peer_and_show_their_ring])
