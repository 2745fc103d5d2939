"""The Monitor against an independent OSC peer (liblo): with --trace, every kind of message the
matrix takes and sends and every cause of a drop comes out on standard output as a Monitor line
with the right meaning, while the program's own "[OSC]" lines stay as they are; the Monitor
window opens with Ctrl + M and from the panel menu and lists the traffic, at 100 % and at the
smallest zoom, and on the smallest screen at the zoom that fits the windows there; it opens
where it was last, as large as it was, kept on the screen, and by default where it covers
neither the panel nor the matrix when the screen has room, else the matrix only."""

import os
import re
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import KovApp, grid_point, run_tests, run_tool, wait_until  # noqa: E402
from test_window import MATRIX_X, MATRIX_Y  # noqa: E402
from oscpeer import (LAYOUT_REQUEST, LOOPBACK, PING, Peer, liblo_bytes, midi_word,  # noqa: E402
                     wait_for_link_socket)
from test_osc import bundle_of_size, connect  # noqa: E402
from test_window import CLIENT_SIZE  # noqa: E402
from test_zoom import (CONTROLS, assert_on_screen, centre, click_logical, fit_scale,  # noqa: E402
                       open_menu, scaled, wait_for_client_size, zoomed)
from xdesktop import (client_rects, frame_extents, inside, overlap, work_area,  # noqa: E402
                      x_server)

import liblo  # noqa: E402

MONITOR_TITLE = "Monitor"
SETTLE_TIME = 0.3  # seconds in which a late move or resize would show
# A Monitor line: time in ms (14 wide), link (11), direction (3), raw bytes (31), meaning.
LINE = re.compile(r"^ {0,13}\d+\.\d{3}  (.{11}) (in |out)  (.{31}) (.*)$")


def trace_lines(app):
    """(link, direction, meaning) of every Monitor line on standard output."""
    found = []
    for line in app.stdout().splitlines():
        match = LINE.match(line)
        if match:
            found.append((match.group(1).strip(), match.group(2).strip(), match.group(4)))
    return found


def osc_blob_message(address, data):
    """An OSC message with one blob argument, built by hand: the blob keeps its zero bytes."""
    def padded(raw):
        return raw + bytes(4 - len(raw) % 4 if len(raw) % 4 else 0)
    return (padded(address.encode() + b"\0") + padded(b",b\0") + struct.pack(">I", len(data))
            + padded(data))


def wait_for_lines(app, expected):
    def missing():
        got = trace_lines(app)
        return [e for e in expected if e not in got]
    try:
        wait_until(lambda: not missing(), 5.0, "the Monitor lines")
    except AssertionError:
        raise AssertionError("missing %s\nstdout:\n%s" % (missing(), app.stdout())) from None


def trace_names_every_message_and_every_drop(args):
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts,
                                arguments=["--trace"]) as app:
        connect(app, peer, "127.0.0.1")
        port = peer.socket.getsockname()[1]

        run_tool(["oscsend", LOOPBACK, str(peer.local_port), "/midi1", "m", "93056400"])
        peer.send("/midi1", midi_word(0xB2, 16, 5))
        peer.send("/midi1", midi_word(0x90, 80, 1))
        peer.send_raw(osc_blob_message("/midi2", LAYOUT_REQUEST))
        peer.send_raw(osc_blob_message("/midi1", PING))
        wait_for_lines(app, [
            ("OSC /midi1", "in", "Note On ch 3 key 5 vel 100 → LED (5, 3) yellow"),
            ("OSC /midi1", "in", "CC 16 ch 2 value 5 → row 2, columns 0–7 green 1010000·"),
            ("OSC /midi1", "in", "Note On ch 0 key 80 vel 1: lights nothing"),
            ("OSC /midi2", "in", "SysEx layout request → answered"),
            ("OSC /midi2", "out", "SysEx layout information: 16 columns, 16 rows, 2 colours"),
            ("OSC /midi1", "in", "SysEx ping → acknowledged"),
            ("OSC /midi1", "out", "SysEx acknowledge"),
        ])

        app.click(*grid_point(3, 6))
        wait_for_lines(app, [
            ("OSC /midi1", "out", "Note On ch 6 key 3 vel 127 → button (3, 6) pressed"),
            ("OSC /midi1", "out", "Note On ch 6 key 3 vel 0 → button (3, 6) released"),
        ])

        # The drops, each with its cause; the sender's port is the socket that sent it.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((LOOPBACK, 0))
            own = s.getsockname()[1]
            s.sendto(bundle_of_size(2004, (13, 12)), (LOOPBACK, peer.local_port))
            s.sendto(b",m\0\0\x90\x05\x7f\0", (LOOPBACK, peer.local_port))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.2", 0))
            other = s.getsockname()[1]
            foreign = liblo_bytes(liblo.Message("/midi1", midi_word(0x9C, 14, 127)))
            s.sendto(foreign, (LOOPBACK, peer.local_port))
        peer.send("/midi5", midi_word(0x9C, 10, 127))
        peer.send("/midi1", ("i", 1), midi_word(0x9C, 11, 127))
        wait_for_lines(app, [
            ("OSC", "in", "datagram of 2004 bytes from 127.0.0.1:%d, over 2000 bytes: dropped"
             % own),
            ("OSC", "in", "[OSC] received packet with unsupported format! 8 bytes from "
             "127.0.0.1:%d" % own),
            ("OSC", "in", "datagram of %d bytes from 127.0.0.2:%d, not the remote host: dropped"
             % (len(foreign), other)),
            ("OSC", "in", "address /midi5 matches no entry: dropped"),
            ("OSC", "in", "/midi1 first argument 'i', not MIDI: dropped"),
        ])
        # The link's own line is still printed as it always was, alone on its line.
        assert "[OSC] received packet with unsupported format!" in app.stdout().splitlines()
        assert port == peer.remote_port
        print("%d Monitor lines on stdout" % len(trace_lines(app)))


def dark_rows(shot, left, top, right, bottom):
    """How many pixel rows in the rectangle hold dark text."""
    return sum(1 for y in range(top, bottom)
               if any(max(shot.pixel(x, y)) < 90 for x in range(left, right, 2)))


def the_window_lists_the_traffic_at_every_zoom(args):
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts) as app:
        connect(app, peer, "127.0.0.1")
        send_some_traffic(peer)

        app.key("ctrl+m")
        window = app.find_window(5.0, title=MONITOR_TITLE)
        width, height = app.client_size(window)
        shot = app.wait_for_screenshot(
            lambda s: dark_rows(s, 10, height // 2, width // 2, height - 10) > 60,
            name="monitor-100", window=window, description="the Monitor's lines")
        print("screenshot %s: %d x %d" % (shot.path, width, height))

        # Closed, then opened from the panel menu: the item above "Rescan MIDI devices" (and
        # "Quit" below that).
        app.wm.send_close_request(window)
        wait_until(lambda: app._map_state(window) != "IsViewable", 5.0, "the Monitor closed")
        menu, menu_shot, rows = open_menu(app, 1.0)
        app.click(menu_shot.width // 3, rows[-3][0], window=menu)
        wait_until(lambda: app._map_state(window) == "IsViewable", 5.0, "the Monitor shown")

        # The smallest zoom: Ctrl - from the main window, five steps down to 50 %.
        for _ in range(5):
            app.key("ctrl+minus")
        wait_until(lambda: app.client_size(window)[0] <= width * 0.5 + 2, 5.0,
                   "the Monitor at 50 %")
        small_width, small_height = app.client_size(window)
        shot = app.wait_for_screenshot(
            lambda s: dark_rows(s, 5, small_height // 2, small_width // 2, small_height - 5) > 25,
            name="monitor-50", window=window, description="the Monitor's lines at 50 %")
        print("screenshot %s: %d x %d" % (shot.path, small_width, small_height))


def send_some_traffic(peer):
    for key in range(16):
        peer.send("/midi1", midi_word(0x90 | (key % 16), key, 1 + 8 * key))
    peer.send("/midi1", midi_word(0xB2, 16, 5))
    peer.send_raw(osc_blob_message("/midi1", LAYOUT_REQUEST))
    peer.send("/midi7", midi_word(0x90, 1, 1))


SMALLEST_SCREEN = (1024, 768)


def the_window_fits_the_smallest_screen_at_the_fit_zoom(args):
    scale = fit_scale(CLIENT_SIZE, SMALLEST_SCREEN)
    with Peer() as peer, x_server(SMALLEST_SCREEN), \
            KovApp(args.app, artifacts_dir=args.artifacts,
                   machine_settings={"oscRemoteHost": "127.0.0.1",
                                     "oscPortWrite": str(peer.remote_port),
                                     "oscPortRead": str(peer.local_port)}) as app:
        wait_for_client_size(app, zoomed(CLIENT_SIZE, scale))
        click_logical(app, centre(CONTROLS["connect"]), scale)
        wait_for_link_socket(app, peer.local_port)
        send_some_traffic(peer)
        app.key("ctrl+m")
        window = app.find_window(5.0, title=MONITOR_TITLE)
        width, height = app.client_size(window)
        shot = app.wait_for_screenshot(
            lambda s: dark_rows(s, 10, height // 2, width // 2, height - 10) > 40,
            name="monitor-fit", window=window, description="the Monitor's lines")
        assert_on_screen(app, window, SMALLEST_SCREEN, "the Monitor")
        print("screenshot %s: %d x %d at %.0f %%" % (shot.path, width, height, 100 * scale))


MATRIX_SIZE = (842, 694)
PLACE_KEY = "monitorWindowBounds"
SETTINGS_TIMEOUT = 5.0


def open_monitor(app):
    app.key("ctrl+m")
    window = app.find_window(5.0, title=MONITOR_TITLE)
    wait_until(lambda: client_rects(app, window), 5.0, "the Monitor mapped")
    return window


def client_rect(app, window):
    return app.position(window) + app.client_size(window)


def box_of(client, window):
    """The frame box around a client area: the frame that the window manager reports."""
    left, right, top, bottom = frame_extents(window) or (0, 0, 0, 0)
    x, y, w, h = client
    return x - left, y - top, w + left + right, h + top + bottom


def covered(app, window):
    """(panel, matrix): how much of the main window's panel (its controls and title bar) and
    of its matrix the window's frame box covers, in screen pixels."""
    main = client_rect(app, app.window)
    scale = main[2] / CLIENT_SIZE[0]
    matrix = (main[0] + scaled(MATRIX_X, scale), main[1] + scaled(MATRIX_Y, scale),
              scaled(MATRIX_SIZE[0], scale), scaled(MATRIX_SIZE[1], scale))
    main_box = box_of(main, app.window)
    panel = main_box[:3] + (matrix[1] - main_box[1],)
    box = box_of(client_rect(app, window), window)
    return overlap(box, panel), overlap(box, matrix)


def stored_place(app):
    return (app.read_machine_settings() or {}).get(PLACE_KEY)


def it_opens_where_it_was_as_large_as_it_was_and_on_the_screen(args):
    screen = (1600, 1200)
    with x_server(screen, window_manager=True):
        with KovApp(args.app, artifacts_dir=args.artifacts) as app:
            window = open_monitor(app)
            run_tool(["xdotool", "windowsize", str(window), "700", "400"])
            run_tool(["xdotool", "windowmove", str(window), "60", "90"])
            wait_until(lambda: app.client_size(window) == (700, 400), 5.0, "the Monitor resized")
            wait_until(lambda: stored_place(app) == "%d %d %d %d" % client_rect(app, window),
                       SETTINGS_TIMEOUT, "the place %s stored (now %r)"
                       % (client_rect(app, window), stored_place(app)))
            place = client_rect(app, window)
            assert app.close() == 0
            settings = app.read_machine_settings()
        print("moved and resized to %s, stored %r" % (place, settings[PLACE_KEY]))

        with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
            window = open_monitor(app)
            time.sleep(SETTLE_TIME)
            assert client_rects(app, window) == [place], \
                "it showed %s, expected only %s" % (client_rects(app, window), place)
            print("screenshot %s" % app.screenshot("monitor-remembered", window=window).path)

        # Stored on a larger screen: moved and shrunk into this one's work area, whole.
        settings[PLACE_KEY] = "1300 1000 1900 1500"
        with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
            window = open_monitor(app)
            time.sleep(SETTLE_TIME)
            area = work_area()
            boxes = [box_of(c, window) for c in client_rects(app, window)]
            assert boxes and all(inside(b, area) for b in boxes), \
                "frame boxes %s, work area %s" % (boxes, area)
            print("stored 1300 1000 1900 1500: opened at %s" % (client_rect(app, window),))


def by_default_it_covers_nothing_where_there_is_room_else_the_matrix_only(args):
    for screen, room in (((3000, 1600), True), ((1366, 768), False)):
        with x_server(screen, window_manager=True), \
                KovApp(args.app, artifacts_dir=args.artifacts) as app:
            window = open_monitor(app)
            time.sleep(SETTLE_TIME)
            panel, matrix = covered(app, window)
            box = box_of(client_rect(app, window), window)
            print("%dx%d: the Monitor's frame box %s covers %d px of the panel, %d px of the "
                  "matrix; screenshot %s" % (screen + (box, panel, matrix, app.screenshot(
                      "monitor-default-%dx%d" % screen, window="root").path)))
            assert inside(box, work_area()), "%s leaves the work area %s" % (box, work_area())
            assert panel == 0, "it covers the panel's controls"
            assert matrix == 0 or not room, "there is room, but it covers the matrix"


if __name__ == "__main__":
    run_tests([trace_names_every_message_and_every_drop,
               the_window_lists_the_traffic_at_every_zoom,
               the_window_fits_the_smallest_screen_at_the_fit_zoom,
               it_opens_where_it_was_as_large_as_it_was_and_on_the_screen,
               by_default_it_covers_nothing_where_there_is_room_else_the_matrix_only])
