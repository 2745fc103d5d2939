#include "web/WebEventLoop.h"

#include <poll.h>
#include <uv.h>

WebEventLoop::WebEventLoop(std::function<void()> afterServiceCallback)
    : loop(std::make_unique<uv_loop_t>())
    , afterService(std::move(afterServiceCallback))
{
    [[maybe_unused]] const auto initialised = uv_loop_init(loop.get());
    jassert(initialised == 0);
    descriptor = uv_backend_fd(loop.get());

    // A callback already chosen in this round of the event loop may run after the destructor
    // unregistered it; the weak reference turns it into nothing.
    juce::WeakReference<WebEventLoop> self(this);
    juce::LinuxEventLoop::registerFdCallback(
        descriptor,
        [self](int)
        {
            if (auto* alive = self.get())
                alive->service();
        },
        POLLIN);
}

WebEventLoop::~WebEventLoop()
{
    juce::LinuxEventLoop::unregisterFdCallback(descriptor);
    stopTimer();
    cancelPendingUpdate();
    drain();
    [[maybe_unused]] const auto closed = uv_loop_close(loop.get());
    jassert(closed == 0);
}

void WebEventLoop::serviceSoon()
{
    triggerAsyncUpdate();
}

void WebEventLoop::drain()
{
    for (int round = 0; round < 16 && uv_loop_alive(loop.get()); ++round)
        uv_run(loop.get(), UV_RUN_NOWAIT);
}

void WebEventLoop::timerCallback()
{
    stopTimer();
    service();
}

void WebEventLoop::handleAsyncUpdate()
{
    service();
}

void WebEventLoop::service()
{
    // Work due at once is done in a few more runs: closing handles, and the library's idle
    // handle, which it starts after serving a socket, so that what its callbacks changed (a
    // socket now to be written) reaches epoll, which libuv tells only when it next polls.
    // What is left then waits a millisecond, so that the message loop goes on meanwhile.
    constexpr int runsAtOnce = 8;
    int timeout = 0;
    for (int run = 0; run < runsAtOnce; ++run)
    {
        uv_run(loop.get(), UV_RUN_NOWAIT);
        // With nothing on the loop, uv_backend_timeout says 0 too; nothing is due then.
        timeout = uv_loop_alive(loop.get()) ? uv_backend_timeout(loop.get()) : -1;
        if (timeout != 0)
            break;
    }

    // -1: nothing is due; the sockets wake the descriptor.
    if (timeout < 0)
        stopTimer();
    else
        startTimer(juce::jmax(1, timeout));

    afterService();
}
