"""The OSC link against an independent OSC peer (liblo): the fields typed and stored, Connect
OSC and Disconnect OSC, LEDs set over OSC, button events and answers that reach the peer byte
for byte on the right address, the datagrams that must change nothing, the warning box and the
"[OSC]" line of a failed connection, a link connected at the quit that connects again at the
next start (and says why it cannot, without a box, when the host is gone), and a window that
stays alive while a name server keeps the host lookup waiting."""

import os
import random
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (KovApp, SkipTest, centre, contrast, grid_point, led_problems,  # noqa: E402
                    run_tests, run_tool, wait_until)
from oscpeer import (ACKNOWLEDGE, CONNECT_BUTTON, DISCONNECT_BUTTON,  # noqa: E402
                     LAYOUT_INFO_16X16, LAYOUT_REQUEST, LOOPBACK, PING, Peer, blob,
                     connect_by_typing, free_udp_port, link_socket, liblo_bytes, midi_word,
                     udp_sockets, wait_for_link_socket, wait_until_read)

import liblo  # noqa: E402

WARNING_TITLE = "No connection to remote host"
WARNING_BUTTON_FROM_BOTTOM = 38  # the box's one button is centred this far above its bottom
LAYOUT_BOX = (85, 5, 200, 24)
MENU_CLICK_GUARD = 0.3  # a pop-up menu ignores clicks in the first 250 ms of its life
SETTINGS_SAVE_TIMEOUT = 5.0  # the store writes about a second after the last change


def wait_for_leds(app, expected, name):
    try:
        shot = app.wait_for_screenshot(lambda s: not led_problems(s, expected), name=name,
                                       description="LEDs %s" % name)
    except AssertionError as e:
        shot = getattr(e, "shot", None)
        if shot is None:
            raise
        raise AssertionError("%s\n  %s" % (e, "\n  ".join(led_problems(shot, expected)))) \
            from None
    print("screenshot %s: %d LEDs as expected" % (shot.path, len(expected)))
    return shot


def osc_controls(shot):
    """Which of Connect OSC and Disconnect OSC are enabled, judged by their text contrast: a
    clear text (above 150) is enabled, a dimmed but visible one (20-110) disabled."""
    def state(rect):
        c = contrast(shot, rect)
        return "enabled" if c > 150 else "disabled" if 20 < c < 110 else "unclear %.0f" % c
    return state(CONNECT_BUTTON), state(DISCONNECT_BUTTON)


CONNECTED = ("disabled", "enabled")
DISCONNECTED = ("enabled", "disabled")
CONNECTING = ("disabled", "disabled")


def wait_for_controls(app, expected, name):
    shot = app.wait_for_screenshot(lambda s: osc_controls(s) == expected, name=name,
                                   description="Connect OSC / Disconnect OSC %s / %s" % expected)
    print("screenshot %s: Connect OSC %s, Disconnect OSC %s" % ((shot.path,) + expected))


def wait_for_settings(app, expected):
    def stored():
        settings = app.read_machine_settings() or {}
        return all(settings.get(k) == v for k, v in expected.items())

    wait_until(stored, SETTINGS_SAVE_TIMEOUT,
               "%s in the settings file (now %r)" % (expected, app.read_machine_settings()))


def connect(app, peer, host):
    connect_by_typing(app, host, peer.remote_port, peer.local_port)
    wait_for_controls(app, CONNECTED, "connected")
    wait_for_link_socket(app, peer.local_port)
    wait_for_settings(app, {"oscRemoteHost": host, "oscPortWrite": str(peer.remote_port),
                            "oscPortRead": str(peer.local_port)})


# What the program must send, byte for byte; "%d" is the port digit of the address.
BUTTON_EVENT = (b"/midi%d\0\0"  # address, two zero bytes of padding
                b",m\0\0")      # type tags, two zero bytes; the MIDI word follows
LAYOUT_INFO_REPLY = (b"/midi%d\0\0"  # address, two zero bytes
                     b",b\0\0"       # type tags, two zero bytes
                     b"\0\0\0\x0e"   # blob size 14
                     + LAYOUT_INFO_16X16 + b"\0\0")  # 14 bytes, two zero bytes
ACKNOWLEDGE_REPLY = (b"/midi%d\0\0"
                     b",b\0\0"
                     b"\0\0\0\x09"   # blob size 9
                     + ACKNOWLEDGE + b"\0\0\0")  # 9 bytes, three zero bytes


def button_event(port, row, column, velocity):
    return BUTTON_EVENT % port + bytes([0x90 | row, column, velocity, 0])


def is_button_event(datagram):
    return datagram[8:12] == b",m\0\0"


def liblo_reading(datagram):
    """(address, type tags, arguments) of a datagram as liblo's own parser reads it."""
    got = []
    server = liblo.Server(None, liblo.UDP)
    try:
        server.add_method(None, None, lambda path, args, types: got.append((path, types, args)))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(datagram, (LOOPBACK, server.port))
        wait_until(lambda: server.recv(0) or got, 5.0, "liblo's reading of %r" % datagram)
    finally:
        server.free()
    return got[0]


# The matrix's keep-alive, every 5 s, is an acknowledge after a Note or Control Change since the
# last one, otherwise the layout information. Where no Note or Control Change has been sent, every
# acknowledge is an answer; right after one, the next keep-alive is no layout information.
def acknowledges(datagrams):
    return [d for d in datagrams if d[8:] == (ACKNOWLEDGE_REPLY % 0)[8:]]


def layout_infos(datagrams):
    return [d for d in datagrams if d[8:] == (LAYOUT_INFO_REPLY % 0)[8:]]


CLICKED = (3, 6)  # grid column 3, row 6


def click_and_expect_events(app, peer, port):
    """A click on CLICKED reaches the peer as its press and release on "/midi<port>"."""
    since = peer.mark()
    app.click(*grid_point(*CLICKED))
    expected = [button_event(port, CLICKED[1], CLICKED[0], velocity) for velocity in (127, 0)]
    events = peer.wait_for(lambda got: len([d for d in got if is_button_event(d)]) >= 2, since,
                           description="press and release of %s" % (CLICKED,))
    events = [d for d in events if is_button_event(d)]
    assert events == expected, "events %s, expected %s" % (events, expected)
    assert liblo_reading(events[0]) == ("/midi%d" % port, "m", [(0x96, 3, 127, 0)]), \
        liblo_reading(events[0])


SHIFT = (15, 0x60)  # the Shift button's channel and key


def typed_fields_connect_and_clicks_reach_the_peer_on_the_last_port(args):
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts) as app:
        wait_for_controls(app, DISCONNECTED, "before-connect")
        connect(app, peer, "localhost")
        # The click on Connect OSC focused that button, which is disabled now; the space bar
        # still reaches the matrix as the Shift button.
        since = peer.mark()
        app.key("space")
        expected = [button_event(1, SHIFT[0], SHIFT[1], velocity) for velocity in (127, 0)]
        shift = peer.wait_for(lambda got: len([d for d in got if is_button_event(d)]) >= 2,
                              since, description="Shift press and release")
        assert [d for d in shift if is_button_event(d)] == expected, \
            "after Connect OSC the space bar sent %s, expected %s" % (shift, expected)
        click_and_expect_events(app, peer, 1)

        # Each message received sets the port of everything sent afterwards; a ping is answered
        # on the new port already. '/midi*' reaches all five entries, "midi4" last.
        ignored = midi_word(0xC0, 5, 0)  # a Program Change: valid, and the matrix ignores it
        routes = [("/midi3", ignored, 3, []), ("/midi", blob(PING), 1, [1]),
                  ("/midi2", ignored, 2, []), ("/midi3", blob(PING), 3, [3]),
                  ("/midi*", blob(PING), 4, [1, 1, 2, 3, 4])]
        for address, argument, port, ack_ports in routes:
            since = peer.mark()
            peer.send(address, argument)
            wait_until_read(app, peer.local_port)
            expected = [ACKNOWLEDGE_REPLY % p for p in ack_ports]
            acks = acknowledges(peer.wait_for(lambda got: len(acknowledges(got)) >= len(expected),
                                              since, description="%d acknowledges" % len(expected)))
            assert acks == expected, "ping on %s: %s, expected %s" % (address, acks, expected)
            click_and_expect_events(app, peer, port)

        app.click(*centre(DISCONNECT_BUTTON))
        wait_for_controls(app, DISCONNECTED, "disconnected")
        wait_until(lambda: not udp_sockets(app.process.pid), 5.0, "no UDP socket after Disconnect")

        # Neither way while disconnected: the click sends nothing, the LED message is lost.
        since = peer.mark()
        app.click(*grid_point(*CLICKED))
        peer.send("/midi1", midi_word(0x90, 10, 127))
        app.click(*centre(CONNECT_BUTTON))
        wait_for_controls(app, CONNECTED, "reconnected")
        wait_for_link_socket(app, peer.local_port)
        peer.collect()
        assert not [d for d in peer.received[since:] if is_button_event(d)], \
            "sent while disconnected: %s" % peer.received[since:]
        # The new link keeps the last port received, "/midi4".
        click_and_expect_events(app, peer, 4)
        peer.send("/midi1", midi_word(0x90, 11, 127))
        wait_for_leds(app, {(10, 0): "off", (11, 0): "yellow"}, "after-reconnect")


# (what the bad datagram is, its bytes, the line printed, the LED it would light if applied)
MALFORMED = [
    ("type tags without an address", b",m\0\0\x90\x05\x7f\0",
     "[OSC] received packet with unsupported format!", (5, 0)),
    ("a 12-byte bundle", b"#bundle\0\0\0\0\0",
     "[OSC] received packet with invalid format!", None),
    ("a MIDI word cut to three bytes", b"/midi1\0\0,m\0\0\x90\x06\x7f",
     "[OSC] received packet with invalid element format!", (6, 0)),
    ("a bundle element that runs past the end",
     b"#bundle\0" + bytes(8) + b"\0\0\0\x40" + b"/midi1\0\0,m\0\0\x90\x07\x7f\0",
     "[OSC] received packet with invalid format!", (7, 0)),
]


def bundle_of_size(size, cell):
    """A liblo bundle of exactly `size` bytes: a Note On that lights `cell` yellow, then a
    message whose blob fills the rest. Cut to 2000 bytes, its first message would still pass."""
    head = liblo.Message("/midi1", midi_word(0x90 | cell[1], cell[0], 127))
    filler = size - len(liblo_bytes(head, liblo.Message("/midi1", blob(bytes(4))))) + 4
    data = liblo_bytes(head, liblo.Message("/midi1", blob(bytes(filler))))
    assert len(data) == size, len(data)
    return data


def leds_answers_and_ignored_datagrams(args):
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts) as app:
        connect(app, peer, "127.0.0.1")

        # Channel 3, key 5, velocity 100: yellow; as a user would send it from a shell.
        run_tool(["oscsend", LOOPBACK, str(peer.local_port), "/midi1", "m", "93056400"])
        peer.send("/midi1", midi_word(0xB2, 16, 5))  # row 2, columns 0-7, green pattern 00000101
        peer.send_bundle(*[liblo.Message("/midi1", midi_word(*m)) for m in (
            (0x90, 15, 64),    # (15, 0) red
            (0x9F, 0, 1),      # (0, 15) green
            (0x97, 7, 127),    # (7, 7) yellow
            (0x91, 9, 127),    # (9, 1) yellow, then off by the Note Off after it
            (0x81, 9, 64))])
        wait_for_leds(app, {(5, 3): "yellow", (0, 2): "green", (1, 2): "off", (2, 2): "green",
                            (3, 2): "off", (15, 0): "red", (0, 15): "green",
                            (7, 7): "yellow", (9, 1): "off"}, "leds")

        for address, port in (("/midi1", 1), ("/midi3", 3), ("/midi", 1)):
            peer.send(address, midi_word(0x90, 16, 1))  # Note On key 16: lights nothing
            wait_until_read(app, peer.local_port)
            since = peer.mark()
            peer.send(address, blob(LAYOUT_REQUEST))
            reply = layout_infos(peer.wait_for(lambda got: layout_infos(got), since,
                                               description="the layout information"))[0]
            assert reply == LAYOUT_INFO_REPLY % port, \
                "layout request on %s: %s, expected %s" % (address, reply, LAYOUT_INFO_REPLY % port)

        for what, data, line, _ in MALFORMED:
            peer.send_raw(data)
        lines = [line for _, _, line, _ in MALFORMED]
        wait_until(lambda: app.stdout().splitlines() == lines, 5.0,
                   "the lines %s (stdout now %r)" % (lines, app.stdout()))

        # Silently ignored: more than 2000 bytes, another source address, an address that no
        # entry matches, a first argument that is neither 'm' nor 'b'. Exactly 2000 bytes pass.
        peer.send_raw(bundle_of_size(2000, (12, 12)))
        peer.send_raw(bundle_of_size(2004, (13, 12)))
        peer.send_raw(liblo_bytes(liblo.Message("/midi1", midi_word(0x9C, 14, 127))),
                      source="127.0.0.2")
        peer.send("/midi5", midi_word(0x9C, 10, 127))
        peer.send("/midi1", ("i", 1), midi_word(0x9C, 11, 127))
        peer.send("/midi1", midi_word(0x9C, 15, 127))
        expected = {cell: "off" for _, _, _, cell in MALFORMED if cell}
        expected.update({(10, 12): "off", (11, 12): "off", (12, 12): "yellow", (13, 12): "off",
                         (14, 12): "off", (15, 12): "yellow"})
        wait_for_leds(app, expected, "ignored")
        assert app.stdout().splitlines() == lines, "stdout: %r" % app.stdout()


def failed_connections_show_the_warning_box(args):
    busy = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    busy.bind(("0.0.0.0", 0))
    busy_port = busy.getsockname()[1]
    cases = [("an unknown host", "no-such-host.invalid", free_udp_port(), "Return",
              '[OSC] host "no-such-host.invalid" could not be found'),
             ("an empty host", "", free_udp_port(), "Return",
              "[OSC] enter the sequencer's host name or address, e.g. 127.0.0.1"),
             ("a busy local port", "127.0.0.1", busy_port, "click",
              "[OSC] cannot listen on local port %d: it is in use" % busy_port)]
    # The host lookup asks a name server on a loopback address where nothing listens: it fails
    # at once, and no query leaves the machine.
    resolv_conf = "nameserver 127.%d.%d.53\noptions timeout:1 attempts:1\n" % (
        random.randint(1, 254), random.randint(1, 254))
    with busy, Peer() as peer, \
            KovApp(args.app, artifacts_dir=args.artifacts, resolv_conf=resolv_conf) as app:
        for what, host, local_port, dismiss, line in cases:
            connect_by_typing(app, host, peer.remote_port, local_port)
            box = app.find_window(10.0, title=WARNING_TITLE)
            # The box names the cause on its third line, under the title and the message.
            shot = app.screenshot("warning", window=box)
            print("%s: warning box %d, screenshot %s" % (what, box, shot.path))
            wait_until(lambda: line in app.stdout().splitlines(), 5.0,
                       "the line %r (stdout now %r)" % (line, app.stdout()))
            wait_for_controls(app, CONNECTING, "behind-the-box")
            if dismiss == "Return":
                app.key("Return", window=box)
            else:
                width, height = app.client_size(box)
                app.click(width // 2, height - WARNING_BUTTON_FROM_BOTTOM, window=box)
            wait_until(lambda: app._map_state(box) != "IsViewable", 5.0,
                       "the warning box dismissed")
            wait_for_controls(app, DISCONNECTED, "dismissed")
            # A window manager gives the main window the focus back when the box goes; here
            # nobody would, and the first click would only bring it back.
            app.focus()
            assert not udp_sockets(app.process.pid), \
                "%s: sockets %s" % (what, udp_sockets(app.process.pid))
            wait_for_settings(app, {"oscRemoteHost": host, "oscPortRead": str(local_port)})
        assert app.stdout().splitlines() == [line for *_, line in cases], app.stdout()

        # Once the port is free, pressing Connect OSC again connects.
        busy.close()
        app.click(*centre(CONNECT_BUTTON))
        wait_for_controls(app, CONNECTED, "connected-after-all")
        assert link_socket(app, local_port), udp_sockets(app.process.pid)


def a_link_connected_at_the_quit_connects_again_at_the_next_start(args):
    with Peer() as peer:
        with KovApp(args.app, artifacts_dir=args.artifacts) as app:
            connect(app, peer, "127.0.0.1")
            wait_for_settings(app, {"oscConnected": "1"})
            assert app.close() == 0
            settings = app.read_machine_settings()

        # Nothing pressed: the link opens and the peer learns the layout at once, not at the
        # first keep-alive 5 s later.
        since = peer.mark()
        with KovApp(args.app, machine_settings=settings, artifacts_dir=args.artifacts) as app:
            started = time.monotonic()
            infos = layout_infos(peer.wait_for(lambda got: layout_infos(got), since, 3.0,
                                               "the layout information"))
            took = time.monotonic() - started
            assert infos[0] == LAYOUT_INFO_REPLY % 1, infos
            wait_for_controls(app, CONNECTED, "connected-at-start")
            print("the layout information %.2f s after the window showed" % took)

            # Disconnect OSC: not connected at the next start.
            app.click(*centre(DISCONNECT_BUTTON))
            wait_for_controls(app, DISCONNECTED, "disconnected")
            wait_for_settings(app, {"oscConnected": "0"})
            assert app.close() == 0
            disconnected = app.read_machine_settings()

    with Peer() as peer, KovApp(args.app, machine_settings=disconnected,
                                artifacts_dir=args.artifacts) as app:
        time.sleep(0.5)  # the start-up scan is long over; nothing may connect
        wait_for_controls(app, DISCONNECTED, "disconnected-at-start")
        assert not udp_sockets(app.process.pid), udp_sockets(app.process.pid)

    # The host gone: no box, the "[OSC]" line, the controls ready for another try, and the link
    # still remembered for the next start.
    gone = dict(settings, oscRemoteHost="no-such-host.invalid")
    resolv_conf = "nameserver 127.%d.%d.53\noptions timeout:1 attempts:1\n" % (
        random.randint(1, 254), random.randint(1, 254))
    with KovApp(args.app, machine_settings=gone, artifacts_dir=args.artifacts,
                resolv_conf=resolv_conf) as app:
        line = '[OSC] host "no-such-host.invalid" could not be found'
        wait_until(lambda: line in app.stdout().splitlines(), 5.0,
                   "the line %r (stdout now %r)" % (line, app.stdout()))
        wait_for_controls(app, DISCONNECTED, "host-gone-at-start")
        time.sleep(0.5)
        out = run_tool(["xdotool", "search", "--name", "^%s$" % WARNING_TITLE], check=False)
        assert not out.split(), "a warning box at start"
        assert app.close() == 0
        assert app.read_machine_settings().get("oscConnected") == "1", app.read_machine_settings()


class SilentNameServer:
    """A name server that reads every query and never answers, on port 53 of a loopback
    address of its own; `resolv_conf` names it. Binding port 53 needs root."""

    def __init__(self):
        self.address = "127.%d.%d.53" % (random.randint(1, 254), random.randint(1, 254))
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self.socket.bind((self.address, 53))
        except PermissionError:
            self.socket.close()
            raise SkipTest("a name server on port 53 needs root")
        self.socket.settimeout(0.1)
        self.resolv_conf = "nameserver %s\noptions timeout:5 attempts:2\n" % self.address
        self.first_query = None  # time.monotonic() of the first query
        self.running = True
        self.thread = threading.Thread(target=self._drop)
        self.thread.start()

    def _drop(self):
        while self.running:
            try:
                self.socket.recv(4096)
            except socket.timeout:
                continue
            if self.first_query is None:
                self.first_query = time.monotonic()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()
        self.socket.close()
        return False


SMALL_LAYOUT_SIZE = (852, 488)


def a_silent_name_server_freezes_nothing(args):
    with SilentNameServer() as server, Peer() as peer, \
            KovApp(args.app, artifacts_dir=args.artifacts, resolv_conf=server.resolv_conf) as app:
        connect_by_typing(app, "kov-test-host.example", peer.remote_port, peer.local_port)
        wait_until(lambda: server.first_query is not None, 5.0,
                   "the host lookup asking the name server")
        wait_for_controls(app, CONNECTING, "looking-up")

        # While the lookup waits (its resolver gives up after 10 s), the window takes a layout
        # change by the mouse and paints it.
        app.click(*centre(LAYOUT_BOX))
        menu = app.find_window(2.0, title="menu")
        width, height = app.client_size(menu)
        time.sleep(MENU_CLICK_GUARD)
        app.click(width // 2, height * 3 // 4, window=menu)  # the second of two items
        wait_until(lambda: app.client_size() == SMALL_LAYOUT_SIZE, 1.0,
                   "the small layout (now %s)" % (app.client_size(),))
        shot = app.wait_for_screenshot(
            lambda s: (s.width, s.height) == SMALL_LAYOUT_SIZE and osc_controls(s) == CONNECTING,
            timeout=1.0, name="small-layout-while-looking-up",
            description="the small layout painted, Connect OSC waiting")
        print("screenshot %s: repainted while the lookup waits" % shot.path)

        # A quit signal ends the program at once, the lookup abandoned unsaid.
        asked = time.monotonic()
        app.process.send_signal(signal.SIGTERM)
        code = app.wait_exit(1.0)
        took = time.monotonic() - asked
        assert code == 0, "exit status %d after SIGTERM" % code
        assert asked - server.first_query < 5.0, "the lookup had given up before the signal"
        assert "[OSC]" not in app.stdout(), app.stdout()
        print("SIGTERM %.1f s after the lookup began: exit 0 after %.3f s"
              % (asked - server.first_query, took))


if __name__ == "__main__":
    run_tests([typed_fields_connect_and_clicks_reach_the_peer_on_the_last_port,
               leds_answers_and_ignored_datagrams,
               failed_connections_show_the_warning_box,
               a_link_connected_at_the_quit_connects_again_at_the_next_start,
               a_silent_name_server_freezes_nothing])
