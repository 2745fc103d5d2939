"""scripts/with-display.sh without a display: the command runs on a private Xvfb with its own
standard input and exit status, and that Xvfb is gone when the script ends, whether the
command ends or fails, the script is stopped by a signal (SIGTERM to it, SIGINT to its process
group as a terminal's Ctrl + C sends it), or even killed outright."""

import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import run_tests, wait_until  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "with-display.sh")
TIMEOUT = 10.0


def process(pid):
    """(parent pid, name, start time) of a live process, or None once it is gone (a zombie
    counts as gone: it runs nothing)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return None
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat[stat.rindex(")") + 2:].split()
    return None if fields[0] == "Z" else (int(fields[1]), name, fields[19])


def children(pid, name):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            info = process(int(entry))
            if info is not None and info[0] == pid and info[1] == name:
                found.append((int(entry), info[2]))
    return found


def alive(pid, started):
    info = process(pid)
    return info is not None and info[2] == started


def the_private_server_ends_with_the_script(args):
    with tempfile.TemporaryDirectory(prefix="kov-display-") as folder:
        ready = os.path.join(folder, "ready")
        go = os.path.join(folder, "go")
        # Says it runs once it has read its input and reached the display, then waits until the
        # test has seen the server (a command that ended at once could take its server with it
        # before the test looked) and ends as asked.
        command = ("read -r line; [ \"$line\" = hello ] && xdpyinfo >/dev/null && "
                   "echo $$ >%s && while [ ! -e %s ]; do sleep 0.05; done && " % (ready, go))
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        for how, rest, stop, status in (
                ("the command ends", "exit 0", None, 0),
                ("the command fails", "exit 3", None, 3),
                ("SIGTERM to the script", "exec sleep 60", "term", 143),
                ("SIGINT to its process group", "exec sleep 60", "int", 130),
                ("SIGKILL to the script", "exec sleep 60", "kill", -signal.SIGKILL)):
            for path in (ready, go):
                if os.path.exists(path):
                    os.remove(path)
            script = subprocess.Popen(["/bin/bash", SCRIPT, "/bin/sh", "-c",
                                       command + rest],
                                      stdin=subprocess.PIPE, env=env, start_new_session=True)
            sleeper = None
            try:
                script.stdin.write(b"hello\n")
                script.stdin.close()
                servers = wait_until(lambda: children(script.pid, "Xvfb"), TIMEOUT,
                                     "%s: the script's Xvfb" % how)
                wait_until(lambda: os.path.exists(ready) and os.path.getsize(ready), TIMEOUT,
                           "%s: the command running" % how)
                with open(ready) as f:
                    sleeper = int(f.read())
                open(go, "w").close()
                if stop is not None:
                    if stop == "int":
                        os.killpg(script.pid, signal.SIGINT)
                    else:
                        script.send_signal(signal.SIGTERM if stop == "term" else signal.SIGKILL)
                code = script.wait(TIMEOUT)
                left = [pid for pid, started in servers if alive(pid, started)]
                if stop == "kill":
                    # Nothing is left to stop it but the kernel, which tells it at once.
                    wait_until(lambda: not any(alive(p, s) for p, s in servers), TIMEOUT,
                               "%s: the Xvfb gone" % how)
                    left = []
                print("%s: exit %s, Xvfb %s, left running: %s" % (how, code, servers, left))
                assert code == status, "%s: exit status %s, expected %s" % (how, code, status)
                assert not left, "%s: Xvfb %s still runs after the script's end" % (how, left)
                if sleeper is not None and stop != "kill":
                    assert process(sleeper) is None, "%s: the command still runs" % how
            finally:
                if script.poll() is None:
                    os.killpg(script.pid, signal.SIGKILL)
                    script.wait(TIMEOUT)
                if sleeper is not None and process(sleeper) is not None:
                    os.kill(sleeper, signal.SIGKILL)


if __name__ == "__main__":
    run_tests([the_private_server_ends_with_the_script])
