#pragma once

#include "engine/HeldButtons.h"
#include "engine/LedColour.h"
#include "engine/MatrixLayout.h"
#include "engine/MatrixProtocol.h"
#include "engine/PadPresses.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <vector>

/** The emulated surface without any window: every LED, the layout, the buttons held and the
    pads down, and the rules of the protocol with the sequencer. It applies the sequencer's
    messages (MatrixProtocol::decode), answers the layout request and the ping, sends the
    keep-alive every 5 s, and turns presses into button events, all through its output. Views
    (the screen's matrix, the Launchpads, web pages) observe it through Listener and hand it
    their presses.

    Message thread, except queueMessage (MIDI input threads), and sendButtonEvent and padEvent
    (the external controllers' MIDI input threads too). */
class MatrixEngine : private juce::AsyncUpdater, private juce::Timer
{
public:
    /** Where the engine's messages go: the send route. */
    class Output
    {
    public:
        /** Any thread: the message thread and external controllers' MIDI input threads; the
            message is used only during the call. keepAlive marks the periodic keep-alive and
            the answer to a ping. */
        virtual void sendMidiMessage(const juce::MidiMessage& message, bool keepAlive) = 0;

    protected:
        ~Output() = default;
    };

    /** What views hear, on the message thread; a listener must be removed before it goes. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** An LED was set: to another colour (changed) or to the one it had. */
        virtual void ledSet(int x, int y, LedColour colour, bool changed);
        /** The layout changed; the holds it hides are released after this. */
        virtual void layoutChanged(MatrixLayout layout);
        /** A button was pressed or let go, by a source or on a pad. */
        virtual void heldChanged();
        /** A batch of input has been applied: one drain of the queue, or what the caller of
            endOfBatch handed over (one wake-up of the OSC socket). */
        virtual void batchApplied();
    };

    /** The output must outlive the engine. Layout "16x16+X", every LED off, nothing held. */
    explicit MatrixEngine(Output& output);
    ~MatrixEngine() override;

    /** The colour of cell (x, y), 0 <= x <= 17, 0 <= y <= 16, shown or not. */
    LedColour getLed(int x, int y) const { return leds[ledIndex(x, y)]; }
    MatrixLayout getLayout() const noexcept { return layout; }

    /** MIDI input thread: queues a copy of the message and wakes the message thread when the
        queue was empty; the drain applies the queue in arrival order. A message that is no
        whole MIDI message (see MidiWire) is dropped here. */
    void queueMessage(const juce::MidiMessage& message);

    /** Applies one message of the sequencer at once. */
    void processMessage(const juce::MidiMessage& message);

    /** The messages handed to processMessage since the last batch are one batch: the listeners
        hear batchApplied. */
    void endOfBatch();

    /** Switches the layout; the buttons it hides are released, in the order they were
        pressed. The same layout again changes nothing but tells the listeners again. */
    void setLayout(MatrixLayout newLayout);

    /** The layout information of the layout in force, as sendLayoutInfo sends it. */
    juce::MidiMessage layoutInformation() const;
    void sendLayoutInfo();

    /** Sends Note On 0x90 | channel, key, velocity. Any thread. */
    void sendButtonEvent(int channel, int key, int velocity);

    /** An external controller's pad on slot: the button event at once, with the pad's own
        velocity, and the button shown as held while the pad is down (velocity above 0). Any
        thread: the slot's MIDI input thread. */
    void padEvent(int slot, int channel, int key, int velocity);

    /** The buttons held by every source (PressSource): press and release through it. */
    HeldButtons& getHeldButtons() noexcept { return held; }
    /** True while cell (x, y) is held by a source or its pad is down. */
    bool isHeld(int x, int y) const;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    static constexpr int keepAlivePeriodMs = 5000;

private:
    static size_t ledIndex(int x, int y) { return (size_t) (x * MatrixProtocol::numCellRows + y); }

    void apply(const MatrixProtocol::Action& action);
    void setLed(int x, int y, LedColour colour);
    void send(const juce::MidiMessage& message, bool keepAlive = false);

    /** The keep-alive: the acknowledge after LED messages since the last one, otherwise the
        layout information. */
    void timerCallback() override;
    /** The drain: takes every queued message out under the lock, then applies them without it,
        in arrival order. */
    void handleAsyncUpdate() override;

    Output& output;
    std::array<LedColour, MatrixProtocol::numLeds> leds{};
    MatrixLayout layout = MatrixLayout::large;
    bool messageSeen = false;

    // A leaf lock: held only to append a message or to take the queue out, never while
    // processing or sending.
    juce::CriticalSection queueLock;
    std::vector<juce::MidiMessage> incomingQueue; // guarded by queueLock
    std::vector<juce::MidiMessage> draining;      // message thread only

    juce::ListenerList<Listener> listeners;
    HeldButtons held;
    PadPresses padPresses;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MatrixEngine)
};
