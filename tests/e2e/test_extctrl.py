"""The External Controller window: the "Ext. Controller" button opens it at its final size and
below the main window, with the controller row and all four slot rows drawn; its close button only hides it,
the button shows it again, and closing the main window quits even while it is open; moved, it
opens where it was at the next start, kept on the screen."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (KovApp, centre, is_colour, luminance, run_tests, run_tool,  # noqa: E402
                    wait_until)
from xdesktop import client_rects, frame_extents, inside, work_area, x_server  # noqa: E402

TITLE = "External Controller"
CLIENT_SIZE = (800, 136)
BACKGROUND = (0xC1, 0xD0, 0xFF)  # 0xFFC1D0FF, of the content and of every slot
EXT_CTRL_BUTTON = (305, 5, 100, 24)  # in the main window

CONTROLLER_BOX = (85, 5, 150, 24)
SLOT_X = 5
SLOT_ROWS_Y = [35, 59, 83, 107]  # the fourth row ends at 131
SLOT_BOX_XS = [80, 346, 612]  # MIDI input, MIDI output, rotation; in the slot's own frame
SLOT_BOX_SIZE = (176, 24)
# Background with no control in it: right of the controller box, the gap above the first slot
# row, and the strip below the last one.
EMPTY_AREAS = [(240, 5, 555, 24), (5, 30, 790, 5), (5, 131, 790, 5)]

SETTLE_TIME = 0.3  # seconds in which a late move or resize would show
# The room kept for a frame that no window manager reports: top, left, bottom, right.
ALLOWANCE = (40, 4, 4, 4)
MIN_TEXT_PIXELS = 15  # of a label's text, in the part just left of its box
TEXT_CONTRAST = 100  # luminance distance of a readable text from the background


def boxes():
    """Every combo box as (name, client rectangle): the controller box, then the slots'."""
    found = [("controller", CONTROLLER_BOX)]
    for row, y in enumerate(SLOT_ROWS_Y):
        for name, x in zip(("MIDI input", "MIDI output", "rotation"), SLOT_BOX_XS):
            found.append(("slot %d %s" % (row, name), (SLOT_X + x, y) + SLOT_BOX_SIZE))
    return found


def window_problems(shot):
    problems = []
    if (shot.width, shot.height) != CLIENT_SIZE:
        return ["screenshot %d x %d, expected %s" % (shot.width, shot.height, CLIENT_SIZE)]
    for rect in EMPTY_AREAS:
        background = shot.count(rect, is_colour(BACKGROUND))
        if background != rect[2] * rect[3]:
            problems.append("empty area %s: %d of %d pixels 0xC1D0FF"
                            % (rect, background, rect[2] * rect[3]))
    background_luminance = luminance(BACKGROUND)
    for name, (x, y, w, h) in boxes():
        inside = (x + 2, y + 2, w - 4, h - 4)
        drawn = shot.count(inside, lambda rgb: not is_colour(BACKGROUND, 8)(rgb))
        if drawn < inside[2] * inside[3] * 0.9:
            problems.append("%s box %s: only %d pixels differ from the background"
                            % (name, (x, y, w, h), drawn))
        label = (x - 40, y + 4, 38, h - 8)
        text = shot.count(label, lambda rgb: abs(luminance(rgb) - background_luminance)
                          >= TEXT_CONTRAST)
        if text < MIN_TEXT_PIXELS:
            problems.append("%s label left of the box: %d readable text pixels in %s"
                            % (name, text, label))
    return problems


def open_ext_ctrl_window(app):
    app.click(*centre(EXT_CTRL_BUTTON))
    return app.find_window(5.0, title=TITLE)


def wait_for_drawn_window(app, window, name):
    try:
        return app.wait_for_screenshot(lambda s: not window_problems(s), name=name,
                                       description="the External Controller window drawn",
                                       window=window)
    except AssertionError as e:
        shot = getattr(e, "shot", None)
        if shot is None:
            raise
        raise AssertionError("%s\n  %s" % (e, "\n  ".join(window_problems(shot)))) from None


def the_button_opens_the_window_at_its_final_size_and_place(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        app.watcher.poll()
        assert not [w for w in app.watcher.mapped if app._window_title(w) == TITLE], \
            "the External Controller window is shown at start"
        window = open_ext_ctrl_window(app)
        wait_until(lambda: app.client_size(window) == CLIENT_SIZE, 5.0,
                   "client area %s (now %s)" % (CLIENT_SIZE, app.client_size(window)))
        time.sleep(SETTLE_TIME)
        # Below the main window, centred under it, frames (the allowance) touching.
        top, left, bottom, right = ALLOWANCE
        main_x, main_y = app.position()
        main_width, main_height = app.client_size()
        box_width = CLIENT_SIZE[0] + left + right
        below = (main_x - left + (main_width + left + right) // 2 - box_width // 2 + left,
                 main_y + main_height + bottom + top) + CLIENT_SIZE
        frames = app.watcher.frames_of(window)
        print("frames while mapped %s" % frames)
        assert frames == [below], "the window showed %s while mapped, expected only %s" \
            % (frames, below)
        shot = wait_for_drawn_window(app, window, "ext-ctrl")
        print("screenshot: %s" % shot.path)

        # A click while it is open leaves it open, where it is.
        app.click(*centre(EXT_CTRL_BUTTON))
        time.sleep(SETTLE_TIME)
        assert app._map_state(window) == "IsViewable", "a second click hid the window"
        assert app.watcher.frames_of(window) == [below], app.watcher.frames_of(window)


def the_close_button_hides_it_and_the_button_shows_it_again(args):
    settings = {"controller": "Novation Launchpad", "rotation2": "90 Degree",
                "rotation4": "270 Degree"}
    with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
        window = open_ext_ctrl_window(app)
        before = wait_for_drawn_window(app, window, "ext-ctrl-before")

        app.wm.send_close_request(window)
        wait_until(lambda: app._map_state(window) != "IsViewable", 5.0,
                   "the External Controller window hidden")
        assert app.is_running(), "the close button ended the program"
        assert app._map_state(app.window) == "IsViewable", "the main window went away"

        again = open_ext_ctrl_window(app)
        after = wait_for_drawn_window(app, again, "ext-ctrl-again")
        assert after.rgb == before.rgb, \
            "shown again it looks different: %s and %s" % (before.path, after.path)
        # The choices are kept, and the close wrote nothing.
        assert app.close() == 0
        stored = app.read_machine_settings()
        for key, value in settings.items():
            assert stored.get(key) == value, "%s: %r" % (key, stored)


def closing_the_main_window_quits_while_it_is_open(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        window = open_ext_ctrl_window(app)
        wait_for_drawn_window(app, window, "ext-ctrl-open")
        code = app.close(timeout=5.0)
        assert app.stop_method == "WM_DELETE_WINDOW", app.stop_method
        assert code == 0, "exit status %d" % code


def moved_it_opens_where_it_was_at_the_next_start(args):
    key = "extCtrlWindowBounds"
    with x_server((1600, 1200), window_manager=True):
        with KovApp(args.app, artifacts_dir=args.artifacts) as app:
            window = open_ext_ctrl_window(app)
            wait_for_drawn_window(app, window, "ext-ctrl-default")
            run_tool(["xdotool", "windowmove", str(window), "700", "30"])
            wait_until(lambda: app.position(window)[0] > 690, 5.0, "the window moved")
            place = app.position(window) + CLIENT_SIZE

            def stored():
                return (app.read_machine_settings() or {}).get(key)
            wait_until(lambda: stored() == "%d %d %d %d" % place, 5.0,
                       "the place %s stored (now %r)" % (place, stored()))
            assert app.close() == 0
            settings = app.read_machine_settings()

        with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
            window = open_ext_ctrl_window(app)
            time.sleep(SETTLE_TIME)
            assert client_rects(app, window) == [place], \
                "it showed %s, expected only %s" % (client_rects(app, window), place)
            shot = wait_for_drawn_window(app, window, "ext-ctrl-remembered")
            print("opened at %s as stored: screenshot %s" % (place, shot.path))

        # A place off this screen: the window comes on it, whole and at its own size.
        settings[key] = "2500 -300 900 300"
        with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
            window = open_ext_ctrl_window(app)
            time.sleep(SETTLE_TIME)
            left, right, top, bottom = frame_extents(window)
            boxes = [(x - left, y - top, w + left + right, h + top + bottom)
                     for x, y, w, h in client_rects(app, window)]
            assert boxes and all(inside(b, work_area()) for b in boxes), \
                "frame boxes %s, work area %s" % (boxes, work_area())
            assert app.client_size(window) == CLIENT_SIZE, app.client_size(window)


if __name__ == "__main__":
    run_tests([the_button_opens_the_window_at_its_final_size_and_place,
               the_close_button_hides_it_and_the_button_shows_it_again,
               closing_the_main_window_quits_while_it_is_open,
               moved_it_opens_where_it_was_at_the_next_start])
