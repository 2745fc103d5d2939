"""Zoom and small screens.

The window fits the screen it opens on, from its first map and in both layouts, with room for
a title bar; clicks land on the scaled cells; Ctrl + / Ctrl - / Ctrl 0 and the right-click menu
on the panel zoom both windows, the choice is stored and restored (reduced to fit); the LED
tiles stay sharp at 200 %.

Every test runs on an X server of its own (Xvfb) with a screen of a known size.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (KovApp, Screenshot, SkipTest, WaitTimeout, is_colour,  # noqa: E402
                    run_tests, wait_until)
from oscpeer import free_udp_port  # noqa: E402
from xdesktop import x_server  # noqa: E402
from test_window import (CLIENT_SIZE, MATRIX_X, MATRIX_Y, OFF_FILL,  # noqa: E402
                         SMALL_CLIENT_SIZE, button_origin)

SMALL_SCREEN = (1366, 768)   # the commonest laptop screen
LARGE_SCREEN = (2560, 1800)  # room for the window at 200 %
# The room kept for a title bar and borders before the real frame is known: top, left,
# bottom, right.
ALLOWANCE = (40, 4, 4, 4)

EXT_CTRL_TITLE = "External Controller"
EXT_CTRL_SIZE = (800, 136)
PANEL_GREY = (208, 208, 208)

# Logical rectangles of the panel's controls (MainComponent::resized).
CONTROLS = {"layout": (85, 5, 200, 24), "ext. controller": (305, 5, 100, 24),
            "MIDI in": (85, 39, 336, 24), "MIDI out": (511, 39, 336, 24),
            "remote host": (89, 73, 125, 24), "remote port": (303, 73, 50, 24),
            "local port": (436, 73, 50, 24), "connect": (506, 73, 100, 24),
            "disconnect": (616, 73, 100, 24)}
PANEL_BACKGROUND = (640, 17)  # right of "Ext. Controller", no control there

STEPS = [50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200]
LAYOUT_REQUEST = [0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x00, 0x00, 0xF7]
SETTLE_TIME = 0.3        # seconds in which a late move or resize would show
MENU_CLICK_GUARD = 0.3   # a pop-up menu ignores clicks in its first 250 ms
SETTINGS_TIMEOUT = 5.0   # the store writes about a second after the last change
QUIET_TIME = 0.5         # how long a click that must send nothing is given to send something


# ---------------------------------------------------------------------------------------------
# Geometry


def fit_scale(size, screen):
    """The largest scale at which a client area of `size` plus the allowance fits `screen`."""
    top, left, bottom, right = ALLOWANCE
    return min((screen[0] - left - right) / size[0], (screen[1] - top - bottom) / size[1])


def scaled(value, scale):
    """A logical length or coordinate on the screen at `scale`, rounded as the program does."""
    return int(value * scale + 0.5)


def zoomed(size, scale):
    return scaled(size[0], scale), scaled(size[1], scale)


def off_screen(frames, screen):
    """The frames (x, y, width, height) whose client area plus allowance leaves the screen."""
    top, left, bottom, right = ALLOWANCE
    return [f for f in frames if f[0] - left < 0 or f[1] - top < 0
            or f[0] + f[2] + right > screen[0] or f[1] + f[3] + bottom > screen[1]]


def centre(rect):
    x, y, w, h = rect
    return x + w / 2, y + h / 2


def cell_centre(x, y):
    """The centre of the cell at column x, row y, in logical client coordinates."""
    bx, by = button_origin(x, y)
    return MATRIX_X + bx + 20, MATRIX_Y + by + 20


def visible_cells():
    """Every cell of the layout "16x16+X": the grid, both extra columns, the extra row, Shift."""
    return [(x, y) for x in range(18) for y in range(16)] + [(x, 16) for x in range(17)]


# ---------------------------------------------------------------------------------------------
# An OSC peer of the test's own


class OscPeer:
    """The program's remote host: a liblo server on a free local port that keeps every MIDI
    word the program sends, as (status, data 1, data 2) with the address it came on.

    Only what comes from the program's port counts, and the port is one that the system hands
    out: liblo's own choice follows the same sequence in every process, so that a run beside
    another could be given a port that a program of the other run still sends to."""

    def __init__(self):
        try:
            import liblo
        except ImportError:
            raise SkipTest("python3-liblo is not installed") from None
        self.liblo = liblo
        self.server = self._server_on_a_free_port()
        self.program_port = free_udp_port()
        self.words = []
        self.replies = 0
        self.foreign = []
        self.server.add_method(None, None, self._received)

    def _server_on_a_free_port(self, attempts=10):
        for _ in range(attempts):
            try:
                return self.liblo.Server(free_udp_port())
            except self.liblo.ServerError:
                continue  # taken between the two calls
        raise RuntimeError("no free UDP port for the liblo server")

    def _received(self, path, args, types, source):
        if source.port != self.program_port:
            self.foreign.append((source.url, path, types))
        elif types == "m":
            self.words.append((path, tuple(args[0][:3])))
        else:
            self.replies += 1

    def settings(self):
        """The program's OSC settings for a link with this peer."""
        return {"oscRemoteHost": "127.0.0.1", "oscPortWrite": str(self.server.port),
                "oscPortRead": str(self.program_port)}

    def receive(self):
        while self.server.recv(0):
            pass

    def wait_for_link(self, timeout=5.0):
        """Sends the layout request until the program answers, which it does once its link is
        open."""
        def answered():
            self.liblo.send(("127.0.0.1", self.program_port), "/midi1", ("b", LAYOUT_REQUEST))
            self.server.recv(100)
            self.receive()
            return self.replies > 0

        wait_until(answered, timeout, "the program's answer over OSC")
        self.words.clear()

    def wait_for_words(self, count, timeout=5.0):
        def arrived():
            self.receive()
            return len(self.words) >= count

        wait_until(arrived, timeout, "%d MIDI words over OSC (got %s; from elsewhere: %s)"
                   % (count, self.words, self.foreign))
        return self.words[:count]


# ---------------------------------------------------------------------------------------------
# Driving the program


def click_logical(app, point, scale, button=1, window=None):
    app.click(scaled(point[0], scale), scaled(point[1], scale), button=button, window=window)


def wait_for_client_size(app, size, window=None, timeout=5.0):
    wait_until(lambda: app.client_size(window) == size, timeout,
               "client area %s (now %s)" % (size, app.client_size(window)))


def wait_for_setting(app, key, value, timeout=SETTINGS_TIMEOUT):
    wait_until(lambda: (app.read_machine_settings() or {}).get(key) == value, timeout,
               "%s = %r stored (now %r)" % (key, value, app.read_machine_settings()))


def assert_on_screen(app, window, screen, what):
    frames = app.watcher.frames_of(window)
    outside = off_screen(frames, screen)
    assert frames and not outside, "%s: %s leave the %s screen (all frames %s)" \
        % (what, outside, screen, frames)
    return frames


def connect_osc(app, peer, scale):
    click_logical(app, centre(CONTROLS["connect"]), scale)
    peer.wait_for_link()


def menu_rows(shot):
    """The text rows of a menu's screenshot, top to bottom, as (centre y, leftmost x): runs of
    pixel rows that hold bright ink, inside the menu's outline."""
    rows, start, left = [], None, None
    for y in range(2, shot.height - 2):
        ink = [x for x in range(2, shot.width // 2) if min(shot.pixel(x, y)) > 150]
        if ink and start is None:
            start, left = y, ink[0]
        elif ink:
            left = min(left, ink[0])
        elif start is not None:
            rows.append(((start + y) // 2, left))
            start = None
    return rows


def open_menu(app, scale):
    """Right-clicks the panel background; returns the panel menu's window, its screenshot and
    its text rows (the zoom's: the header, "Zoom In", "Zoom Out", every step, and the note when
    the zoom is reduced; then "About KOV", "Monitor…", "Rescan MIDI devices" and "Quit")."""
    click_logical(app, PANEL_BACKGROUND, scale, button=3)
    menu = app.find_window(5.0, title="menu")
    time.sleep(MENU_CLICK_GUARD)
    shot = app.screenshot("zoom-menu", window=menu)
    rows = menu_rows(shot)
    assert len(rows) >= 3 + len(STEPS), "menu rows %s (screenshot %s)" % (rows, shot.path)
    return menu, shot, rows


def step_row(rows, percent):
    """The y of a step's item: after the header, "Zoom In" and "Zoom Out"."""
    return rows[3 + STEPS.index(percent)][0]


def ticked_steps(rows):
    """The steps whose row's ink starts left of the items' text: they carry the tick."""
    items = rows[3:3 + len(STEPS)]
    text_left = sorted(left for _, left in items)[len(items) // 2]
    return [step for step, (_, left) in zip(STEPS, items) if left < text_left - 2]


def choose_from_menu(app, scale, percent):
    menu, shot, rows = open_menu(app, scale)
    app.click(shot.width // 3, step_row(rows, percent), window=menu)
    wait_until(lambda: app._map_state(menu) != "IsViewable", 5.0, "the zoom menu closed")


def close_and_read_settings(app):
    assert app.close() == 0
    return app.read_machine_settings() or {}


# ---------------------------------------------------------------------------------------------
# Tests


def a_small_screen_shows_the_whole_window_in_both_layouts(args):
    """On 1366 x 768 the large layout is scaled down, the small one fits as it is; both are
    mapped on the screen from their first frame, and a layout change keeps the window there."""
    scale = fit_scale(CLIENT_SIZE, SMALL_SCREEN)
    large, small = zoomed(CLIENT_SIZE, scale), SMALL_CLIENT_SIZE
    with x_server(SMALL_SCREEN):
        with KovApp(args.app, machine_settings={"layout": "16x8+X"},
                    artifacts_dir=args.artifacts) as app:
            wait_for_client_size(app, small)
            time.sleep(SETTLE_TIME)
            frames = assert_on_screen(app, app.window, SMALL_SCREEN, "16x8+X at start")
            assert len(frames) == 1, "16x8+X: the window showed %s while mapped" % frames

        with KovApp(args.app, artifacts_dir=args.artifacts) as app:
            wait_for_client_size(app, large)
            time.sleep(SETTLE_TIME)
            frames = assert_on_screen(app, app.window, SMALL_SCREEN, "16x16+X at start")
            assert len(frames) == 1, "16x16+X: the window showed %s while mapped" % frames

            def whole_window_drawn(shot):
                problems = []
                for cell in visible_cells():
                    x, y = (scaled(v, scale) for v in cell_centre(*cell))
                    if not is_colour(OFF_FILL, 3)(shot.pixel(x, y)):
                        problems.append("cell %s at (%d, %d): %s" % (cell, x, y, shot.pixel(x, y)))
                for name, (x, y, w, h) in CONTROLS.items():
                    rect = (scaled(x, scale), scaled(y + h / 2, scale), scaled(w, scale), 1)
                    drawn = shot.count(rect, lambda rgb: not is_colour(PANEL_GREY, 8)(rgb))
                    if drawn < rect[2] * 0.6:
                        problems.append("%s: %d of %d pixels drawn across %s"
                                        % (name, drawn, rect[2], rect))
                return problems

            try:
                shot = app.wait_for_screenshot(lambda s: not whole_window_drawn(s),
                                               name="small-screen",
                                               description="every cell and control drawn")
            except WaitTimeout as e:
                raise AssertionError("%s\n  %s" % (e, "\n  ".join(
                    whole_window_drawn(e.shot)[:12]))) from None
            print("screenshot: %s" % shot.path)

            # The layout list takes the focus with a click (its menu closed again with
            # Escape) and changes with the arrow keys.
            click_logical(app, centre(CONTROLS["layout"]), scale)
            menu = app.find_window(5.0, title="menu")
            app.key("Escape")
            wait_until(lambda: app._map_state(menu) != "IsViewable", 5.0, "the list closed")
            app.key("Down")
            wait_for_client_size(app, small)
            app.key("Up")
            wait_for_client_size(app, large)
            time.sleep(SETTLE_TIME)
            frames = assert_on_screen(app, app.window, SMALL_SCREEN, "after the layout changes")
            print("frames while mapped: %s" % frames)


def the_external_controller_window_fits_a_small_screen_too(args):
    scale = fit_scale(CLIENT_SIZE, SMALL_SCREEN)
    with x_server(SMALL_SCREEN), KovApp(args.app, artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, zoomed(CLIENT_SIZE, scale))
        click_logical(app, centre(CONTROLS["ext. controller"]), scale)
        window = app.find_window(5.0, title=EXT_CTRL_TITLE)
        wait_for_client_size(app, zoomed(EXT_CTRL_SIZE, scale), window)
        time.sleep(SETTLE_TIME)
        frames = assert_on_screen(app, window, SMALL_SCREEN, "the External Controller window")
        assert len(frames) == 1, "it showed %s while mapped" % frames
        print("screenshot: %s" % app.screenshot("ext-ctrl-small-screen", window=window).path)


def clicks_on_the_scaled_matrix_hit_the_cells_and_miss_the_gaps(args):
    """At the scale that fits 1366 x 768, a click on a cell's centre sends that cell's button
    event over OSC, and a click between the extra columns or beside the grid sends nothing."""
    scale = fit_scale(CLIENT_SIZE, SMALL_SCREEN)
    cells = {(0, 0): (0x90, 0), (15, 15): (0x9F, 15), (7, 9): (0x99, 7),
             (16, 3): (0x93, 0x40), (17, 5): (0x95, 0x50), (4, 16): (0x90, 0x64),
             (16, 16): (0x9F, 0x60)}
    gaps = [(MATRIX_X + 145, MATRIX_Y + 22),   # between extra columns 17 and 16
            (MATRIX_X + 195, MATRIX_Y + 102),  # between extra column 16 and the grid
            (MATRIX_X + 50, MATRIX_Y + 662)]   # the Shift row's label
    peer = OscPeer()
    with x_server(SMALL_SCREEN), KovApp(args.app, machine_settings=peer.settings(),
                                        artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, zoomed(CLIENT_SIZE, scale))
        connect_osc(app, peer, scale)
        for cell, (status, key) in cells.items():
            click_logical(app, cell_centre(*cell), scale)
            words = peer.wait_for_words(2)
            assert words == [("/midi1", (status, key, 127)), ("/midi1", (status, key, 0))], \
                "cell %s sent %s" % (cell, words)
            peer.words.clear()
        for gap in gaps:
            click_logical(app, gap, scale)
            time.sleep(QUIET_TIME)
            # A cell clicked after the gap is the first thing to arrive.
            click_logical(app, cell_centre(0, 0), scale)
            words = peer.wait_for_words(2)
            assert words[0] == ("/midi1", (0x90, 0, 127)), "gap %s sent %s" % (gap, words)
            peer.words.clear()


def the_zoom_keys_work_wherever_the_focus_is(args):
    """Ctrl + (also "=" and the keypad plus) and Ctrl - change the window's size by the step's
    factor and Ctrl 0 restores 100 %, from the matrix and from the text editors, which type none
    of those characters; the space bar still works, and the choice is stored and restored."""
    peer = OscPeer()
    settings = peer.settings()
    with x_server(LARGE_SCREEN):
        with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
            wait_for_client_size(app, CLIENT_SIZE)
            for keys, percent in ((["ctrl+equal"], 110), (["ctrl+plus"], 125),
                                  (["ctrl+KP_Add"], 150), (["ctrl+minus"], 125),
                                  (["ctrl+KP_Subtract"], 110), (["ctrl+0"], 100),
                                  (["ctrl+minus", "ctrl+minus"], 80)):
                app.key(*keys)
                wait_for_client_size(app, zoomed(CLIENT_SIZE, percent / 100))
            wait_for_setting(app, "zoom", "80")

            # In the text editors, at 80 %.
            scale = 0.8
            click_logical(app, centre(CONTROLS["remote host"]), scale)
            app.key("ctrl+equal")
            wait_for_client_size(app, zoomed(CLIENT_SIZE, 0.9))
            scale = 0.9
            click_logical(app, centre(CONTROLS["remote port"]), scale)
            app.key("ctrl+0")
            wait_for_client_size(app, CLIENT_SIZE)
            scale = 1.0
            # The link opens only with the editors' texts unchanged, and Connect OSC stores them.
            connect_osc(app, peer, scale)

            # Back in the matrix (a click on the panel background), zoomed: the space bar.
            click_logical(app, PANEL_BACKGROUND, scale)
            app.key("ctrl+plus", "ctrl+plus")
            wait_for_client_size(app, zoomed(CLIENT_SIZE, 1.25))
            app.key("space")
            assert peer.wait_for_words(2) == [("/midi1", (0x9F, 0x60, 127)),
                                              ("/midi1", (0x9F, 0x60, 0))], peer.words
            wait_for_setting(app, "zoom", "125")
            stored = close_and_read_settings(app)
            for key, value in settings.items():
                assert stored.get(key) == value, "%s stored as %r" % (key, stored.get(key))

        with KovApp(args.app, machine_settings=stored, artifacts_dir=args.artifacts) as app:
            size = zoomed(CLIENT_SIZE, 1.25)
            wait_for_client_size(app, size)
            time.sleep(SETTLE_TIME)
            frames = app.watcher.frames_of(app.window)
            assert [f[2:] for f in frames] == [size], \
                "restored at 125 %%: the window showed %s while mapped" % frames


def a_stored_zoom_that_does_not_fit_is_reduced_and_kept(args):
    """At start a stored 200 % is reduced to what fits 1366 x 768; the stored value stays."""
    scale = fit_scale(CLIENT_SIZE, SMALL_SCREEN)
    with x_server(SMALL_SCREEN), KovApp(args.app, machine_settings={"zoom": "200"},
                                        artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, zoomed(CLIENT_SIZE, scale))
        time.sleep(SETTLE_TIME)
        frames = assert_on_screen(app, app.window, SMALL_SCREEN, "a stored 200 %")
        assert len(frames) == 1, "the window showed %s while mapped" % frames
        menu, shot, rows = open_menu(app, scale)
        assert ticked_steps(rows) == [200], \
            "ticked %s (screenshot %s)" % (ticked_steps(rows), shot.path)
        app.key("Escape")
        wait_until(lambda: app._map_state(menu) != "IsViewable", 5.0, "the zoom menu closed")
        assert close_and_read_settings(app).get("zoom") == "200"


def the_panel_menu_chooses_the_zoom_and_ticks_it(args):
    with x_server(LARGE_SCREEN), KovApp(args.app, artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, CLIENT_SIZE)
        choose_from_menu(app, 1.0, 150)
        wait_for_client_size(app, zoomed(CLIENT_SIZE, 1.5))
        wait_for_setting(app, "zoom", "150")

        menu, shot, rows = open_menu(app, 1.5)
        assert ticked_steps(rows) == [150], \
            "ticked %s (screenshot %s)" % (ticked_steps(rows), shot.path)
        # "Zoom Out", the third text row.
        app.click(shot.width // 3, rows[2][0], window=menu)
        wait_for_client_size(app, zoomed(CLIENT_SIZE, 1.25))
        wait_for_setting(app, "zoom", "125")
        time.sleep(SETTLE_TIME)
        assert_on_screen(app, app.window, LARGE_SCREEN, "after the menu's choices")

        # "About KOV", below the zoom's items, then "Monitor…", "Rescan MIDI devices", "Quit".
        menu, shot, rows = open_menu(app, 1.25)
        assert len(rows) == 7 + len(STEPS), "menu rows %s (screenshot %s)" % (rows, shot.path)
        app.click(shot.width // 3, rows[-4][0], window=menu)
        about = app.find_window(5.0, title="About KOV")
        print("About KOV: screenshot %s" % app.wait_for_screenshot(
            lambda s: s.width > 200, name="about", window=about).path)
        app.key("Return", window=about)
        wait_until(lambda: app._map_state(about) != "IsViewable", 5.0, "the About box closed")


def the_tiles_are_sharp_at_200_and_whole_at_50(args):
    """At 200 % an "off" tile on the screen is the 2 x strip's tile pixel for pixel, at 100 %
    the 1 x strip's; at 50 % every tile still shows its fill."""
    resources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
    strips = {200: Screenshot(os.path.join(resources, "led_strip@2x.png")),
              100: Screenshot(os.path.join(resources, "led_strip.png"))}
    cells = [(0, 0), (15, 15), (16, 7), (17, 0), (9, 16), (16, 16)]
    with x_server(LARGE_SCREEN):
        for percent in (200, 100, 50):
            scale = percent / 100
            with KovApp(args.app, machine_settings={"zoom": str(percent)},
                        artifacts_dir=args.artifacts) as app:
                wait_for_client_size(app, zoomed(CLIENT_SIZE, scale))

                def mismatches(shot):
                    wrong = []
                    for cell in cells:
                        bx, by = button_origin(*cell)
                        left, top = scaled(MATRIX_X + bx, scale), scaled(MATRIX_Y + by, scale)
                        strip = strips.get(percent)
                        if strip is None:
                            middle = (left + scaled(20, scale), top + scaled(20, scale))
                            if not is_colour(OFF_FILL, 3)(shot.pixel(*middle)):
                                wrong.append("cell %s fill %s" % (cell, shot.pixel(*middle)))
                            continue
                        tile = strip.height
                        for dy in range(tile):
                            for dx in range(tile):
                                if shot.pixel(left + dx, top + dy) != strip.pixel(dx, dy):
                                    wrong.append("cell %s +(%d, %d): %s, strip %s"
                                                 % (cell, dx, dy, shot.pixel(left + dx, top + dy),
                                                    strip.pixel(dx, dy)))
                    return wrong

                try:
                    shot = app.wait_for_screenshot(lambda s: not mismatches(s),
                                                   name="zoom-%d" % percent,
                                                   description="the tiles at %d %%" % percent)
                except WaitTimeout as e:
                    raise AssertionError("%s\n  %s" % (e, "\n  ".join(mismatches(e.shot)[:12]))) \
                        from None
                print("%d %%: screenshot %s" % (percent, shot.path))


if __name__ == "__main__":
    run_tests([a_small_screen_shows_the_whole_window_in_both_layouts,
               the_external_controller_window_fits_a_small_screen_too,
               clicks_on_the_scaled_matrix_hit_the_cells_and_miss_the_gaps,
               the_zoom_keys_work_wherever_the_focus_is,
               a_stored_zoom_that_does_not_fit_is_reduced_and_kept,
               the_panel_menu_chooses_the_zoom_and_ticks_it,
               the_tiles_are_sharp_at_200_and_whole_at_50])
