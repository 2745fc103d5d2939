#pragma once

#include <functional>

/** Runs the JUCE message loop the way the application runs it (MessageManager::runDispatchLoop)
    until condition() holds or timeoutMs has passed; returns the final value of condition().

    The application's loop blocks until the next event arrives. runDispatchLoopUntil, which the
    tests pump with, instead sleeps 1 ms whenever no message is pending, which would add up to
    1 ms to every delay measured through it. Message thread only. */
bool runApplicationLoopUntil(const std::function<bool()>& condition, int timeoutMs);
