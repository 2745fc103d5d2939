"""On a real desktop: every window of the program lies whole in the work area, frame included,
under a window manager (openbox) and on a bare X server, on the common screen sizes and in both
layouts: from the first map, after a layout change and after a zoom change; the client area has
one size from its first frame; the External Controller window goes beside or below the main
window where there is room, else where it covers none of the panel's controls and the least of
the matrix; a desktop panel's strip is left free.

Where no window manager reports a frame, the program keeps room for one (the allowance); the
checks then use the same allowance.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import KovApp, is_colour, run_tests, wait_until  # noqa: E402
from test_window import (CLIENT_SIZE, MATRIX_X, MATRIX_Y, OFF_FILL,  # noqa: E402
                         SMALL_CLIENT_SIZE, button_origin)
from test_zoom import (CONTROLS, EXT_CTRL_SIZE, EXT_CTRL_TITLE, STEPS,  # noqa: E402
                       centre, click_logical, scaled)
from xdesktop import (RootRequests, client_rects, desktop_panel, frame_extents,  # noqa: E402
                      gone_window_manager, inside, overlap, work_area, x_server)

SCREENS = [(1024, 768), (1280, 720), (1366, 768), (1600, 1200)]
ALLOWANCE = (4, 4, 40, 4)  # left, right, top, bottom, as _NET_FRAME_EXTENTS orders them
MATRIX_HEIGHT = {CLIENT_SIZE: 694, SMALL_CLIENT_SIZE: 374}
MONITOR_TITLE, MONITOR_SIZE = "Monitor", (1000, 520)
MATRIX_WIDTH = 842
SETTLE_TIME = 0.3
PANEL_HEIGHT = 30


class Desktop:
    """The screen as the program should see it: the work area and the frame of each window."""

    def __init__(self, screen):
        self.screen = screen
        self.area = work_area() or (0, 0) + screen

    def frame(self, window):
        return frame_extents(window) or ALLOWANCE

    def box(self, client, window):
        left, right, top, bottom = self.frame(window)
        x, y, w, h = client
        return x - left, y - top, w + left + right, h + top + bottom

    def fit(self, size, window):
        """The largest scale at which a client area of `size` with its frame fits."""
        left, right, top, bottom = self.frame(window)
        return min((self.area[2] - left - right) / size[0],
                   (self.area[3] - top - bottom) / size[1])


def near(a, b):
    return all(abs(p - q) <= 1 for p, q in zip(a, b))


def zoomed(size, scale):
    return scaled(size[0], scale), scaled(size[1], scale)


class Phase:
    """One state of a window between two actions: every geometry it showed while mapped since
    the action must be of the expected size and, with its frame, inside the work area."""

    def __init__(self, app, desktop, window):
        self.app, self.desktop, self.window = app, desktop, window
        self.seen = 0

    def check(self, what, size):
        wait_until(lambda: near(self.app.client_size(self.window), size), 5.0,
                   "%s: client area %s (now %s)" % (what, size, self.app.client_size(self.window)))
        time.sleep(SETTLE_TIME)
        clients = client_rects(self.app, self.window)
        # Where nothing changed (a zoom that the fit already caps), the present geometry counts.
        new = clients[self.seen:] or clients[-1:]
        self.seen = len(clients)
        boxes = [self.desktop.box(c, self.window) for c in new]
        print("%s: client areas %s, frame boxes %s, work area %s"
              % (what, new, boxes, self.desktop.area))
        assert new, "%s: no geometry seen" % what
        wrong = [c for c in new if not near(c[2:], size)]
        assert not wrong, "%s: client areas %s, expected only the size %s" % (what, wrong, size)
        outside = [b for b in boxes if not inside(b, self.desktop.area)]
        assert not outside, "%s: frame boxes %s leave the work area %s" \
            % (what, outside, self.desktop.area)
        return new[-1]


def least_cover(box_size, area, panel, matrix, step=4):
    """The least part of `panel` that a box of `box_size` anywhere inside `area` covers, and
    the least part of `matrix` that it covers where it covers that little of the panel, found
    by trying positions `step` pixels apart along each axis and at the area's far edges."""
    def positions(start, extent, length):
        last = start + extent - length
        return list(range(start, last, step)) + [last]
    return min((overlap((x, y) + tuple(box_size), panel),
                overlap((x, y) + tuple(box_size), matrix))
               for x in positions(area[0], area[2], box_size[0])
               for y in positions(area[1], area[3], box_size[1]))


def room_beside_or_below(box_size, area, main_box):
    ax, ay, aw, ah = area
    x, y, w, h = main_box
    below = ay + ah - (y + h) >= box_size[1] and aw >= box_size[0]
    right = ax + aw - (x + w) >= box_size[0] and ah >= box_size[1]
    left = x - ax >= box_size[0] and ah >= box_size[1]
    return below or right or left


def check_ext_ctrl_window(app, desktop, scale, main_client, layout_size):
    click_logical(app, centre(CONTROLS["ext. controller"]), scale)
    window = app.find_window(5.0, title=EXT_CTRL_TITLE)
    client = Phase(app, desktop, window).check("External Controller window",
                                               zoomed(EXT_CTRL_SIZE, scale))
    box = desktop.box(client, window)
    main_box = desktop.box(main_client, app.window)
    matrix = (main_client[0] + scaled(MATRIX_X, scale), main_client[1] + scaled(MATRIX_Y, scale),
              scaled(MATRIX_WIDTH, scale), scaled(MATRIX_HEIGHT[layout_size], scale))
    panel = main_box[:3] + (matrix[1] - main_box[1],)  # the controls and the title bar
    covered = (overlap(box, panel), overlap(box, matrix))
    least = least_cover(box[2:], desktop.area, panel, matrix)
    print("External Controller frame box %s covers %d px of the panel %s and %d px of the "
          "matrix %s (least %s)" % (box, covered[0], panel, covered[1], matrix, least))
    if room_beside_or_below(box[2:], desktop.area, main_box):
        assert not overlap(box, main_box), \
            "there is room beside or below the main window %s, but it covers it" % (main_box,)
    # The least cover is found at whole pixels, the program places at the scale's.
    assert covered[0] <= least[0] + 2 * (box[2] + box[3]), \
        "it covers %d px of the panel's controls, %d would do" % (covered[0], least[0])
    assert covered[1] <= least[1] + 2 * (box[2] + box[3]) or covered[0] < least[0], \
        "it covers %d px of the matrix, %d would do" % (covered[1], least[1])
    # Hidden again (its close button), the main window takes the keys.
    app.wm.send_close_request(window)
    wait_until(lambda: app._map_state(window) != "IsViewable", 5.0, "the window hidden")
    app.focus()


def check_monitor_window(app, desktop, scale):
    """The Monitor (Ctrl + M) opens with its whole frame in the work area."""
    app.key("ctrl+m")
    window = app.find_window(5.0, title=MONITOR_TITLE)
    Phase(app, desktop, window).check("Monitor window", zoomed(MONITOR_SIZE, scale))
    app.wm.send_close_request(window)
    wait_until(lambda: app._map_state(window) != "IsViewable", 5.0, "the Monitor hidden")
    app.focus()


def change_layout(app, scale, key):
    """Chooses the other layout with the keyboard: a click gives the layout list the focus
    (its menu closed again with Escape), then the arrow key."""
    click_logical(app, centre(CONTROLS["layout"]), scale)
    menu = app.find_window(5.0, title="menu")
    app.key("Escape")
    wait_until(lambda: app._map_state(menu) != "IsViewable", 5.0, "the list closed")
    app.key(key)


def extra_row_drawn(shot, client, scale):
    """The problems of the extra row and Shift in a screenshot of the whole screen."""
    problems = []
    for x in range(17):
        bx, by = button_origin(x, 16)
        px = client[0] + scaled(MATRIX_X + bx + 20, scale)
        py = client[1] + scaled(MATRIX_Y + by + 20, scale)
        if not (px < shot.width and py < shot.height and is_colour(OFF_FILL, 3)(shot.pixel(px, py))):
            problems.append("extra row cell %d at (%d, %d)" % (x, px, py))
    return problems


def place_on(args, screen, window_manager, panel=False):
    what = "%s %dx%d%s" % ("openbox" if window_manager else "bare X", screen[0], screen[1],
                           ", top panel" if panel else "")
    with x_server(screen, window_manager):
        context = desktop_panel(PANEL_HEIGHT) if panel else None
        if context is not None:
            context.__enter__()
        try:
            desktop = Desktop(screen)
            if panel:
                assert desktop.area[1] == PANEL_HEIGHT, "work area %s" % (desktop.area,)
            with KovApp(args.app, artifacts_dir=args.artifacts) as app:
                phase = Phase(app, desktop, app.window)
                fit = desktop.fit(CLIENT_SIZE, app.window)
                scale = min(1.0, fit)
                main = phase.check("%s, 16x16+X at the first map" % what, zoomed(CLIENT_SIZE, scale))
                if window_manager and screen == (1366, 768) and not panel:
                    shot = app.wait_for_screenshot(lambda s: not extra_row_drawn(s, main, scale),
                                                   name="openbox-1366x768", window="root",
                                                   description="the whole extra row on the screen")
                    print("screenshot of the whole screen: %s" % shot.path)

                choice = 100
                for key, step in (("ctrl+plus", 1), ("ctrl+minus", -1)):
                    percent = round(scale * 100)
                    later = [s for s in STEPS if s > percent]
                    earlier = [s for s in STEPS if s < percent]
                    choice = (later[0] if later else STEPS[-1]) if step > 0 else \
                        (earlier[-1] if earlier else STEPS[0])
                    app.key(key)
                    scale = min(choice / 100, fit)
                    main = phase.check("%s, after %s (choice %d %%)" % (what, key, choice),
                                       zoomed(CLIENT_SIZE, scale))

                check_ext_ctrl_window(app, desktop, scale, main, CLIENT_SIZE)
                check_monitor_window(app, desktop, scale)

                change_layout(app, scale, "Down")
                scale = min(choice / 100, desktop.fit(SMALL_CLIENT_SIZE, app.window))
                phase.check("%s, after the change to 16x8+X" % what,
                            zoomed(SMALL_CLIENT_SIZE, scale))
                assert app.close() == 0

            with KovApp(args.app, machine_settings={"layout": "16x8+X"},
                        artifacts_dir=args.artifacts) as app:
                phase = Phase(app, desktop, app.window)
                scale = min(1.0, desktop.fit(SMALL_CLIENT_SIZE, app.window))
                phase.check("%s, 16x8+X at the first map" % what, zoomed(SMALL_CLIENT_SIZE, scale))
                change_layout(app, scale, "Up")
                phase.check("%s, after the change to 16x16+X" % what,
                            zoomed(CLIENT_SIZE, min(1.0, desktop.fit(CLIENT_SIZE, app.window))))
        finally:
            if context is not None:
                context.__exit__(None, None, None)


def test_for(screen, window_manager, panel=False):
    def test(args):
        place_on(args, screen, window_manager, panel)
    test.__name__ = "whole_in_the_work_area_%s_%dx%d%s" % (
        "openbox" if window_manager else "bare", screen[0], screen[1], "_panel" if panel else "")
    return test


def what_a_gone_window_manager_left_costs_no_wait(args):
    """On a bare X server with the root window's properties of a window manager that has gone,
    the program asks that window manager nothing (so it waits for no answer): the window maps
    and Ctrl + = resizes it, inside the work area left behind; a current desktop that no work
    area belongs to leaves the whole screen."""
    screen = (1280, 1024)
    area = (0, 60, 1280, 964)
    for check_window_exists, desktop, expected in ((True, 0, area),
                                                   (False, 0xFFFFFFFF, (0, 0) + screen)):
        what = "check window %s, current desktop %#x" % (
            "without the property" if check_window_exists else "destroyed", desktop)
        with x_server(screen), gone_window_manager(area, desktop, check_window_exists):
            requests = RootRequests()
            try:
                started = time.monotonic()
                with KovApp(args.app, artifacts_dir=args.artifacts) as app:
                    mapped = time.monotonic() - started
                    model = Desktop(screen)
                    assert model.area == expected, "%s: the test's work area %s" % (what,
                                                                                    model.area)
                    phase = Phase(app, model, app.window)
                    phase.check("%s, at the first map" % what, CLIENT_SIZE)
                    pressed = time.monotonic()
                    app.key("ctrl+equal")
                    size = zoomed(CLIENT_SIZE, 1.1)
                    wait_until(lambda: near(app.client_size(), size), 5.0, "the window at 110 %")
                    resized = time.monotonic() - pressed
                    phase.check("%s, after Ctrl + =" % what, size)
                    asked = requests.names()
                    print("%s: mapped %.2f s after the start, resized %.2f s after the key; "
                          "requests to the root window: %s" % (what, mapped, resized, asked))
                    assert "_NET_REQUEST_FRAME_EXTENTS" not in asked, \
                        "%s: the frame extents were asked of a window manager that has gone" \
                        % what
            finally:
                requests.close()


def the_keys_work_at_once_after_alt_f4(args):
    """Alt + F4 closes the Monitor under openbox, which keeps the Alt key's release to itself;
    back in the main window, with no click, Ctrl + M opens the Monitor again and Ctrl + =
    zooms."""
    with x_server((1600, 1200), window_manager=True), \
            KovApp(args.app, artifacts_dir=args.artifacts) as app:
        for turn in ("first", "second"):
            app.key("ctrl+m")
            monitor = app.find_window(5.0, title=MONITOR_TITLE)
            app.key("alt+F4", window=monitor)
            wait_until(lambda: app._map_state(monitor) != "IsViewable", 5.0,
                       "the Monitor closed by Alt + F4 (%s time)" % turn)
            print("%s time: the Monitor %d opened with Ctrl + M, closed with Alt + F4"
                  % (turn, monitor))
        app.key("ctrl+equal")
        size = zoomed(CLIENT_SIZE, 1.1)
        wait_until(lambda: near(app.client_size(), size), 5.0,
                   "the window at 110 %% (now %s)" % (app.client_size(),))


if __name__ == "__main__":
    run_tests([test_for(screen, wm) for wm in (True, False) for screen in SCREENS]
              + [test_for((1280, 720), True, panel=True),
                 what_a_gone_window_manager_left_costs_no_wait,
                 the_keys_work_at_once_after_alt_f4])
