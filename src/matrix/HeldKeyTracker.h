#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns the state changes of a key (the space bar, Enter) into exactly one press and one
    release per physical press.

    On X11 a held key's auto-repeat arrives as release/press pairs that are not always
    recognised as repeats, so an apparent release is only reported once the key has stayed
    up for releaseDelayMs; a press within that time continues the held press. Message thread. */
class HeldKeyTracker : private juce::Timer
{
public:
    /** Called with true for a press and false for a release. */
    explicit HeldKeyTracker(std::function<void(bool pressed)> onChange, int releaseDelayMs = 30);
    ~HeldKeyTracker() override;

    /** The key's current state, as seen at a key-state change. */
    void keyStateChanged(bool keyIsDown);

    /** Reports a release that is waiting for its delay at once (used by tests and when the
        delay has passed). */
    void releaseIfStillUp();

private:
    void timerCallback() override;

    std::function<void(bool)> onChange;
    int releaseDelayMs;
    bool keyDown = false;
    bool held = false;
};
