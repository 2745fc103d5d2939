"""The main window: title, client size, the matrix's LED tiles and row labels, clean quit."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (KovApp, SkipTest, WaitTimeout, dominated_by, run_tests,  # noqa: E402
                    wait_until)

CLIENT_SIZE = (852, 808)
SMALL_CLIENT_SIZE = (852, 488)  # with a stored layout "16x8+X"
PANEL_GREY = (208, 208, 208)  # the main component's background, 0xffd0d0d0

# The matrix component's top-left corner in the client area.
MATRIX_X, MATRIX_Y = 5, 112

OFF_FILL = (66, 66, 66)
OUTER_RING = (121, 121, 121)
SECOND_RING = (66, 66, 66)


def button_origin(x, y):
    """Top-left corner, in the matrix frame, of the button at column x, row y (16 rows)."""
    if x < 16 and y < 16:
        return 202 + 40 * x, 2 + 40 * y
    if (x, y) == (16, 16):
        return 150, 650
    if x == 16:
        return 150, 2 + 40 * y
    if x == 17:
        return 100, 2 + 40 * y
    return 202 + 40 * x, 652


# Corners of the grid, of both extra columns and of the extra row, one inner cell, and Shift.
CELLS = [(0, 0), (15, 0), (0, 15), (15, 15), (7, 9),
         (16, 0), (16, 15), (17, 0), (17, 15),
         (0, 16), (15, 16), (16, 16)]

# Offsets inside a 40 x 40 tile: its frame rings and its 32 x 32 fill, which starts at 4.
TILE_PROBES = [((0, 0), OUTER_RING), ((20, 0), OUTER_RING), ((39, 20), OUTER_RING),
               ((20, 39), OUTER_RING), ((1, 20), SECOND_RING),
               ((20, 20), OFF_FILL), ((4, 4), OFF_FILL), ((35, 35), OFF_FILL)]


def tile_mismatches(shot):
    """Every probe of every checked cell that does not show the "off" tile."""
    wrong = []
    for cell in CELLS:
        bx, by = button_origin(*cell)
        for (dx, dy), expected in TILE_PROBES:
            px, py = MATRIX_X + bx + dx, MATRIX_Y + by + dy
            try:
                actual = shot.pixel(px, py)
            except IndexError:
                actual = "outside the %d x %d window" % (shot.width, shot.height)
            if actual != expected:
                wrong.append("cell %s +%s at client (%d, %d): %s, expected %s"
                             % (cell, (dx, dy), px, py, actual, expected))
    return wrong


def label_rects(row_y):
    """Client rectangles of the name label and the number label of the row at matrix y."""
    return ((MATRIX_X + 0, MATRIX_Y + row_y, 75, 40), (MATRIX_X + 75, MATRIX_Y + row_y, 25, 40))


RED_TEXT = dominated_by(0, 100)    # 0xffff0000 text anti-aliased over grey
GREEN_TEXT = dominated_by(1, 50)   # 0xff008000 text anti-aliased over grey
MIN_TEXT_PIXELS = 3


def label_problems(shot):
    start_name, start_number = label_rects(0)
    shift_name, _ = label_rects(650)
    problems = []
    for what, rect, predicate in (("red \"Start\" in row 0's name label", start_name, RED_TEXT),
                                  ("green \"1\" in row 0's number label", start_number,
                                   GREEN_TEXT),
                                  ("red \"Shift\" in the extra row's name label", shift_name,
                                   RED_TEXT)):
        found = shot.count(rect, predicate)
        if found < MIN_TEXT_PIXELS:
            problems.append("%s: %d matching pixels in %s" % (what, found, rect))
    return problems


def wait_for_client_size(app, size, timeout=5.0):
    wait_until(lambda: app.client_size() == size, timeout,
               "client area %s (now %s)" % (size, app.client_size()))


def window_has_title_and_client_size(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, CLIENT_SIZE)
        print("window %d at %s, client area %s" % (app.window, app.position(), app.client_size()))
        assert app.title() == "Pendrax KOV16x16+X Emulation", app.title()


SETTLE_TIME = 0.3  # seconds in which a late move or resize after the final size would show


def window_is_mapped_at_its_final_size_and_place(args):
    """From the first moment the window is viewable it has its final size and is centred: the
    X server's own notifications show every geometry it had while mapped."""
    for stored_layout, size in ((None, CLIENT_SIZE), ("16x8+X", SMALL_CLIENT_SIZE)):
        settings = None if stored_layout is None else {"layout": stored_layout}
        with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
            wait_for_client_size(app, size)
            time.sleep(SETTLE_TIME)
            screen_width, screen_height = app.watcher.screen_size
            centred = (screen_width // 2 - size[0] // 2, screen_height // 2 - size[1] // 2) + size
            frames = app.watcher.frames_of(app.window)
            print("layout %s: frames while mapped %s" % (stored_layout or "default", frames))
            assert frames == [centred], \
                "layout %s: the window showed %s while mapped, expected only %s" \
                % (stored_layout or "default", frames, centred)
            earlier = app.watcher.mapped_before(app.window)
            assert not earlier, "windows mapped before the main window: %s" % earlier


def closing_the_window_quits_with_code_0(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        shot = app.wait_for_screenshot(lambda s: s.pixel(2, 2) == PANEL_GREY, name="window",
                                       description="the control panel painted")
        print("screenshot: %s" % shot.path)
        assert (shot.width, shot.height) == app.client_size(), (shot.width, shot.height)

        code = app.close(timeout=5.0)
        assert app.stop_method == "WM_DELETE_WINDOW", \
            "the window did not accept the close request; stopped with %s" % app.stop_method
        assert code == 0, "exit code %d after the close request" % code


def a_signal_quits_as_the_close_button_does(args):
    """SIGTERM (a session ending, a plain kill), SIGHUP (a closed terminal) and SIGINT quit
    through the normal path: exit status 0, and the layout that the first start writes about a
    second after it began is saved at once."""
    pending_seen = False
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        name = signal.Signals(signum).name
        with KovApp(args.app, artifacts_dir=args.artifacts) as app:
            pending = (app.read_machine_settings() or {}).get("layout") is None
            app.process.send_signal(signum)
            code = app.wait_exit(5.0)
            assert code == 0, "%s: exit status %d" % (name, code)
            settings = app.read_machine_settings() or {}
            assert settings.get("layout") == "16x16+X", "%s: settings %r" % (name, settings)
            print("%s: exit status 0, settings %r%s"
                  % (name, settings, "" if pending else " (already saved before the signal)"))
            pending_seen = pending_seen or pending
    if not pending_seen:
        raise SkipTest("the window showed so late that the delayed save had always run")


def matrix_shows_off_tiles_and_row_labels(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        try:
            shot = app.wait_for_screenshot(lambda s: not tile_mismatches(s)
                                           and not label_problems(s),
                                           name="matrix", description="the matrix drawn")
        except WaitTimeout as e:
            shot = e.shot
            problems = tile_mismatches(shot) + label_problems(shot)
            raise AssertionError("%d problems (screenshot %s), first ones:\n  %s"
                                 % (len(problems), shot.path, "\n  ".join(problems[:12]))) \
                from None
        print("screenshot: %s" % shot.path)


if __name__ == "__main__":
    run_tests([window_has_title_and_client_size, window_is_mapped_at_its_final_size_and_place,
               closing_the_window_quits_with_code_0, a_signal_quits_as_the_close_button_does,
               matrix_shows_off_tiles_and_row_labels])
