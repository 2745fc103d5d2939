#include "support/ApplicationLoop.h"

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
    // Checked after every event; the caller makes sure that events keep coming until it holds.
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::dispatchNextMessageOnSystemQueue(false);
    }
    return true;
}
