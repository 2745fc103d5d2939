"""What KOV prints on standard output, against an independent OSC peer (liblo): with standard
output a pipe that nobody reads, a flood of malformed datagrams leaves the program answering
and closing in bounded time, and once the pipe is read the lines that were dropped are counted
in one line; what a peer sends as text (an OSC address) is printed and shown escaped, so that
it can neither forge a line nor reach the terminal, and neither the trace nor the Monitor
window is harmed by an address that is not UTF-8; the trace ends with the releases sent at the
quit."""

import contextlib
import os
import re
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import KovApp, grid_point, run_tests, wait_until  # noqa: E402
from oscpeer import LAYOUT_REQUEST, Peer, wait_until_read  # noqa: E402
from test_monitor import osc_blob_message  # noqa: E402
from test_osc import LAYOUT_INFO_REPLY, connect  # noqa: E402

MALFORMED = b",m\0\0\x90\x05\x7f\0"  # no address: "[OSC] received packet with unsupported format!"
MALFORMED_LINE = "[OSC] received packet with unsupported format!"
FLOOD = 5000
DROPPED = re.compile(r"^(\d+) lines dropped$", re.M)


class UnreadPipe:
    """A pipe for the program's standard output, read only once read_from_now_on() is called."""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        self.data = bytearray()
        self.lock = threading.Lock()
        self.reader = None

    def after_start(self):
        """The program holds its own copy of the write end: the pipe ends when it exits."""
        os.close(self.write_end)
        self.write_end = None

    def read_from_now_on(self):
        def read():
            while True:
                chunk = os.read(self.read_end, 65536)
                if not chunk:
                    return
                with self.lock:
                    self.data += chunk
        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()

    def text(self):
        with self.lock:
            return self.data.decode("utf-8", errors="replace")

    def close(self):
        if self.write_end is not None:
            os.close(self.write_end)
        if self.reader is None:
            os.close(self.read_end)
        else:
            self.reader.join(10.0)
            os.close(self.read_end)


def flood_then_ask_for_the_layout(app, peer, count=FLOOD):
    """Sends `count` malformed datagrams, 100 at a time, each batch taken by the program before
    the next (so the kernel drops none and every one gives its lines), then asks for the
    layout: the program is still at work and answers."""
    for _ in range(0, count, 100):
        for _ in range(100):
            peer.send_raw(MALFORMED)
        wait_until_read(app, peer.local_port, timeout=10.0)
    since = peer.mark()
    peer.send_raw(osc_blob_message("/midi1", LAYOUT_REQUEST))
    peer.wait_for(lambda got: LAYOUT_INFO_REPLY % 1 in got, since, timeout=10.0,
                  description="the layout information after %d malformed datagrams" % count)


@contextlib.contextmanager
def flooded(args, count):
    """KOV --trace with standard output an unread pipe, connected to a peer that has sent it
    `count` malformed datagrams and had its layout request answered: (app, pipe)."""
    pipe = UnreadPipe()
    try:
        with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts, arguments=["--trace"],
                                    stdout=pipe.write_end) as app:
            pipe.after_start()
            connect(app, peer, "127.0.0.1")
            flood_then_ask_for_the_layout(app, peer, count)
            yield app, pipe
    finally:
        pipe.close()


def an_unread_stdout_never_freezes_the_program(args):
    with flooded(args, FLOOD) as (app, pipe):
        # Asked to quit while the pipe is full, and read only half a second later: the exit
        # waits a bounded time for the reader, and what was buffered reaches it.
        late_reader = threading.Timer(0.5, pipe.read_from_now_on)
        late_reader.start()
        try:
            assert app.close(timeout=10.0) == 0
        finally:
            late_reader.join()
        pipe.reader.join(10.0)
        text = pipe.text()
    lines = text.split("\n")
    status = sum(1 for line in lines if line == MALFORMED_LINE)
    assert status == FLOOD and not DROPPED.search(text), \
        "%d of %d status lines, %d dropped" % (status, FLOOD, sum(map(int, DROPPED.findall(text))))
    assert any(line.endswith("SysEx layout information: 16 columns, 16 rows, 2 colours")
               for line in lines), "the answer's line in the trace"
    print("%d bytes on stdout, read only after the quit request: every line" % len(text))


def the_lines_dropped_are_counted_once_the_pipe_is_read(args):
    # More than the program's 1 MiB for standard output and the pipe's 64 KiB hold.
    with flooded(args, 3 * FLOOD) as (app, pipe):
        pipe.read_from_now_on()
        wait_until(lambda: DROPPED.search(pipe.text()), 10.0, "the line of the lines dropped")
        assert app.close(timeout=10.0) == 0
        pipe.reader.join(10.0)
        text = pipe.text()
    lines = text.split("\n")
    assert lines[-1] == "", "the last line is whole"
    dropped = sum(int(n) for n in DROPPED.findall(text))
    status = sum(1 for line in lines if line == MALFORMED_LINE)
    assert dropped > 0 and status > 0, (dropped, status)
    for line in lines[:-1]:
        assert (line == MALFORMED_LINE or DROPPED.match(line) or line.startswith(" ")
                or line.startswith("[Monitor] ")), "a torn line: %r" % line
    print("%d status lines printed, %d lines dropped, in %d reports"
          % (status, dropped, len(DROPPED.findall(text))))


def outside_text_is_printed_and_shown_escaped(args):
    def address_message(address):
        padded = address + b"\0" * (4 - len(address) % 4)
        return padded + b",m\0\0" + bytes([0x90, 0x01, 0x64, 0])

    forged = b"/x\n      1.000  OSC /midi1  in   93 05 64"
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts,
                                arguments=["--trace"]) as app:
        connect(app, peer, "127.0.0.1")
        app.key("ctrl+m")  # the Monitor paints every line it shows
        monitor = app.find_window(5.0, title="Monitor")
        peer.send_raw(address_message(b"/\x80" + b"A" * 12))
        peer.send_raw(address_message(b"/\x1b[2J\x1b]0;title\x07\xe2\x80\xae"))
        peer.send_raw(address_message(forged))
        peer.send_raw(address_message(b"/caf\xc3\xa9"))
        expected = [
            r"address /\x80AAAAAAAAAAAA matches no entry: dropped",
            r"address /\x1B[2J\x1B]0;title\x07\xE2\x80\xAE matches no entry: dropped",
            r"address /x\x0A      1.000  OSC /",
            "address /café matches no entry: dropped",
        ]
        wait_until(lambda: all(e in app.stdout() for e in expected), 5.0,
                   "the escaped addresses in the trace:\n" + "\n".join(expected))
        raw = open(app.stdout_path, "rb").read()
        assert b"\x1b" not in raw and b"\x80A" not in raw, "raw bytes reached standard output"
        assert not any(line.startswith("      1.000") for line in app.stdout().splitlines()), \
            "a line was forged"
        shot = app.screenshot("monitor-escaped", window=monitor)
        print("screenshot %s" % shot.path)
        assert app.is_running()


def the_trace_ends_with_the_releases_sent_at_the_quit(args):
    with Peer() as peer, KovApp(args.app, artifacts_dir=args.artifacts,
                                arguments=["--trace"]) as app:
        connect(app, peer, "127.0.0.1")
        app.key_down("ctrl")  # Ctrl + click latches the button until the quit releases it
        try:
            app.click(*grid_point(3, 6))
        finally:
            app.key_up("ctrl")
        pressed = "Note On ch 6 key 3 vel 127 → button (3, 6) pressed"
        wait_until(lambda: pressed in app.stdout(), 5.0, "the press in the trace")
        assert app.close() == 0
        released = "Note On ch 6 key 3 vel 0 → button (3, 6) released"
        last = app.stdout().splitlines()[-1]
        assert last.endswith(released), "the trace ends with %r" % last
        print("the trace's last line: %s" % last.strip())


if __name__ == "__main__":
    run_tests([an_unread_stdout_never_freezes_the_program,
               the_lines_dropped_are_counted_once_the_pipe_is_read,
               outside_text_is_printed_and_shown_escaped,
               the_trace_ends_with_the_releases_sent_at_the_quit])
