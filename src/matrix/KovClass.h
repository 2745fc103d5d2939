#pragma once

#include "matrix/KovButton.h"
#include "matrix/LedColour.h"
#include "matrix/SpaceBarTracker.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <memory>

class MainComponent;

/** The emulated surface: 18 x 17 LED buttons and 17 pairs of row labels in the layout
    "16x16+X" or "16x8+X", and the protocol engine that applies the sequencer's messages and
    sends the matrix's own through the owner's send route.

    MIDI input arrives on a MIDI input thread and is only queued there; a 1 ms timer on the
    message thread applies the queue, a 5 s timer sends the keep-alive. Everything else runs
    on the message thread, except sendButtonEvent, which external controllers also call from
    their MIDI input threads. */
class KovClass : public juce::Component,
                 public juce::MidiInputCallback,
                 public juce::MultiTimer,
                 public juce::KeyListener,
                 public juce::FocusChangeListener
{
public:
    /** The texts of the two layouts, as the layout list shows them. */
    static inline const juce::String largeLayout = "16x16+X";
    static inline const juce::String smallLayout = "16x8+X";

    static constexpr int numCellColumns = 18;
    static constexpr int numCellRows = 17;

    explicit KovClass(MainComponent* owner);
    ~KovClass() override;

    /** "16x8+X" exactly gives 16 x 8, any other text 16 x 16. The final size is set on return. */
    void setLayout(const juce::String& layoutText);

    /** Sets one LED (0 <= x <= 17, 0 <= y <= 16); repaints only on change and mirrors it to the
        external controller either way (not the Shift button nor the hidden cell (17, 16)). */
    void setLed(int x, int y, LedColour colour);
    LedColour getLed(int x, int y) const { return buttons[(size_t) x][(size_t) y]->colour; }

    /** Applies one message of the sequencer. Message thread: from the queue and from OSC.
        Messages that match no rule, and Notes or Control Changes shorter than three bytes,
        are ignored; nothing beyond the message's bytes is read. */
    void processMessage(const juce::MidiMessage& message);

    void sendLayoutInfo();
    void sendAcknowledge();

    /** Sends Note On 0x90 | channel, key, velocity through the owner's send route.
        Any thread: the message thread and external controllers' MIDI input threads. */
    void sendButtonEvent(int channel, int key, int velocity);

    struct Hit
    {
        bool hit = false;
        int x = -1, y = -1, channel = -1, key = -1;
    };

    /** The cell under a point of the matrix's own frame, with its channel and key. */
    Hit hitTest(juce::Point<int> position) const;
    using juce::Component::hitTest;

    // juce::Component
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void resized() override;

    /** MIDI input thread: queues a copy of the message, nothing else. */
    void handleIncomingMidiMessage(juce::MidiInput* source,
                                   const juce::MidiMessage& message) override;

    /** Timer 1 (1 ms) drains the queue; timer 2 (5000 ms) sends the keep-alive. */
    void timerCallback(int timerId) override;

    // juce::KeyListener: the space bar is the Shift button's event.
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

    /** A space bar released while another window has the focus never reaches this one: losing
        the focus to another window, or to none, counts as the release. */
    void globalFocusChanged(juce::Component* focusedComponent) override;

    MainComponent* const owner;

    std::deque<juce::MidiMessage> incomingQueue; // guarded by queueLock
    juce::CriticalSection queueLock;

    int numColumns = 16;
    int numRows = 16;
    const int numColours = 2;

    int pressedColumn = -1, pressedRow = -1;
    int pressedChannel = -1, pressedKey = -1;

    const int buttonSize = 40;

    std::array<std::array<std::unique_ptr<KovButton>, numCellRows>, numCellColumns> buttons;
    std::array<std::unique_ptr<juce::Label>, numCellRows> rowNumberLabels;
    std::array<std::unique_ptr<juce::Label>, numCellRows> rowNameLabels;

    bool messageSeen = false;
    int leftMargin = 100;

    juce::Rectangle<int> gridArea, column16Area, column17Area, extraRowArea, shiftArea;

    SpaceBarTracker spaceBar;

    enum TimerIds
    {
        drainTimer = 1,
        keepAliveTimer = 2
    };

private:
    void drainQueue();
    void applyNote(int channel, int key, int velocity);
    void applyPattern(int channel, int controller, int value);
    void releasePressedButton();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KovClass)
};
