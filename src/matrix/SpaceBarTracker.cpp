/*
 * Keeps the raw key state apart from the reported one; while they differ, a release is waiting on
 * the timer.
 */
#include "matrix/SpaceBarTracker.h"

SpaceBarTracker::SpaceBarTracker(std::function<void(bool)> callback, int delayMs)
    : onChange(std::move(callback))
    , releaseDelayMs(delayMs)
{
}

SpaceBarTracker::~SpaceBarTracker()
{
    stopTimer();
}

void SpaceBarTracker::keyStateChanged(bool spaceIsDown)
{
    if (spaceIsDown && !spaceDown)
    {
        // Cancels a waiting release; held is still true then, so no second press is reported.
        stopTimer();
        if (!held)
        {
            held = true;
            onChange(true);
        }
    }
    else if (!spaceIsDown && spaceDown)
    {
        startTimer(releaseDelayMs);
    }

    // Set last, because the tests above need the previous state.
    spaceDown = spaceIsDown;
}

void SpaceBarTracker::releaseIfStillUp()
{
    // A juce::Timer repeats until stopped.
    stopTimer();
    if (held && !spaceDown)
    {
        held = false;
        onChange(false);
    }
}

void SpaceBarTracker::timerCallback()
{
    releaseIfStillUp();
}
