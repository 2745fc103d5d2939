"""The OSC link against an independent OSC peer (liblo): the fields typed and stored, Connect
OSC and Disconnect OSC, LEDs set over OSC, button events and answers that reach the peer byte
for byte on the right address, the datagrams that must change nothing, and the warning box of
a failed connection."""

import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import (KovApp, centre, contrast, grid_point, led_problems, run_tests,  # noqa: E402
                    run_tool, wait_until)
from oscpeer import (ACKNOWLEDGE, CONNECT_BUTTON, DISCONNECT_BUTTON,  # noqa: E402
                     LAYOUT_INFO_16X16, LAYOUT_REQUEST, LOOPBACK, PING, Peer, blob,
                     connect_by_typing, free_udp_port, link_socket, liblo_bytes, midi_word,
                     udp_sockets, wait_for_link_socket, wait_until_read)

import liblo  # noqa: E402

WARNING_TITLE = "No connection to remote host"
WARNING_BUTTON_FROM_BOTTOM = 38  # the box's one button is centred this far above its bottom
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


def typed_fields_connect_and_clicks_reach_the_peer_on_the_last_port(args):
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts) as app:
        wait_for_controls(app, DISCONNECTED, "before-connect")
        connect(app, peer, "localhost")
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
    cases = [("an unknown host", "no-such-host.invalid", free_udp_port(), "Return"),
             ("a busy local port", "127.0.0.1", busy.getsockname()[1], "click")]
    with busy, Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts) as app:
        for what, host, local_port, dismiss in cases:
            connect_by_typing(app, host, peer.remote_port, local_port)
            box = app.find_window(10.0, title=WARNING_TITLE)
            shot = app.screenshot("warning", window=box)
            print("%s: warning box %d, screenshot %s" % (what, box, shot.path))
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

        # Once the port is free, pressing Connect OSC again connects.
        busy.close()
        app.click(*centre(CONNECT_BUTTON))
        wait_for_controls(app, CONNECTED, "connected-after-all")
        assert link_socket(app, local_port), udp_sockets(app.process.pid)


if __name__ == "__main__":
    run_tests([typed_fields_connect_and_clicks_reach_the_peer_on_the_last_port,
               leds_answers_and_ignored_datagrams,
               failed_connections_show_the_warning_box])
