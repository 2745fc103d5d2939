#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

/** Lines for a descriptor (standard output, standard error) that are written without ever
    making the caller wait for it: writeLine copies the line into a bounded buffer, and a
    thread of its own writes the buffer out whenever the descriptor takes it, with plain
    blocking writes. So a reader that stops reading (an unread pipe, `less` paused, a terminal
    held) holds up that thread only.

    A line that does not fit into the buffer is not written but counted; once there is room,
    one line "N lines dropped" says how many went, where they would have been. After the
    descriptor failed (a reader that went away: EPIPE, which never raises SIGPIPE here), lines
    are discarded.

    A thread, not the message loop's registerFdCallback: writing only when poll reports the
    descriptor writable would still block in write on a terminal or on a pipe with less room
    than the chunk, unless the descriptor were made non-blocking, and that flag belongs to the
    file description that the shell and the other processes on the pipe share.

    writeLine and flush may be called on any thread; the lock they share is a leaf, held only
    to copy a line in or to take the buffer out, never while writing. */
class ConsoleWriter
{
public:
    static constexpr std::size_t defaultCapacity = 1 << 20;

    /** Writes to fd, which stays open and owned by the caller, from a buffer of capacity bytes. */
    explicit ConsoleWriter(int fd, std::size_t capacity = defaultCapacity);
    /** Writes what is buffered, waiting at most one second for the descriptor; what is left
        after that is lost, and the thread ends when its last write returns. */
    ~ConsoleWriter();

    /** Queues line and a line end (unless it ends in one already); never waits for the
        descriptor. */
    void writeLine(std::string_view line);

    /** Waits until everything queued so far has been written, or the deadline has passed;
        true when everything was written (or the descriptor failed and nothing is left). */
    bool flush(std::chrono::steady_clock::time_point deadline);

    /** The program's standard output and standard error, made at the first call (after what
        the C library still buffers for the stream is flushed) and kept until the process ends:
        their threads may be held in a write then. */
    static ConsoleWriter& standardOutput();
    static ConsoleWriter& standardError();

    /** At exit: flushes standard output, then standard error, both within timeoutMs in all,
        so that nothing that fits is lost when the descriptors take it. */
    static void flushStandardStreams(int timeoutMs);

private:
    struct State;
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state; // shared with the thread, which may outlive this
    std::thread thread;

    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;
};
