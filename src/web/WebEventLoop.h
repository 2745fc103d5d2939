#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

struct uv_loop_s;

/** The libuv loop that the web server's library runs on, driven by the JUCE message loop.

    The loop keeps every socket in one epoll set, whose descriptor is registered with
    juce::LinuxEventLoop::registerFdCallback: the message thread runs the loop whenever a
    socket is ready. The loop's own timers (the library's timeouts) are served by a one-shot
    juce::Timer set only for the next of them, so with nothing to do nothing runs. A change
    made outside the loop (a socket to watch for writing) takes effect at the loop's next run,
    which serviceSoon() asks for.

    This is the library's libuv integration; the build of the library that Debian ships has no
    external poll callbacks.

    Message thread only. */
class WebEventLoop : private juce::Timer, private juce::AsyncUpdater
{
public:
    /** afterService runs after each run of the loop, when none of its callbacks is active; it
        may destroy this object. */
    explicit WebEventLoop(std::function<void()> afterService);

    /** Whatever still runs on the loop must have been closed: the loop runs until its
        handles are gone, then closes. */
    ~WebEventLoop() override;

    /** For the library's foreign_loops: the uv_loop_t. */
    uv_loop_s* get() const noexcept { return loop.get(); }

    /** Runs the loop soon, from the message loop (never from inside this call). */
    void serviceSoon();

    /** Runs the loop until nothing is left on it (a closed context's handles), for at most a
        few rounds; does not call afterService. */
    void drain();

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void service();

    std::unique_ptr<uv_loop_s> loop;
    const std::function<void()> afterService;
    int descriptor = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE(WebEventLoop)
};
