// JUCE's X11 window system and its Xlib entry points are declared only with this, before the
// first JUCE header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "matrix/ImmediatePaint.h"

ImmediatePaint::ImmediatePaint(std::function<void()> paintPending, Clock monotonicClock)
    : paint(std::move(paintPending))
    , clock(std::move(monotonicClock))
{
}

ImmediatePaint::~ImmediatePaint()
{
    stopTimer();
}

void ImmediatePaint::batchApplied()
{
    if (batchChanges == 0)
        return;

    const auto now = clock();
    if (now - windowStartMs >= floodWindowMs)
    {
        // The window that just ended decides; one that ended longer ago says nothing.
        flooded = now - windowStartMs < 2 * floodWindowMs && windowChanges > floodChanges;
        windowStartMs = now;
        windowChanges = 0;
    }
    windowChanges += std::exchange(batchChanges, 0);
    changesPending = true;

    if (flooded)
        stopTimer();
    else
        paintWhenDue(now);
}

void ImmediatePaint::timerCallback()
{
    // One-shot; it comes a fraction of a millisecond early at times and is then armed again.
    stopTimer();
    if (changesPending && !flooded)
        paintWhenDue(clock());
}

void ImmediatePaint::paintWhenDue(double now)
{
    const auto sinceLastPaint = now - lastPaintMs;
    if (sinceLastPaint >= minimumIntervalMs)
    {
        stopTimer();
        lastPaintMs = now;
        changesPending = false;
        paint();
    }
    else if (!isTimerRunning())
    {
        startTimer(juce::jmax(1, (int) std::ceil(minimumIntervalMs - sinceLastPaint)));
    }
}

void ImmediatePaint::paintWindowNow(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return;

#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr)
        return;

    // As JUCE's tick does first: a paint whose completion the X server has reported no longer
    // holds back the next one.
    windowSystem->processPendingPaintsForWindow((::Window) peer->getNativeHandle());
    peer->performAnyPendingRepaintsNow();

    // The image is queued in Xlib's output buffer, which JUCE flushes only when it next reads
    // from the X server.
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    juce::X11Symbols::getInstance()->xFlush(windowSystem->getDisplay());
#else
    peer->performAnyPendingRepaintsNow();
#endif
}
