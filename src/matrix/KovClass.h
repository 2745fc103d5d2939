#pragma once

#include "engine/HeldButtons.h"
#include "matrix/ImmediatePaint.h"
#include "matrix/KovButton.h"
#include "engine/LedColour.h"
#include "matrix/MatrixHost.h"
#include "engine/PadPresses.h"
#include "matrix/SpaceBarTracker.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

/** The emulated surface: 18 x 17 LED buttons and 17 pairs of row labels in the layout
    "16x16+X" or "16x8+X", and the protocol engine that applies the sequencer's messages and
    sends the matrix's own through its host's send route.

    MIDI input arrives on a MIDI input thread and is only queued there; the first message of
    an empty queue wakes the message thread, which applies the whole queue in arrival order.
    A 5 s timer sends the keep-alive. Everything else runs on the message thread, except
    sendPadEvent and sendButtonEvent, which external controllers call from their MIDI input
    threads. */
class KovClass : public juce::Component,
                 public juce::MidiInputCallback,
                 private juce::MultiTimer,
                 private juce::AsyncUpdater,
                 public juce::KeyListener,
                 private juce::FocusChangeListener
{
public:
    /** The texts of the two layouts, as the layout list shows them. */
    static inline const juce::String largeLayout = "16x16+X";
    static inline const juce::String smallLayout = "16x8+X";

    static constexpr int numCellColumns = MatrixProtocol::numCellColumns;
    static constexpr int numCellRows = MatrixProtocol::numCellRows;

    /** Registers for MIDI input with the host and starts the keep-alive; the host must
        outlive the matrix. */
    explicit KovClass(MatrixHost& host);
    ~KovClass() override;

    /** "16x8+X" exactly gives 16 x 8, any other text 16 x 16. The final size is set on return;
        held buttons that the new layout hides are released, in the order they were pressed. */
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
    /** The layout information of the layout in force, as sendLayoutInfo sends it. */
    juce::MidiMessage layoutInformation() const;

    /** What a batch of input changed goes to the screen at once: the drain calls it, and so
        must whoever else hands this matrix a batch of messages (the OSC link). */
    ImmediatePaint& getImmediatePaint() noexcept { return immediatePaint; }

    /** Sends Note On 0x90 | channel, key, velocity through the host's send route.
        Any thread: the message thread and external controllers' MIDI input threads. */
    void sendButtonEvent(int channel, int key, int velocity);

    /** Sends an external controller's pad event like sendButtonEvent, and marks the button as
        held while its pad is down (velocity above 0). Any thread: the controllers' MIDI input
        threads; the mark is shown on the message thread. */
    void sendPadEvent(int channel, int key, int velocity);

    /** Releases every button held with the mouse, the space bar or a latch, in the order they
        were pressed: the quit, while the send route is still open. Message thread. */
    void releaseHeldButtons();

    struct Hit
    {
        bool hit = false;
        int x = -1, y = -1, channel = -1, key = -1;
    };

    /** The cell under a point of the matrix's own frame, with its channel and key. */
    Hit hitTest(juce::Point<int> position) const;
    using juce::Component::hitTest;

    // juce::Component: a click presses the button under the mouse and releases it, a drag moves
    // the press from button to button; Ctrl + click latches a button (see HeldButtons).
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void resized() override;

    /** MIDI input thread: queues a copy of the message and wakes the message thread when the
        queue was empty; nothing else. A message that is no whole MIDI message (see MidiWire)
        is dropped here. */
    void handleIncomingMidiMessage(juce::MidiInput* source,
                                   const juce::MidiMessage& message) override;

    // juce::KeyListener: the space bar is the Shift button's event, Esc releases every latch.
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

private:
    /** The keep-alive. */
    void timerCallback(int timerId) override;

    /** The drain: takes every queued message out under the lock, then applies them without it,
        in arrival order; real-time messages are dropped. */
    void handleAsyncUpdate() override;

    /** A space bar released while another window has the focus never reaches this one: losing
        the focus to another window, or to none, counts as the release. */
    void globalFocusChanged(juce::Component* focusedComponent) override;

    void applyNote(int channel, int key, int velocity);
    void applyPattern(int channel, int controller, int value);

    std::optional<HeldButtons::Button> buttonAt(juce::Point<int> position) const;
    /** Marks every button held here or on a pad, and unmarks the others. Message thread. */
    void showRings();

    MatrixHost& host;

    // A leaf lock: held only to append a message or to take the queue out, never while
    // processing or sending.
    juce::CriticalSection queueLock;
    std::vector<juce::MidiMessage> incomingQueue; // guarded by queueLock
    std::vector<juce::MidiMessage> draining;      // message thread only

    int numColumns = 16;
    int numRows = 16;
    const int numColours = 2;

    const int buttonSize = 40;

    std::array<std::array<std::unique_ptr<KovButton>, numCellRows>, numCellColumns> buttons;
    std::array<std::unique_ptr<juce::Label>, numCellRows> rowNumberLabels;
    std::array<std::unique_ptr<juce::Label>, numCellRows> rowNameLabels;

    bool messageSeen = false;
    int leftMargin = 100;

    juce::Rectangle<int> gridArea, column16Area, column17Area, extraRowArea, shiftArea;

    HeldButtons held;
    SpaceBarTracker spaceBar;
    PadPresses padPresses;

    ImmediatePaint immediatePaint{ [this] { ImmediatePaint::paintWindowNow(*this); } };

    static constexpr int keepAliveTimer = 2;
    static constexpr int keepAlivePeriodMs = 5000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KovClass)
};
