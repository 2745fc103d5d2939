#include "ApplicationLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The step of MessageManager::runDispatchLoop, defined by juce_events for each platform: with
// false it waits for the next event and dispatches it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

bool runApplicationLoopUntil(const std::function<bool()>& condition, int timeoutMs)
{
    jassert(juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The matrix's 1 ms timer keeps events coming, so the condition is checked at least that often.
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::dispatchNextMessageOnSystemQueue(false);
    }
    return true;
}
