#include "console/ConsoleWriter.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

struct ConsoleWriter::State
{
    State(int descriptor, std::size_t bufferCapacity)
        : fd(descriptor)
        , capacity(bufferCapacity)
    {
    }

    /** With the lock held: the line about the dropped lines, when there is room for it. */
    void reportDrops()
    {
        if (dropped == 0)
            return;
        const auto report = std::to_string(dropped) + " lines dropped\n";
        if (pending.size() + report.size() > capacity)
            return;
        pending += report;
        dropped = 0;
    }

    const int fd;
    const std::size_t capacity;

    std::mutex lock;                     // a leaf
    std::condition_variable wake;        // the thread: something to write, or stop
    std::condition_variable idle;        // flush and the destructor: a write ended, or the thread
    std::string pending;                 // guarded by lock
    std::uint64_t dropped = 0;           // guarded by lock: lines not taken since the last report
    bool busy = false;                   // guarded by lock: the thread is writing
    bool failed = false;                 // guarded by lock: the descriptor refused a write
    bool stopping = false, done = false; // guarded by lock
};

namespace
{
/** Writes all of text, waiting as long as the descriptor needs; false when it fails. */
bool writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    auto left = text.size();
    while (left > 0)
    {
        const auto n = ::write(fd, data, left);
        if (n >= 0)
        {
            data += n;
            left -= (std::size_t) n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // Someone made the descriptor non-blocking: wait for room instead.
        pollfd pfd{ fd, POLLOUT, 0 };
        if (::poll(&pfd, 1, -1) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

std::atomic<ConsoleWriter*> madeOutput{ nullptr }, madeError{ nullptr };

/** Kept until the process ends: its thread may be held in a write then. */
ConsoleWriter* makeStandard(std::FILE* stream, int fd, std::atomic<ConsoleWriter*>& made)
{
    std::fflush(stream);
    auto* writer = new ConsoleWriter(fd);
    made = writer;
    return writer;
}
} // namespace

ConsoleWriter::ConsoleWriter(int fd, std::size_t capacity)
    : state(std::make_shared<State>(fd, capacity))
    , thread(run, state)
{
}

ConsoleWriter::~ConsoleWriter()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock<std::mutex> sl(state->lock);
    state->stopping = true;
    state->wake.notify_one();
    const bool ended = state->idle.wait_until(sl, deadline, [this] { return state->done; });
    sl.unlock();
    if (ended)
        thread.join();
    else
        thread.detach();
}

void ConsoleWriter::writeLine(std::string_view line)
{
    const bool addEnd = line.empty() || line.back() != '\n';
    const std::lock_guard<std::mutex> sl(state->lock);
    if (state->failed)
        return;
    state->reportDrops();
    if (state->dropped > 0 || state->pending.size() + line.size() + addEnd > state->capacity)
    {
        ++state->dropped;
        return;
    }
    const bool wasEmpty = state->pending.empty();
    state->pending.append(line);
    if (addEnd)
        state->pending += '\n';
    // A busy thread looks at the buffer again when its write returns.
    if (wasEmpty && !state->busy)
        state->wake.notify_one();
}

bool ConsoleWriter::flush(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> sl(state->lock);
    return state->idle.wait_until(
        sl, deadline, [this] { return state->failed || (state->pending.empty() && !state->busy); });
}

// The writer's own thread.
void ConsoleWriter::run(std::shared_ptr<State> s)
{
    // A reader that went away makes write fail with EPIPE: the signal would end the program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::string chunk;
    std::unique_lock<std::mutex> sl(s->lock);
    for (;;)
    {
        s->wake.wait(sl, [&] { return !s->pending.empty() || s->stopping; });
        if (s->pending.empty())
            break;
        chunk.swap(s->pending);
        s->busy = true;
        sl.unlock();
        const bool written = writeAll(s->fd, chunk);
        chunk.clear();
        sl.lock();
        s->busy = false;
        if (written)
        {
            s->reportDrops();
        }
        else
        {
            s->failed = true;
            s->pending.clear();
        }
        s->idle.notify_all();
    }
    s->done = true;
    s->idle.notify_all();
}

ConsoleWriter& ConsoleWriter::standardOutput()
{
    static ConsoleWriter* const writer = makeStandard(stdout, STDOUT_FILENO, madeOutput);
    return *writer;
}

ConsoleWriter& ConsoleWriter::standardError()
{
    static ConsoleWriter* const writer = makeStandard(stderr, STDERR_FILENO, madeError);
    return *writer;
}

void ConsoleWriter::flushStandardStreams(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (auto* writer : { madeOutput.load(), madeError.load() })
        if (writer != nullptr)
            writer->flush(deadline);
}
