#pragma once

#include <functional>

/** Turns SIGTERM, SIGHUP and SIGINT (a desktop session ending, a plain kill, a closed
    terminal, Ctrl+C) into a call of onQuitSignal on the message thread, so that the program
    ends through its normal quit path.

    The signal handler only writes one byte to a pipe (async-signal-safe); the pipe's read end
    wakes the message loop. Create it on the message thread once the message manager exists;
    at most one may exist at a time. Where the message loop cannot watch a descriptor the
    signals keep their previous handling. */
class QuitSignalHandler
{
public:
    explicit QuitSignalHandler(std::function<void()> onQuitSignal);

    /** Restores the previous handling of the three signals. */
    ~QuitSignalHandler();

private:
    void handleSignalBytes(int readFd);

    std::function<void()> onQuitSignal;
    int readFd = -1, writeFd = -1;
};
