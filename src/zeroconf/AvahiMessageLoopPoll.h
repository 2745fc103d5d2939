#pragma once

#include <juce_events/juce_events.h>

#include <memory>

struct AvahiPoll;

/** Avahi's event loop interface (AvahiPoll) on the JUCE message loop, so that every callback of
    Avahi's client library comes on the message thread and nothing else runs it. A watched
    descriptor is registered with juce::LinuxEventLoop::registerFdCallback for exactly the
    events that Avahi's watches on it ask for (several watches may share one descriptor, as
    D-Bus's do) and unregistered while they ask for none; a timeout is a one-shot timer, armed
    only while Avahi wants it. So nothing wakes the program while Avahi waits for nothing.

    Message thread only. Destroy it after everything created on it (the AvahiClient), which
    frees its watches and timeouts itself. */
class AvahiMessageLoopPoll
{
public:
    AvahiMessageLoopPoll();
    ~AvahiMessageLoopPoll();

    /** What avahi_client_new takes; valid while this object lives. */
    const AvahiPoll* get() const noexcept;

private:
    struct Loop;
    std::shared_ptr<Loop> loop; // shared with the event loop's callbacks, which may outlive it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AvahiMessageLoopPoll)
};
