#pragma once

#include "AcknowledgeTimingDevices.h"
#include "PaintCountingHolder.h"
#include "app/MainComponent.h"
#include "support/VirtualMidiDevices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** A main component whose matrix is connected to a virtual sequencer: the input port
    "Sequencer" is the enabled MIDI input and the output port "Sequencer" the default output,
    both chosen through the settings as a user would, and the start-up scan is finished.

    With Placement::windowIfAvailable and an X display the main component is the content of
    an on-screen window, so that every LED repaint reaches the window's peer; otherwise it
    stays off-screen. Message thread only; JUCE must be initialised and the settings store
    must be a private one. */
class MatrixHarness
{
public:
    enum class Placement
    {
        offScreen,
        windowIfAvailable
    };

    explicit MatrixHarness(Placement placement);
    ~MatrixHarness();

    /** Empty when the set-up worked, else what went wrong; nothing else may be used then. */
    const juce::String& getFailure() const { return failure; }

    /** True when the process has an X display that JUCE can put windows on. */
    static bool isDisplayAvailable();

    bool isOnScreen() const;
    juce::String describePlacement() const;

    KovClass& matrix() { return *main->kovClass; }
    VirtualMidiInput& sequencerInput() { return *sequencerIn; }
    AcknowledgeTimingDevices& timing() { return *timingDevices; }

    /** Turns every LED off and paints what that changed. */
    void clearLeds();

    /** Paints now every region that LED changes asked to repaint, waiting first until the
        X server has taken the previous picture; false if no paint happens within a second,
        which is also the answer when nothing asked for one. True at once off-screen. */
    bool flushRepaints();

    /** The colours of all cells, column by column, to compare before and after a message. */
    std::vector<LedColour> snapshotLeds();

private:
    VirtualMidiDevices devices; // outlives main
    VirtualMidiInput* sequencerIn = nullptr;
    VirtualMidiOutput* sequencerOut = nullptr;
    AcknowledgeTimingDevices* timingDevices = nullptr; // owned by main
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<PaintCountingHolder> holder;  // holds main inside the window
    std::unique_ptr<juce::DocumentWindow> window; // shows holder, goes first
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE(MatrixHarness)
};
