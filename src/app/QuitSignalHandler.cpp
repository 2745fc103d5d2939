/*
 * Carries a quit signal out of the signal handler through a non-blocking pipe: the handler writes
 * a byte, the message loop finds the read end readable, and the bytes are drained before the
 * callback runs. The pipe's write end and the previous actions are file-wide state, so two
 * instances would overwrite each other's. On platforms other than Linux and BSD the callback is
 * stored but not called.
 */
#include "app/QuitSignalHandler.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGHUP, SIGINT };

// Read by the signal handler, which may run on any thread.
volatile std::sig_atomic_t signalPipe = -1;
struct sigaction previousActions[std::size(quitSignals)];

extern "C" void writeSignalByte(int)
{
    // write may change errno, which the interrupted code may be about to read.
    const auto savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write((int) signalPipe, &byte, 1);
    errno = savedErrno;
}
} // namespace

QuitSignalHandler::QuitSignalHandler(std::function<void()> callback)
    : onQuitSignal(std::move(callback))
{
    jassert(signalPipe == -1);
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    readFd = fds[0];
    writeFd = fds[1];
    // Set before the handlers are installed, or an early signal would be written to descriptor -1
    // and lost.
    signalPipe = writeFd;
    juce::LinuxEventLoop::registerFdCallback(readFd, [this](int fd) { handleSignalBytes(fd); });

    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(quitSignals); ++i)
        sigaction(quitSignals[i], &action, &previousActions[i]);
}

QuitSignalHandler::~QuitSignalHandler()
{
    if (readFd < 0)
        return;

    for (size_t i = 0; i < std::size(quitSignals); ++i)
        sigaction(quitSignals[i], &previousActions[i], nullptr);
    signalPipe = -1;
    // The event loop must forget a descriptor before it is closed.
    juce::LinuxEventLoop::unregisterFdCallback(readFd);
    ::close(readFd);
    ::close(writeFd);
}

void QuitSignalHandler::handleSignalBytes(int fd)
{
    char bytes[64];
    // Emptying the pipe folds signals that are already waiting into one call.
    while (::read(fd, bytes, sizeof(bytes)) > 0)
    {
    }
    onQuitSignal();
}

#else

QuitSignalHandler::QuitSignalHandler(std::function<void()> callback)
    : onQuitSignal(std::move(callback))
{
}

QuitSignalHandler::~QuitSignalHandler() = default;

void QuitSignalHandler::handleSignalBytes(int) {}

#endif
