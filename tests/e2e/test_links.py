"""The lamps that show each link's state beside its controls, in both windows, and the panel
menu's "Rescan MIDI devices"."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import KovApp, centre, is_colour, run_tests, wait_until  # noqa: E402
from oscpeer import LOOPBACK, Peer, connect_by_typing, wait_for_link_socket  # noqa: E402
from test_zoom import menu_rows  # noqa: E402

LAMP_COLOURS = {"off": (140, 140, 140), "missing": (255, 160, 0), "connected": (32, 176, 32)}
LAMP_PIXELS = 30  # of the about 60 inside a lamp's rim; no text or control comes close

# Where each lamp sits: the free space left of a caption or right of a control.
PANEL_LAMPS = {"MIDI IN": (0, 39, 85, 24), "MIDI OUT": (421, 39, 90, 24),
               "OSC": (716, 73, 136, 24)}
SLOT_LAMP_X, SLOT_LAMP_WIDTH = 527, 30  # between a slot's output list and "Rotation:"
EXT_CTRL_BUTTON = (305, 5, 100, 24)
EXT_CTRL_TITLE = "External Controller"
PANEL_BACKGROUND = (640, 17)  # right of "Ext. Controller", no control there
MENU_CLICK_GUARD = 0.3  # a pop-up menu ignores clicks in its first 250 ms
TOOLTIP_BACKGROUND = (24, 31, 34)


def lamp_state(shot, rect):
    """The state whose colour fills a lamp inside rect, or None."""
    for state, colour in LAMP_COLOURS.items():
        if shot.count(rect, is_colour(colour, 12)) >= LAMP_PIXELS:
            return state
    return None


def slot_rect(slot):
    return (SLOT_LAMP_X, 35 + 24 * slot, SLOT_LAMP_WIDTH, 24)


def lamps_show_each_links_state(args):
    settings = {"midiOut": "Synth", "controller": "Novation Launchpad",
                "extCtrlMidiOut2": "Launchpad"}
    with Peer() as peer, KovApp(args.app, machine_settings=settings,
                                artifacts_dir=args.artifacts) as app:
        def panel_shows(expected):
            return lambda shot: all(lamp_state(shot, PANEL_LAMPS[name]) == state
                                    for name, state in expected.items())

        app.wait_for_screenshot(panel_shows({"MIDI IN": "off", "MIDI OUT": "missing",
                                             "OSC": "off"}),
                                name="lamps-at-start",
                                description="MIDI IN off, the remembered MIDI OUT missing")
        connect_by_typing(app, LOOPBACK, peer.remote_port, peer.local_port)
        wait_for_link_socket(app, peer.local_port)
        shot = app.wait_for_screenshot(panel_shows({"OSC": "connected", "MIDI OUT": "missing"}),
                                       name="lamps", description="the OSC lamp green")
        print("screenshot: %s" % shot.path)

        # The tooltip is a window of its own, over the panel: shots of the whole screen. It
        # opens just below the pointer, left or right of it.
        x, y, w, h = PANEL_LAMPS["OSC"]
        pointer = (x + 12, y + h // 2)
        app.move_mouse(*pointer)
        left, top = app.position()
        pointer = (left + pointer[0], top + pointer[1])
        left_and_right = [(pointer[0] - 150, pointer[1] + 9, 120, 6),
                          (pointer[0] + 30, pointer[1] + 9, 120, 6)]
        shot = app.wait_for_screenshot(
            lambda s: any(s.count(r, is_colour(TOOLTIP_BACKGROUND, 6)) >= 360
                          for r in left_and_right),
            timeout=5.0, window="root", name="osc-tooltip",
            description="the OSC lamp's tooltip under the pointer")
        print("screenshot with the OSC lamp's tooltip: %s" % shot.path)

        app.click(*centre(EXT_CTRL_BUTTON))
        ext = app.find_window(5.0, title=EXT_CTRL_TITLE)
        states = ["off", "missing", "off", "off"]
        shot = app.wait_for_screenshot(
            lambda s: [lamp_state(s, slot_rect(i)) for i in range(4)] == states,
            window=ext, name="slot-lamps", description="slot 2's lamp amber, the others grey")
        print("screenshot: %s" % shot.path)


def the_panel_menu_offers_a_rescan(args):
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        app.click(*PANEL_BACKGROUND, button=3)
        menu = app.find_window(5.0, title="menu")
        time.sleep(MENU_CLICK_GUARD)
        shot = app.screenshot("panel-menu", window=menu)
        print("screenshot: %s" % shot.path)
        app.click(shot.width // 3, menu_rows(shot)[-2][0], window=menu)  # above "Quit"
        wait_until(lambda: app._map_state(menu) != "IsViewable", 5.0, "the menu closed")
        # The lists read again, the program carries on with its lamps as they were.
        shot = app.wait_for_screenshot(
            lambda s: lamp_state(s, PANEL_LAMPS["MIDI IN"]) == "off" and
            lamp_state(s, PANEL_LAMPS["MIDI OUT"]) == "off",
            name="after-rescan", description="the panel after the rescan")
        print("screenshot: %s" % shot.path)
        assert app.is_running()
        assert app.close() == 0


if __name__ == "__main__":
    run_tests([lamps_show_each_links_state, the_panel_menu_offers_a_rescan])
