#pragma once

#include <juce_core/juce_core.h>

/** A link's state as people are shown it (the lamps, the lines of kov --headless): connected,
    chosen but missing (for OSC also: being connected), or off; what it is connected to; and
    since when both hold. */
struct LinkStatus
{
    enum class State
    {
        off,
        connecting,
        missing,
        connected
    };

    State state = State::off;
    juce::String port; // e.g. the device's name; empty for none
    juce::Time since = juce::Time::getCurrentTime();

    /** The same status with a new state and port; since changes only when either does. */
    LinkStatus with(State newState, const juce::String& newPort) const
    {
        if (newState == state && newPort == port)
            return *this;
        return { newState, newPort, juce::Time::getCurrentTime() };
    }

    /** "connected", "missing", "connecting" or "off". */
    static const char* wordOf(State state)
    {
        switch (state)
        {
            case State::connected:
                return "connected";
            case State::missing:
                return "missing";
            case State::connecting:
                return "connecting";
            case State::off:
                break;
        }
        return "off";
    }
};
