#pragma once

#include <functional>

/** Runs the JUCE message loop on the calling (message) thread until condition() holds or
    timeoutMs has passed; returns the final value of condition(). */
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 2000);

/** Runs the JUCE message loop for the given time. */
void pumpFor(int milliseconds);
