"""The control panel: its look, the layout choice by mouse and keyboard, and where the choice
is remembered (the machine-wide file, or the user's file when the machine-wide one is
read-only); its menu and the layout list stay open while the OSC link's keep-alives go out under
a window manager; "Quit" in the menu and Ctrl + Q quit as closing the window does."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (KovApp, SkipTest, centre, contrast, grid_point, is_colour,  # noqa: E402
                    luminance, run_tests, run_tool, wait_until)
from oscpeer import CONNECT_BUTTON, Peer, wait_for_link_socket  # noqa: E402
from test_osc import acknowledges, button_event, is_button_event, layout_infos  # noqa: E402
from test_zoom import menu_rows  # noqa: E402
from xdesktop import x_server  # noqa: E402

LARGE_SIZE = (852, 808)  # client area with layout "16x16+X"
SMALL_SIZE = (852, 488)  # client area with layout "16x8+X"
PANEL_GREY = (208, 208, 208)  # 0xffd0d0d0

LAYOUT_BOX = (85, 5, 200, 24)
LAYOUT_ITEMS = ["16x16+X", "16x8+X"]
REMOTE_PORT_EDITOR = (303, 73, 50, 24)
LOCAL_PORT_EDITOR = (436, 73, 50, 24)
DISCONNECT_BUTTON = (616, 73, 100, 24)
# Panel background with no control in it: right of "Ext. Controller", right of the OSC row and
# its lamp, and the gaps between the control rows.
EMPTY_PANEL_AREAS = [(410, 5, 435, 24), (740, 73, 105, 24), (5, 30, 842, 8), (5, 99, 842, 12)]

MENU_CLICK_GUARD = 0.3  # seconds between a pop-up menu showing and a click on it
SETTINGS_SAVE_TIMEOUT = 5.0  # the store writes about a second after the last change


def text_glyphs(shot, rect, inset=3):
    """The glyphs of light text on a dark editor, left to right, as lists of columns.

    A column belongs to the text when it holds a pixel brighter than every channel 150 (the
    grey placeholder text does not qualify); glyphs are runs of such columns. Each column is
    the list of the brightness of its pixels, so glyphs can be compared pixel for pixel.
    """
    x0, y0, w, h = rect
    glyphs, current = [], []
    for x in range(x0 + inset, x0 + w - inset):
        column = [luminance(shot.pixel(x, y)) for y in range(y0 + inset, y0 + h - inset)]
        if any(min(shot.pixel(x, y)) > 150 for y in range(y0 + inset, y0 + h - inset)):
            current.append(column)
        elif current:
            glyphs.append(current)
            current = []
    if current:
        glyphs.append(current)
    return glyphs


def ink(glyph, background):
    """How much light a glyph adds over the background; about the same for one character
    wherever anti-aliasing puts it."""
    return sum(max(0.0, v - background) for column in glyph for v in column)


def read_digits(shot, rect):
    """Reads a text made of the digits "0" and "1" from a port editor.

    Tells the two apart by their ink: a "0" carries clearly more than a "1". Returns None
    when the glyphs do not split into two such groups."""
    glyphs = text_glyphs(shot, rect)
    if not glyphs:
        return ""
    background = luminance(shot.pixel(rect[0] + 3, rect[1] + 3))
    amounts = [ink(g, background) for g in glyphs]
    low, high = min(amounts), max(amounts)
    if high < 1.2 * low:
        return None
    middle = (low + high) / 2
    return "".join("0" if a > middle else "1" for a in amounts)


def panel_problems(shot):
    problems = []
    for rect in EMPTY_PANEL_AREAS:
        grey = shot.count(rect, is_colour(PANEL_GREY))
        if grey != rect[2] * rect[3]:
            problems.append("empty panel area %s: %d of %d pixels 0xd0d0d0"
                            % (rect, grey, rect[2] * rect[3]))
    for name, rect, expected in (("remote port", REMOTE_PORT_EDITOR, "10001"),
                                 ("local port", LOCAL_PORT_EDITOR, "10000")):
        seen = read_digits(shot, rect)
        if seen != expected:
            problems.append("%s editor %s reads %r, expected %r" % (name, rect, seen, expected))
    shown, dimmed = contrast(shot, CONNECT_BUTTON), contrast(shot, DISCONNECT_BUTTON)
    if not (shown > 150 and 20 < dimmed < shown / 2):
        problems.append("text contrast of \"Connect OSC\" %.0f, of the disabled \"Disconnect "
                        "OSC\" %.0f: expected a clear text and a dimmed but visible one"
                        % (shown, dimmed))
    return problems


def choose_layout_with_mouse(app, item):
    """Opens the layout list with a click and clicks the item with the given text in its
    pop-up menu, a window of its own whose items are stacked in list order."""
    app.click(*centre(LAYOUT_BOX))
    menu = app.find_window(5.0, title="menu")
    width, height = app.client_size(menu)
    row = height // len(LAYOUT_ITEMS)
    index = LAYOUT_ITEMS.index(item)
    app.screenshot("layout-menu", window=menu)
    # The menu ignores a click in the first 250 ms of its life (against a double click on
    # the list); a person's hand is never that fast, so neither is this one.
    time.sleep(MENU_CLICK_GUARD)
    app.click(width // 2, index * row + row // 2, window=menu)
    wait_until(lambda: app._map_state(menu) != "IsViewable", 5.0, "the layout menu closed")


def choose_small_layout_with_keyboard(app):
    """Focuses the layout list and moves its choice down to "16x8+X" with the arrow key."""
    # A click focuses the list and opens its menu; Escape closes the menu, the focus stays.
    app.click(*centre(LAYOUT_BOX))
    menu = app.find_window(5.0, title="menu")
    app.key("Escape")
    wait_until(lambda: app._map_state(menu) != "IsViewable", 5.0, "the layout menu closed")
    app.key("Down")
    wait_for_client_size(app, SMALL_SIZE)


def wait_for_client_size(app, size, timeout=5.0):
    wait_until(lambda: app.client_size() == size, timeout,
               "client area %s (now %s)" % (size, app.client_size()))


def wait_for_setting(read, key, value, timeout=SETTINGS_SAVE_TIMEOUT):
    """Waits until the file that read() returns holds key = value; returns the seconds taken."""
    started = time.monotonic()
    wait_until(lambda: (read() or {}).get(key) == value, timeout,
               "%s = %r in the settings file (now %r)" % (key, value, read()))
    return time.monotonic() - started


def panel_shows_its_controls(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        try:
            shot = app.wait_for_screenshot(lambda s: not panel_problems(s), name="panel",
                                           description="the control panel drawn")
        except AssertionError as e:
            shot = getattr(e, "shot", None)
            if shot is None:
                raise
            raise AssertionError("%s\n  %s" % (e, "\n  ".join(panel_problems(shot)))) from None
        print("screenshot: %s; text contrast Connect %.0f, Disconnect %.0f"
              % (shot.path, contrast(shot, CONNECT_BUTTON), contrast(shot, DISCONNECT_BUTTON)))


def choosing_the_small_layout_with_the_mouse_resizes_and_is_remembered(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, LARGE_SIZE)
        choose_layout_with_mouse(app, "16x8+X")
        wait_for_client_size(app, SMALL_SIZE)
        took = wait_for_setting(app.read_machine_settings, "layout", "16x8+X")
        print("\"layout\" = \"16x8+X\" written %.2f s after the window shrank" % took)
        app.screenshot("small-layout")
        settings = app.read_machine_settings()
        assert app.close() == 0

    with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, SMALL_SIZE)


def choosing_the_small_layout_with_the_keyboard_resizes(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        wait_for_client_size(app, LARGE_SIZE)
        choose_small_layout_with_keyboard(app)


def a_choice_just_before_quitting_is_saved(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        choose_small_layout_with_keyboard(app)
        chosen = time.monotonic()
        assert app.close() == 0
        quit_after = time.monotonic() - chosen
        assert (app.read_machine_settings() or {}).get("layout") == "16x8+X", \
            "quit %.2f s after the choice: %r" % (quit_after, app.read_machine_settings())
        if quit_after >= 0.9:
            raise SkipTest("the program took %.2f s to quit, so the delayed save may have "
                           "written the choice" % quit_after)


def first_run_writes_the_layout(args):
    launched = time.monotonic()
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        shown = time.monotonic()
        assert app.read_user_settings() is None
        wait_for_setting(app.read_machine_settings, "layout", "16x16+X")
        written = time.monotonic()
        print("\"layout\" = \"16x16+X\" in the machine-wide file %.2f s after launch, %.2f s "
              "after the window showed" % (written - launched, written - shown))
        assert app.read_user_settings() is None, app.read_user_settings()


def read_only_machine_settings_send_changes_to_the_user_file(args):
    machine = {"layout": "16x8+X"}
    with KovApp(args.app, user_settings={}, machine_settings=machine,
                machine_settings_readonly=True, artifacts_dir=args.artifacts) as app:
        with open(app.machine_settings_path, "rb") as f:
            machine_bytes = f.read()
        wait_for_client_size(app, SMALL_SIZE)
        choose_layout_with_mouse(app, "16x16+X")
        wait_for_client_size(app, LARGE_SIZE)
        took = wait_for_setting(app.read_user_settings, "layout", "16x16+X")
        print("\"layout\" = \"16x16+X\" in the user's file %.2f s after the window grew" % took)
        with open(app.machine_settings_path, "rb") as f:
            assert f.read() == machine_bytes, "the read-only machine-wide file changed"
        assert app.read_machine_settings() == machine, app.read_machine_settings()


PANEL_BACKGROUND = (780, 15)  # right of "Ext. Controller"
SCREEN = (1600, 1200)
KEEP_ALIVE_TIMEOUT = 8.0  # one keep-alive every 5 s


def osc_settings(peer):
    return {"oscRemoteHost": "127.0.0.1", "oscPortWrite": str(peer.remote_port),
            "oscPortRead": str(peer.local_port)}


def keep_alives(datagrams):
    return layout_infos(datagrams) + acknowledges(datagrams)


def focused_window():
    return run_tool(["xdotool", "getwindowfocus"], check=False).decode().strip()


def menus_stay_open_across_two_keep_alives(args):
    """With OSC connected under a window manager, the panel menu and the layout list stay open
    while two keep-alives go out (each blinks the OSC lamp), and the focus stays where it was.
    Each menu opens right after a keep-alive, so that the next comes after more than 3 s without
    a paint: then the paint of the lamp's blink used to close the menu."""
    with Peer() as peer, x_server(SCREEN, window_manager=True), \
            KovApp(args.app, machine_settings=osc_settings(peer),
                   artifacts_dir=args.artifacts) as app:
        app.click(*centre(CONNECT_BUTTON))
        wait_for_link_socket(app, peer.local_port)
        for name, opening in (("panel-menu", lambda: app.click(*PANEL_BACKGROUND, button=3)),
                              ("layout-list", lambda: app.click(*centre(LAYOUT_BOX)))):
            since = peer.mark()
            peer.wait_for(lambda got: keep_alives(got), since, KEEP_ALIVE_TIMEOUT,
                          "a keep-alive before the %s opens" % name)
            opening()
            menu = app.find_window(5.0, title="menu")
            focus = focused_window()
            since = peer.mark()
            peer.wait_for(lambda got: len(keep_alives(got)) >= 2, since, 2 * KEEP_ALIVE_TIMEOUT,
                          "two keep-alives while the %s is open" % name)
            assert app._map_state(menu) == "IsViewable", \
                "the %s closed while the keep-alives went out" % name
            assert focused_window() == focus, \
                "the focus moved from %s to %s" % (focus, focused_window())
            print("%s open across two keep-alives: screenshot %s"
                  % (name, app.screenshot(name, window=menu).path))
            app.key("Escape")
            wait_until(lambda: app._map_state(menu) != "IsViewable", 5.0, "the %s closed" % name)


def hint_ink(shot, y):
    """How many bright pixels the menu row around y holds in its right fifth, where the key
    hints are drawn."""
    return shot.count((shot.width * 4 // 5, y - 5, shot.width // 5 - 3, 10),
                      lambda rgb: min(rgb) > 150)


def quit_items(app):
    """Opens the panel menu; returns its window, screenshot and text rows."""
    app.click(*PANEL_BACKGROUND, button=3)
    menu = app.find_window(5.0, title="menu")
    time.sleep(MENU_CLICK_GUARD)
    shot = app.screenshot("panel-menu", window=menu)
    return menu, shot, menu_rows(shot)


def quit_from_the_menu_and_with_ctrl_q_as_closing_does(args):
    """"Quit", the last item of the panel menu, and Ctrl + Q in the main window and in the
    Monitor each end the program as closing the window does: the held button released to the
    peer, a choice made just before saved, exit status 0."""
    for how in ("menu", "ctrl+q", "ctrl+q in the Monitor"):
        with Peer() as peer, KovApp(args.app, machine_settings=osc_settings(peer),
                                    artifacts_dir=args.artifacts) as app:
            app.click(*centre(CONNECT_BUTTON))
            wait_for_link_socket(app, peer.local_port)
            choose_small_layout_with_keyboard(app)
            # A button latched (Ctrl + click) while the program quits.
            since = peer.mark()
            app.key_down("ctrl")
            try:
                app.click(*grid_point(2, 3))
            finally:
                app.key_up("ctrl")
            peer.wait_for(lambda got: button_event(1, 3, 2, 127) in got, since,
                          description="the press of (2, 3)")
            if how == "menu":
                menu, shot, rows = quit_items(app)
                print("panel menu: screenshot %s" % shot.path)
                # The key hints at the right: beside "Monitor…" and "Quit", none beside "About
                # KOV" or "Rescan MIDI devices".
                hinted = [hint_ink(shot, y) > 0 for y, _ in rows[-4:]]
                assert hinted == [False, True, False, True], \
                    "hints beside About, Monitor, Rescan, Quit: %s (screenshot %s)" \
                    % (hinted, shot.path)
                app.click(shot.width // 3, rows[-1][0], window=menu)
            elif how == "ctrl+q":
                app.key("ctrl+q")
            else:
                app.key("ctrl+m")
                app.key("ctrl+q", window=app.find_window(5.0, title="Monitor"))
            code = app.wait_exit(5.0)
            assert code == 0, "%s: exit status %d" % (how, code)
            sent = [d for d in peer.wait_for(lambda got: button_event(1, 3, 2, 0) in got, since,
                                             description="the release of (2, 3)")
                    if is_button_event(d)]
            assert sent == [button_event(1, 3, 2, 127), button_event(1, 3, 2, 0)], sent
            assert (app.read_machine_settings() or {}).get("layout") == "16x8+X", \
                "%s: %r" % (how, app.read_machine_settings())


if __name__ == "__main__":
    run_tests([panel_shows_its_controls,
               choosing_the_small_layout_with_the_mouse_resizes_and_is_remembered,
               choosing_the_small_layout_with_the_keyboard_resizes,
               a_choice_just_before_quitting_is_saved,
               first_run_writes_the_layout,
               read_only_machine_settings_send_changes_to_the_user_file,
               menus_stay_open_across_two_keep_alives,
               quit_from_the_menu_and_with_ctrl_q_as_closing_does])
