/*
 * Lets queued JUCE messages run on the calling thread, rechecking a condition between 1 ms slices.
 */
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition())
    {
        // One last check, as the condition may have just become true.
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return true;
}

void pumpFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
