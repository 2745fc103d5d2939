#pragma once

#include "engine/MatrixProtocol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>

/** Puts the LED changes of a batch of input on the screen as soon as the batch has been
    applied, instead of at the window's next display tick.

    On Linux JUCE collects repaints and paints them at a timer running at the display's refresh
    rate, and what it paints waits in Xlib's buffer until a later tick flushes it: a change
    takes one to two frames to reach the screen, while painting and sending the few changed
    tiles takes a fraction of a millisecond.

    The paints are bounded. There is at most one every minimumIntervalMs; the changes that come
    within the interval are painted at its end. And a flood, more changes within floodWindowMs
    than the matrix has LEDs, leaves the changes of the next such window to JUCE's tick, which
    paints them at the display's pace, many in one paint.

    Message thread only. */
class ImmediatePaint : private juce::Timer
{
public:
    /** 4 ms is the frame time of the fastest common displays (240 Hz): none could show the
        matrix more often, and a change that comes within the interval waits no longer than
        one of their frames. */
    static constexpr double minimumIntervalMs = 4.0;

    /** At 300 BPM a sequencer's sixteenth steps come 50 ms apart, and a step changes at most
        every LED of the matrix (18 x 17). Beyond a change per LED in that time the same tiles
        change again and again: painting at once would paint them for every change, where
        JUCE's tick paints each once for all its changes in a frame. */
    static constexpr double floodWindowMs = 50.0;
    static constexpr int floodChanges = MatrixProtocol::numLeds;

    /** Milliseconds on a monotonic clock. */
    using Clock = std::function<double()>;

    /** paint puts what is pending on the screen; clock gives the time. */
    explicit ImmediatePaint(std::function<void()> paint,
                            Clock clock = juce::Time::getMillisecondCounterHiRes);
    ~ImmediatePaint() override;

    /** A tile of the batch being applied has asked to be repainted. */
    void tileChanged() noexcept { ++batchChanges; }

    /** A batch of input has been applied (one drain of the MIDI queue, one wake-up of the OSC
        socket). If it changed a tile, paints now or, within the interval, at its end; while
        flooded not at all. */
    void batchApplied();

    /** The window that holds the component paints its pending repaints and sends them to the
        display now; nothing when the component is not on the desktop. While the X server has
        not yet finished the window's previous paint, JUCE's tick paints instead, as JUCE
        itself waits for that. */
    static void paintWindowNow(juce::Component& component);

private:
    void timerCallback() override;
    /** Paints what is pending when the interval is over, otherwise arms the timer for its end. */
    void paintWhenDue(double now);

    std::function<void()> paint;
    Clock clock;
    int batchChanges = 0;
    bool changesPending = false; // changed since the last paint here
    static constexpr double never = -std::numeric_limits<double>::infinity();
    double lastPaintMs = never;
    double windowStartMs = never;
    int windowChanges = 0;
    bool flooded = false;

    JUCE_DECLARE_NON_COPYABLE(ImmediatePaint)
};
