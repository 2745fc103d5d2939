"""Playing the matrix from the keyboard, seen from a liblo peer over OSC: the arrow keys, Home,
End, Page Up and Page Down move the keyboard cursor and stop at the matrix's edges, Enter
presses the button under it while it is down (once, however long its auto-repeat runs; the
keypad's Enter as well), Ctrl + Enter latches and Esc releases; the cursor's dashed ring at
100 % and 200 %, absent before the first cursor key; a layout that hides the cursor's button
moves the cursor to the nearest shown one.

The whole run on an X server of its own, large enough for the window at 200 %, once bare and
once under openbox.
"""

import ctypes
import ctypes.util
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import KovApp, Screenshot, WaitTimeout, run_tests  # noqa: E402
from test_latch import LED_INDEX, RESOURCES, press, release  # noqa: E402
from test_window import (CLIENT_SIZE, MATRIX_X, MATRIX_Y,  # noqa: E402
                         SMALL_CLIENT_SIZE)
from test_zoom import (LARGE_SCREEN, QUIET_TIME, OscPeer, connect_osc,  # noqa: E402
                       scaled, wait_for_client_size, x_server, zoomed)

CURSOR_RING = (255, 0, 255)  # no LED tile and not the held ring has this colour
RING_WIDTH = 3               # logical pixels, over the tile's frame
HOLD_SECONDS = 1.5           # beyond the X server's auto-repeat delay (660 ms by default)
# Lit over OSC, so that the ring is seen over lit tiles: cell -> (colour, velocity).
LIT = {(0, 0): ("green", 1), (1, 2): ("yellow", 127), (4, 16): ("red", 64)}


def button_origin(x, y, rows=16):
    """Top-left corner, in the matrix frame, of the button at column x, row y."""
    below_grid = 40 * rows + 10
    if (x, y) == (16, 16):
        return 150, below_grid
    if y == 16:
        return 202 + 40 * x, below_grid + 2
    return {16: 150, 17: 100}.get(x, 202 + 40 * x), 2 + 40 * y


def ring_pixels(shot):
    """Where the screenshot shows the cursor ring's colour: a set of pixels."""
    found = set()
    for y in range(shot.height):
        row = shot.rgb[y * shot.width * 3:(y + 1) * shot.width * 3]
        start = 0
        while True:
            i = row.find(bytes(CURSOR_RING), start)
            if i < 0:
                break
            if i % 3 == 0:
                found.add((i // 3, y))
            start = i + 1
    return found


def ring_problems(shot, scale, cell, rows=16):
    """What keeps the screenshot from showing the dashed ring over the frame of cell's button,
    and nowhere else; with cell None, from showing no ring at all."""
    pixels = ring_pixels(shot)
    if cell is None:
        return ["%d ring pixels, e.g. %s" % (len(pixels), sorted(pixels)[:3])] if pixels else []
    bx, by = button_origin(*cell, rows=rows)
    left, top = scaled(MATRIX_X + bx, scale), scaled(MATRIX_Y + by, scale)
    side, band = scaled(40, scale), scaled(RING_WIDTH, scale)

    def in_band(p):
        dx, dy = p[0] - left, p[1] - top
        return (0 <= dx < side and 0 <= dy < side
                and (min(dx, dy) < band or max(dx, dy) >= side - band))

    problems = ["ring pixel %s off the frame of %s" % (p, cell) for p in sorted(pixels)
                if not in_band(p)][:5]
    # Inside the frame the tile is the strip's, pixel for pixel: the ring leaves the LED alone.
    strip = Screenshot(os.path.join(RESOURCES, "led_strip.png" if scale == 1 else
                                    "led_strip@2x.png"))
    tile = strip.height * LED_INDEX[LIT.get(cell, ("off", 0))[0]]
    problems += ["%s +(%d, %d): %s, the strip has %s"
                 % (cell, dx, dy, shot.pixel(left + dx, top + dy), strip.pixel(tile + dx, dy))
                 for dy in range(band, side - band) for dx in range(band, side - band)
                 if shot.pixel(left + dx, top + dy) != strip.pixel(tile + dx, dy)][:5]
    band_area = side * side - (side - 2 * band) ** 2
    # Dashes of 6 and gaps of 4: well over a third of the band, well under all of it.
    if not band_area * 0.4 <= len(pixels) <= band_area * 0.8:
        problems.append("%d ring pixels on the frame of %s, of %d" % (len(pixels), cell, band_area))
    for side_name, probe in (("top", (side // 2, 0)), ("left", (0, side // 2)),
                             ("bottom", (side // 2, side - 1)), ("right", (side - 1, side // 2))):
        near = [p for p in pixels if abs(p[0] - left - probe[0]) < side // 4
                and abs(p[1] - top - probe[1]) < side // 4]
        if not near:
            problems.append("no dash along the %s of %s" % (side_name, cell))
    return problems


def expect_ring(app, scale, cell, name, rows=16):
    try:
        shot = app.wait_for_screenshot(lambda s: not ring_problems(s, scale, cell, rows),
                                       name=name, description="the cursor ring on %s at %d %%"
                                       % (cell, scale * 100))
    except WaitTimeout as e:
        raise AssertionError("%s\n  %s" % (e, "\n  ".join(ring_problems(e.shot, scale, cell,
                                                                        rows)))) from None
    print("screenshot %s: %d %%, the cursor ring %s" % (shot.path, scale * 100,
                                                        "on %s" % (cell,) if cell else "absent"))


def server_auto_repeats():
    """Whether the X server repeats held keys (XGetKeyboardControl's global_auto_repeat)."""
    class KeyboardState(ctypes.Structure):
        _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                    ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint),
                    ("led_mask", ctypes.c_ulong), ("global_auto_repeat", ctypes.c_int),
                    ("auto_repeats", ctypes.c_char * 32)]

    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(KeyboardState)]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    state = KeyboardState()
    xlib.XGetKeyboardControl(display, ctypes.byref(state))
    xlib.XCloseDisplay(display)
    return state.global_auto_repeat == 1


class Keyboard:
    """Plays the matrix from the keyboard and checks what reaches the peer."""

    def __init__(self, app, peer):
        self.app, self.peer = app, peer

    def expect(self, what, action, expected):
        """Runs the action: the peer must receive exactly `expected` and, in the quiet time
        after, nothing more."""
        self.peer.receive()
        self.peer.words.clear()
        action()
        wanted = [("/midi1", w) for w in expected]
        try:
            if wanted:
                self.peer.wait_for_words(len(wanted))
            time.sleep(QUIET_TIME)
            self.peer.receive()
        except WaitTimeout as e:
            raise AssertionError("%s: %s" % (what, e)) from None
        assert self.peer.words == wanted, "%s: received %s, expected %s" \
            % (what, self.peer.words, wanted)
        print("%s: %d events as expected" % (what, len(expected)))

    def keys(self, *keys):
        return lambda: self.app.key(*keys)

    def hold(self, key, seconds=HOLD_SECONDS):
        def action():
            self.app.key_down(key)
            try:
                time.sleep(seconds)
            finally:
                self.app.key_up(key)
        return action


def the_keyboard_plays_the_matrix(args, window_manager):
    peer = OscPeer()
    with x_server(LARGE_SCREEN, window_manager=window_manager), \
            KovApp(args.app, machine_settings=peer.settings(),
                   artifacts_dir=args.artifacts) as app:
        wm = "openbox" if window_manager else "bare"
        wait_for_client_size(app, CLIENT_SIZE)
        connect_osc(app, peer, 1.0)
        for cell, (_, velocity) in LIT.items():
            status, key, _ = press(cell)
            peer.liblo.send(("127.0.0.1", peer.program_port), "/midi1",
                            ("m", (status, key, velocity, 0)))
        keyboard = Keyboard(app, peer)
        # The click on Connect OSC left the focus on that button; a click on the panel's
        # background gives it to the matrix, as a person's would.
        app.click(640, 17)
        expect_ring(app, 1, None, "%s-before-100" % wm)

        keyboard.expect("the first arrow key only shows the cursor", keyboard.keys("Right"), [])
        expect_ring(app, 1, (0, 0), "%s-first-key-100" % wm)
        keyboard.expect("Enter at the start", keyboard.keys("Return"),
                        [press((0, 0)), release((0, 0))])

        # Along the edges: each move runs into its edge once more, and the cursor stops there.
        for what, moves, cell in (
                ("End, then Right at the right edge", ["End", "Right"], (15, 0)),
                ("Up at the top edge", ["Up"], (15, 0)),
                ("Page Down, then Down at the bottom edge", ["Next", "Down"], (15, 16)),
                ("Home in the extra row is Shift; Left stops there", ["Home", "Left"], (16, 16)),
                ("Up, Left, and Down over the cell without a button", ["Up", "Left", "Down"],
                 (17, 15)),
                ("Page Up, then Up and Left in the corner", ["Prior", "Up", "Left"], (17, 0))):
            keyboard.expect(what, keyboard.keys(*moves), [])
            keyboard.expect("Enter on %s" % (cell,), keyboard.keys("Return"),
                            [press(cell), release(cell)])
        expect_ring(app, 1, (17, 0), "%s-corner-100" % wm)

        assert server_auto_repeats(), "the X server does not repeat held keys"
        keyboard.expect("Right, then Enter held through its auto-repeat: one press",
                        lambda: (app.key("Right"), keyboard.hold("Return")()),
                        [press((16, 0)), release((16, 0))])
        keyboard.expect("the keypad's Enter held", keyboard.hold("KP_Enter"),
                        [press((16, 0)), release((16, 0))])
        keyboard.expect("Enter held while the cursor moves on: the first button's press",
                        lambda: (app.key_down("Return"), app.key("Right", "Right"),
                                 app.key_up("Return")),
                        [press((16, 0)), release((16, 0))])

        keyboard.expect("Ctrl + Enter latches: one press each",
                        keyboard.keys("ctrl+Return", "Down", "ctrl+Return"),
                        [press((1, 0)), press((1, 1))])
        keyboard.expect("Esc releases both, in press order", keyboard.keys("Escape"),
                        [release((1, 0)), release((1, 1))])
        keyboard.expect("Ctrl + Enter latches", keyboard.keys("ctrl+Return"), [press((1, 1))])
        keyboard.expect("and Ctrl + Enter again releases", keyboard.keys("ctrl+Return"),
                        [release((1, 1))])

        # A click hides the cursor; the next arrow key shows it where it was.
        app.click(MATRIX_X + 202 + 40 * 9 + 20, MATRIX_Y + 2 + 40 * 9 + 20)
        expect_ring(app, 1, None, "%s-after-click-100" % wm)
        keyboard.expect("after a click the first arrow key only shows the cursor",
                        keyboard.keys("Left"), [])
        expect_ring(app, 1, (1, 1), "%s-after-click-shown-100" % wm)

        for key in ["ctrl+equal"] * 5:
            app.key(key)
        wait_for_client_size(app, zoomed(CLIENT_SIZE, 2.0))
        keyboard.expect("at 200 %", keyboard.keys("Down", "Return"),
                        [press((1, 2)), release((1, 2))])
        expect_ring(app, 2, (1, 2), "%s-200" % wm)
        app.key("ctrl+0")
        wait_for_client_size(app, CLIENT_SIZE)

        # The layout "16x8+X" hides rows 8-15: from row 12 the extra row is nearer than row 7.
        keyboard.expect("down to row 12", keyboard.keys(*["Down"] * 10, "Right", "Right",
                                                         "Right"), [])
        expect_ring(app, 1, (4, 12), "%s-row-12-100" % wm)
        # Tab leads to the layout list, the first of the panel's controls; Down chooses
        # "16x8+X", and Shift + Tab goes back round to the matrix, the last.
        app.key("Tab", "Down")
        wait_for_client_size(app, SMALL_CLIENT_SIZE)
        app.key("shift+Tab")
        expect_ring(app, 1, (4, 16), "%s-small-layout-100" % wm, rows=8)
        keyboard.expect("Enter on the extra row", keyboard.keys("Return"),
                        [press((4, 16)), release((4, 16))])


def on_a_bare_x_server(args):
    the_keyboard_plays_the_matrix(args, window_manager=False)


def under_openbox(args):
    the_keyboard_plays_the_matrix(args, window_manager=True)


if __name__ == "__main__":
    run_tests([on_a_bare_x_server, under_openbox])
