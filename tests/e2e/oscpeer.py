"""The far end of the program's OSC link, for the end-to-end tests and the OSC benchmarks.

The peer sends to the program with liblo, an OSC implementation of its own, and reads what the
program sends as whole raw datagrams, so that they can be compared byte for byte (liblo's
Python binding cuts a received blob at its first zero byte). Ports come from the OS, never
fixed numbers, so that parallel runs do not collide.

Also here: typing the three OSC fields and pressing Connect OSC, and the program's UDP sockets
as the kernel lists them in /proc/net/udp (bound port, queued bytes, drop counter).
"""

import collections
import os
import re
import socket

import liblo

from kovapp import centre, wait_until

LOOPBACK = "127.0.0.1"

REMOTE_HOST_EDITOR = (89, 73, 125, 24)
REMOTE_PORT_EDITOR = (303, 73, 50, 24)
LOCAL_PORT_EDITOR = (436, 73, 50, 24)
CONNECT_BUTTON = (506, 73, 100, 24)
DISCONNECT_BUTTON = (616, 73, 100, 24)

# The matrix's System Exclusive messages (F0, manufacturer 00 00 7E, 4E 00, command).
LAYOUT_REQUEST = bytes.fromhex("F0 00 00 7E 4E 00 00 00 F7")
PING = bytes.fromhex("F0 00 00 7E 4E 00 0F F7")
ACKNOWLEDGE = bytes.fromhex("F0 00 00 7E 4E 00 0F 00 F7")
LAYOUT_INFO_16X16 = bytes.fromhex("F0 00 00 7E 4E 00 01 10 10 02 01 01 01 F7")


def free_udp_port():
    """A UDP port on the loopback address that no socket holds at the moment of the call."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def midi_word(status, data1, data2):
    """A liblo 'm' argument: status first, then the data bytes and a zero byte (the link's
    order, without a port byte)."""
    return ("m", (status, data1, data2, 0))


def blob(data):
    """A liblo 'b' argument."""
    return ("b", bytes(data))


def liblo_bytes(*messages):
    """The datagram that liblo makes of one Message, or of a Bundle of several."""
    packet = messages[0] if len(messages) == 1 else liblo.Bundle(*messages)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((LOOPBACK, 0))
        s.settimeout(5.0)
        liblo.send((LOOPBACK, s.getsockname()[1]), packet)
        return s.recv(65536)


class Peer:
    """The remote host on the loopback address: `remote_port` is where the program sends to,
    `local_port` a free port for the program to bind. Use it as a context manager."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((LOOPBACK, 0))
        self.socket.setblocking(False)
        self.remote_port = self.socket.getsockname()[1]
        self.local_port = free_udp_port()
        self.target = liblo.Address(LOOPBACK, self.local_port, liblo.UDP)
        self.received = []  # every datagram from the program, in arrival order

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.socket.close()
        return False

    def send(self, path, *args):
        """Sends one OSC message built by liblo to the program."""
        liblo.send(self.target, path, *args)

    def send_bundle(self, *messages):
        liblo.send(self.target, liblo.Bundle(*messages))

    def send_raw(self, data, source=LOOPBACK):
        """Sends bytes as one datagram from a socket bound to the `source` address."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((source, 0))
            s.sendto(data, (LOOPBACK, self.local_port))

    def collect(self):
        """Reads every datagram that has arrived; returns how many there are in all."""
        while True:
            try:
                data, source = self.socket.recvfrom(65536)
            except BlockingIOError:
                return len(self.received)
            if source[0] == LOOPBACK:
                self.received.append(data)

    def mark(self):
        """A position in `received`, for since=: everything that arrived up to now is before it."""
        return self.collect()

    def wait_for(self, condition, since, timeout=5.0, description="datagrams"):
        """Waits until condition(datagrams received after `since`) holds; returns them."""
        def check():
            self.collect()
            return condition(self.received[since:])

        try:
            wait_until(check, timeout, description)
        except AssertionError as e:
            raise AssertionError("%s; received since: %s" % (e, self.received[since:])) from None
        return self.received[since:]


def type_into(app, rect, text):
    """Clicks an editor, deletes all it holds and types `text` (which may be empty) there."""
    app.click(*centre(rect))
    app.key("ctrl+a", "BackSpace")
    app.type_text(text)


def connect_by_typing(app, host, remote_port, local_port):
    """Types the remote host and both ports into their editors and clicks Connect OSC."""
    type_into(app, REMOTE_HOST_EDITOR, host)
    type_into(app, REMOTE_PORT_EDITOR, str(remote_port))
    type_into(app, LOCAL_PORT_EDITOR, str(local_port))
    app.click(*centre(CONNECT_BUTTON))


UdpSocket = collections.namedtuple("UdpSocket", "port queued drops")


def udp_sockets(pid):
    """The UDP sockets of the process: bound port, bytes waiting in the receive queue, and the
    kernel's count of datagrams dropped because that queue was full."""
    inodes = set()
    fd_folder = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_folder):
        try:
            match = re.fullmatch(r"socket:\[(\d+)\]", os.readlink(os.path.join(fd_folder, fd)))
        except OSError:
            continue  # closed meanwhile
        if match:
            inodes.add(int(match.group(1)))
    found = []
    with open("/proc/net/udp") as f:
        next(f)
        for line in f:
            fields = line.split()
            # sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
            if int(fields[9]) in inodes:
                found.append(UdpSocket(int(fields[1].split(":")[1], 16),
                                       int(fields[4].split(":")[1], 16), int(fields[12])))
    return found


def link_socket(app, port):
    """The program's UDP socket bound to `port`, or None."""
    return next((s for s in udp_sockets(app.process.pid) if s.port == port), None)


def wait_for_link_socket(app, port, timeout=5.0):
    """Waits until the program holds a UDP socket on `port`; returns it."""
    return wait_until(lambda: link_socket(app, port), timeout,
                      "the program's UDP socket on port %d" % port)


def wait_until_read(app, port, timeout=5.0):
    """Waits until the program has taken every datagram waiting on its socket on `port`.

    The program parses and applies a datagram on its message thread right after reading it,
    so what it does next (handling a click, say) comes after that datagram's effects."""
    wait_until(lambda: (link_socket(app, port) or UdpSocket(port, 1, 0)).queued == 0, timeout,
               "the datagrams on port %d read" % port)
