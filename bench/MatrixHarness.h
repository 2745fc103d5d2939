#pragma once

#include "PaintCountingHolder.h"
#include "ProbeTimer.h"
#include "matrix/KovClass.h"
#include "support/QueueingInput.h"
#include "support/VirtualMidiDevices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The engine and the screen's matrix connected to a virtual sequencer: the input port
    "Sequencer" is enabled and queues into the engine, whose messages go nowhere; the timer
    times the LEDs of the probe cell (probeX, probeY), which the layout "16x8+X" hides, so that
    setting it there repaints nothing.

    With Placement::windowIfAvailable and an X display the matrix is the content of an
    on-screen window, so that every LED repaint reaches the window's peer; otherwise it stays
    off-screen. Message thread only; JUCE must be initialised. */
class MatrixHarness
{
public:
    enum class Placement
    {
        offScreen,
        windowIfAvailable
    };

    static constexpr int probeX = 15, probeY = 15;

    explicit MatrixHarness(Placement placement, MatrixLayout layout = MatrixLayout::large);
    ~MatrixHarness();

    /** Empty when the set-up worked, else what went wrong; nothing else may be used then. */
    const juce::String& getFailure() const { return failure; }

    /** True when the process has an X display that JUCE can put windows on. */
    static bool isDisplayAvailable();

    bool isOnScreen() const;
    juce::String describePlacement() const;

    MatrixEngine& matrix() { return engine; }
    VirtualMidiInput& sequencerInput() { return *sequencerIn; }
    ProbeTimer& timing() { return timer; }

    /** Turns every LED off and paints what that changed. */
    void clearLeds();

    /** Paints now every region that LED changes asked to repaint, waiting first until the
        X server has taken the previous picture; false if no paint happens within a second,
        which is also the answer when nothing asked for one. True at once off-screen. */
    bool flushRepaints();

    /** The colours of all cells, column by column, to compare before and after a message. */
    std::vector<LedColour> snapshotLeds();

private:
    struct NoOutput : MatrixEngine::Output
    {
        void sendMidiMessage(const juce::MidiMessage&, bool) override {}
    };
    VirtualMidiDevices devices; // outlives the matrix
    VirtualMidiInput* sequencerIn = nullptr;
    NoOutput output;
    MatrixEngine engine{ output };
    QueueingInput queue{ engine };
    ProbeTimer timer;
    std::unique_ptr<KovClass> kov;
    std::unique_ptr<PaintCountingHolder> holder;  // holds the matrix inside the window
    std::unique_ptr<juce::DocumentWindow> window; // shows holder, goes first
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE(MatrixHarness)
};
