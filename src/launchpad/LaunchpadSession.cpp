/*
 * Drives one slot's device through a small state machine on the message thread: idle, asking,
 * entering, showing. Opening a port sends an inquiry; its reply, the end of the wait or the port
 * names lead to decide(), which picks the model and, for a new family, runs enterMode() and then
 * showMatrix(). The input thread only reads the atomics and leaves a reply in replyModel, which
 * the async update collects. LED changes pass only in the showing phase, because showMatrix()
 * sends the whole quadrant just before it.
 */
#include "launchpad/LaunchpadSession.h"

#include <cmath>
#include <iterator>

using LaunchpadDetection::LaunchpadModel;

LaunchpadSession::LaunchpadSession(int index, Slot& owner)
    : slotIndex(index)
    , slot(owner)
{
}

void LaunchpadSession::outputOpened(const juce::String& output, const juce::String& input)
{
    stop();
    outputName = output;
    inputName = input;
    askModel();
    // Only the answer can tell the family behind names of no model: until it arrives or the
    // wait is over, nothing that would be wrong for another family goes out.
    if (awaitingReply.load() && !LaunchpadDetection::modelFromPortNames(outputName, inputName))
        phase = Phase::asking;
    else
        decide();
}

void LaunchpadSession::inputOpened(const juce::String& input)
{
    if (phase == Phase::idle)
        return;
    // Drops a reply still pending from the earlier inquiry. An answer already taken stays in
    // answered, so it still outranks the names if the new inquiry goes unanswered.
    stopAsking();
    inputName = input;
    askModel();
    if (phase == Phase::asking && !awaitingReply.load())
        decide(); // an input of no name: asked nothing, the names decide now
}

void LaunchpadSession::closing()
{
    if (phase == Phase::entering || phase == Phase::showing)
    {
        const auto spoken = family.load();
        sendAll(LaunchpadMapping::clearMessages(spoken));
        sendAll(LaunchpadMapping::leaveMessages(spoken));
    }
    // Comes last because it resets family, which the two messages above are built from.
    stop();
}

void LaunchpadSession::stop()
{
    stopAsking();
    stopTimer(firstLedTimer);
    phase = Phase::idle;
    family = LaunchpadMapping::LaunchpadFamily::original;
    model = LaunchpadModel::original;
    answered.reset();
}

void LaunchpadSession::sendLed(const LaunchpadMapping::LaunchpadMessage& message)
{
    if (phase == Phase::showing)
        slot.sendToOutput(juce::MidiMessage(message.status, message.data1, message.data2, 0.0));
}

// MIDI input thread of the slot's device.
void LaunchpadSession::readInquiryReply(const juce::MidiMessage& message)
{
    if (!awaitingReply.load())
        return;
    if (const auto replied = LaunchpadDetection::modelFromInquiryReply(message.getRawData(),
                                                                       message.getRawDataSize()))
    {
        // Stored before the update is triggered, so the handler finds it. A second reply arriving
        // before the handler runs replaces the first.
        replyModel = (int) *replied;
        triggerAsyncUpdate();
    }
}

// MIDI input thread of the slot's device.
std::optional<LaunchpadMapping::ButtonEvent> LaunchpadSession::padEvent(const std::uint8_t* data,
                                                                        int size) const
{
    if (phase.load() == Phase::asking)
        return std::nullopt;
    return LaunchpadMapping::padEvent(slotIndex, slot.getRotation(), data, size, family.load());
}

LaunchpadMapping::LaunchpadFamily LaunchpadSession::getFamily() const noexcept
{
    return family.load();
}

juce::String LaunchpadSession::getModelName() const
{
    const auto now = phase.load();
    return now == Phase::idle || now == Phase::asking
               ? juce::String()
               : juce::String(LaunchpadDetection::displayName(model));
}

void LaunchpadSession::timerCallback(int timerId)
{
    // JUCE timers repeat until stopped. Stopping comes first because hasPassedOrWaits() may start
    // the same timer again for the time left.
    stopTimer(timerId);
    if (timerId == replyTimer && hasPassedOrWaits(replyTimer, replyDeadlineMs))
    {
        awaitingReply = false;
        decide(); // by the names, unless an earlier answer stands
    }
    else if (timerId == firstLedTimer && hasPassedOrWaits(firstLedTimer, firstLedAllowedMs))
        showMatrix();
}

void LaunchpadSession::handleAsyncUpdate()
{
    // The exchange empties the slot, so one reply is taken once. A reply that passed the input
    // thread's check just as the wait ended is dropped by the awaitingReply test.
    const auto replied = replyModel.exchange(-1);
    if (replied < 0 || !awaitingReply.load())
        return;
    stopAsking();
    answered = (LaunchpadModel) replied;
    decide();
}

void LaunchpadSession::askModel()
{
    // awaitingReply stays false here, which is how the callers know to decide by the names at
    // once.
    if (inputName.isEmpty())
        return;
    // Set before the inquiry goes out: the answer may come back on the input's thread at once.
    awaitingReply = true;
    slot.sendToOutput(juce::MidiMessage(LaunchpadDetection::inquiryRequest,
                                        (int) std::size(LaunchpadDetection::inquiryRequest)));
    replyDeadlineMs =
        juce::Time::getMillisecondCounterHiRes() + LaunchpadDetection::inquiryReplyTimeoutMs;
    startTimer(replyTimer, LaunchpadDetection::inquiryReplyTimeoutMs);
}

void LaunchpadSession::stopAsking()
{
    awaitingReply = false;
    stopTimer(replyTimer);
    cancelPendingUpdate();
    replyModel = -1;
}

void LaunchpadSession::decide()
{
    const auto chosen = LaunchpadDetection::chooseModel(answered, outputName, inputName);
    const auto newFamily = LaunchpadDetection::familyOf(chosen);
    const auto now = phase.load();
    const bool begun = now == Phase::entering || now == Phase::showing;
    model = chosen;
    // An answer that confirms the family already begun changes only the model: the device is not
    // cleared again, and a first-LED wait in progress runs on.
    if (!begun || newFamily != family.load())
    {
        // Stored before enterMode() moves phase on: padEvent() reads phase first, so once it sees
        // asking over, it reads the new family.
        family = newFamily;
        enterMode();
    }
}

void LaunchpadSession::enterMode()
{
    const auto spoken = family.load();
    // A wait left from the previous family must not show the matrix before this family's own delay
    // is over.
    stopTimer(firstLedTimer);
    sendAll(LaunchpadMapping::enterMessages(spoken));
    phase = Phase::entering;
    firstLedAllowedMs =
        juce::Time::getMillisecondCounterHiRes() + LaunchpadMapping::firstLedDelayMs(spoken);
    // With a delay of 0, as for the original family, the deadline has already passed and the
    // matrix is shown within this call, without a timer.
    if (hasPassedOrWaits(firstLedTimer, firstLedAllowedMs))
        showMatrix();
}

bool LaunchpadSession::hasPassedOrWaits(int timerId, double deadlineMs)
{
    // A timer may fire early: its thread counts from its own last wake-up, which may come
    // before the timer was started.
    const auto remainingMs = deadlineMs - juce::Time::getMillisecondCounterHiRes();
    if (remainingMs <= 0)
        return true;
    // Rounded up so that the wait does not fall short of the deadline: 12.3 ms left starts a 13 ms
    // timer, where a plain cast would give 12.
    startTimer(timerId, (int) std::ceil(remainingMs));
    return false;
}

void LaunchpadSession::showMatrix()
{
    const auto spoken = family.load();
    sendAll(LaunchpadMapping::clearMessages(spoken));
    sendAll(LaunchpadMapping::quadrantFrame(
        slotIndex, slot.getRotation(), [this](int x, int y) { return slot.getCellColour(x, y); },
        spoken));
    phase = Phase::showing;
}

void LaunchpadSession::sendAll(const std::vector<LaunchpadMapping::MidiBytes>& messages)
{
    for (const auto& bytes : messages)
        slot.sendToOutput(juce::MidiMessage(bytes.data(), (int) bytes.size()));
}
