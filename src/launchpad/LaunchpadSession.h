#pragma once

#include "launchpad/LaunchpadDetection.h"
#include "launchpad/LaunchpadMapping.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <optional>

/** The Launchpad that one slot drives, from the moment its output opens (with the controller
    type "Novation Launchpad") until it closes: which model it is, the messages that put the
    device in the mode where its controls are numbered as LaunchpadFamily.h has them and that
    hand it back, and its LEDs and pads in its family's numbering.

    The model: the one that answers the Device Inquiry sent on the output when it opens (or
    when an input opens beside it), if the answer arrives on the input within
    LaunchpadDetection::inquiryReplyTimeoutMs; else the one the port names name; else the
    original (LaunchpadDetection::chooseModel). Where the names name a model, the slot speaks
    for it until an answer arrives, so a device that never answers is driven at once, and an
    answer naming another family starts that family's sequence over. Where they name none,
    nothing but the inquiry goes out, and no pad is read, until the answer or the end of the
    wait decides the family: the original's messages would be wrong pads and colours on any
    later model. Without an input to hear an answer, the names decide at once.

    The sequence at open: the enter messages, then, at least firstLedDelayMs later, every LED
    off and the slot's whole quadrant as the matrix shows it now. LED changes during that wait
    are not sent: the quadrant sent at its end shows them. Nothing runs at idle: the two waits
    are one-shot timers.

    Message thread, except readInquiryReply and padEvent (the slot's MIDI input thread) and
    getFamily (any thread). */
class LaunchpadSession : private juce::MultiTimer, private juce::AsyncUpdater
{
public:
    /** What the session reaches of its slot. */
    class Slot
    {
    public:
        /** Sends the message on the slot's output at once; nothing without one. Message
            thread. */
        virtual void sendToOutput(const juce::MidiMessage& message) = 0;

        /** The slot's rotation index (see LaunchpadMapping). Any thread. */
        virtual int getRotation() const noexcept = 0;

        /** The colour of matrix cell (x, y) now (see LaunchpadMapping::CellColours). Message
            thread. */
        virtual LedColour getCellColour(int x, int y) = 0;

    protected:
        ~Slot() = default;
    };

    /** slotIndex 0-3 is the quadrant shown. The slot must outlive the session, and its input
        must be closed before the session goes. */
    LaunchpadSession(int slotIndex, Slot& slot);

    /** The slot's output, named outputName, has just opened beside the input named inputName
        (empty without an open input): asks the model (only with an input), then runs the open
        sequence for the model the names give, or, where they name none and an answer can
        come, waits for it. Starts over from whatever state the session was in, without sending
        what closing() sends. */
    void outputOpened(const juce::String& outputName, const juce::String& inputName);

    /** An input named inputName has just opened beside the running output: asks the model
        again, keeping the one spoken meanwhile (or still speaking none, with the wait begun
        again); without an answer the names decide once the wait is over (a new family starts
        its open sequence). Nothing while idle. */
    void inputOpened(const juce::String& inputName);

    /** The output is about to close, or the slot stops driving it: every LED off, then the
        leave messages, of the family spoken; then stop(). Only stop() while idle or while no
        family is spoken yet. */
    void closing();

    /** Idle at once, sending nothing: for an output that closes without a goodbye (gone, or
        already given back). */
    void stop();

    /** One LED change, in the family's numbering: sent at once while the device shows the
        matrix; not during the wait of the open sequence (the quadrant at its end shows it) nor
        while idle. */
    void sendLed(const LaunchpadMapping::LaunchpadMessage& message);

    /** MIDI input thread of the slot's device: while an answer is awaited, hands a Device
        Inquiry reply of a known model to the message thread; ignores everything else. */
    void readInquiryReply(const juce::MidiMessage& message);

    /** MIDI input thread of the slot's device: the button event of one message from it, read
        in the family spoken and turned by the slot's rotation (LaunchpadMapping::padEvent);
        nothing while the family is awaited. */
    std::optional<LaunchpadMapping::ButtonEvent> padEvent(const std::uint8_t* data, int size) const;

    /** The family spoken: the original while idle and while the family is awaited. Any
        thread. */
    LaunchpadMapping::LaunchpadFamily getFamily() const noexcept;

    /** The model driven, as people know it ("Launchpad X"); empty while idle and while the
        family is awaited. */
    juce::String getModelName() const;

private:
    enum class Phase
    {
        idle,
        asking,   // the inquiry sent, nothing else: the answer alone can tell the family
        entering, // the enter messages sent, the first LED not yet
        showing
    };

    static constexpr int replyTimer = 1;
    static constexpr int firstLedTimer = 2;

    void timerCallback(int timerId) override;
    /** Takes the answer handed over, if it is still awaited. */
    void handleAsyncUpdate() override;

    void askModel();
    void stopAsking();
    /** The model by the answer and the names; a family other than the one spoken (or none
        spoken) begins its open sequence. */
    void decide();
    void enterMode();
    /** Whether deadlineMs (on juce::Time::getMillisecondCounterHiRes) has passed; if not,
        starts timerId for the rest. */
    bool hasPassedOrWaits(int timerId, double deadlineMs);
    void showMatrix();
    void sendAll(const std::vector<LaunchpadMapping::MidiBytes>& messages);

    const int slotIndex;
    Slot& slot;

    // Set on the message thread; read on the input thread too.
    std::atomic<Phase> phase{ Phase::idle };
    // Message thread only.
    LaunchpadDetection::LaunchpadModel model = LaunchpadDetection::LaunchpadModel::original;
    std::optional<LaunchpadDetection::LaunchpadModel> answered;
    juce::String outputName, inputName;
    // On juce::Time::getMillisecondCounterHiRes: the end of the wait for an answer (which the
    // inquiry sent begins), the moment the first LED may go.
    double replyDeadlineMs = 0, firstLedAllowedMs = 0;

    // The family spoken, for the input thread.
    std::atomic<LaunchpadMapping::LaunchpadFamily> family{
        LaunchpadMapping::LaunchpadFamily::original
    };
    std::atomic<bool> awaitingReply{ false };
    // The model of the latest reply, from the input thread; -1 for none.
    std::atomic<int> replyModel{ -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LaunchpadSession)
};
