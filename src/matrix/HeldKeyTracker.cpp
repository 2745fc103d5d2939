/*
 * Reports a press at once, but holds a release back on a timer that a new press cancels.
 */
#include "matrix/HeldKeyTracker.h"

HeldKeyTracker::HeldKeyTracker(std::function<void(bool)> callback, int delayMs)
    : onChange(std::move(callback))
    , releaseDelayMs(delayMs)
{
}

HeldKeyTracker::~HeldKeyTracker()
{
    stopTimer();
}

void HeldKeyTracker::keyStateChanged(bool keyIsDown)
{
    if (keyIsDown && !keyDown)
    {
        // Up at 0 ms and down at 10 ms stops the 30 ms timer with held still true, so nothing is
        // reported.
        stopTimer();
        if (!held)
        {
            held = true;
            onChange(true);
        }
    }
    else if (!keyIsDown && keyDown)
    {
        startTimer(releaseDelayMs);
    }

    keyDown = keyIsDown;
}

void HeldKeyTracker::releaseIfStillUp()
{
    stopTimer();
    if (held && !keyDown)
    {
        held = false;
        onChange(false);
    }
}

void HeldKeyTracker::timerCallback()
{
    releaseIfStillUp();
}
