/*
 * Applies incoming MIDI messages to a grid of LED colours, and sends button events, answers and a
 * periodic message through the output. Input threads only append to a queue; the async update
 * takes the whole queue, decodes it on the message thread, and sets LEDs or answers. Button
 * presses from held and pad events from controllers share one send path, the latter directly on
 * the calling thread. The timer picks its message by whether an LED message was processed since
 * the last tick.
 */
#include "engine/MatrixEngine.h"

#include "midi/MidiWire.h"

// Empty defaults let a listener override only what it needs.
void MatrixEngine::Listener::ledSet(int, int, LedColour, bool) {}
void MatrixEngine::Listener::layoutChanged(MatrixLayout) {}
void MatrixEngine::Listener::heldChanged() {}
void MatrixEngine::Listener::batchApplied() {}

MatrixEngine::MatrixEngine(Output& engineOutput)
    : output(engineOutput)
    , held(
          [this](HeldButtons::Cell cell, int velocity)
          {
              const auto button = MatrixProtocol::buttonKey(cell);
              sendButtonEvent(button.channel, button.key, velocity);
          },
          [this] { listeners.call([](Listener& l) { l.heldChanged(); }); })
    , padPresses([this] { listeners.call([](Listener& l) { l.heldChanged(); }); })
{
    startTimer(keepAlivePeriodMs);
}

MatrixEngine::~MatrixEngine()
{
    // Both stop here, before the members go, so that neither callback can reach a partly destroyed
    // engine.
    stopTimer();
    cancelPendingUpdate();
}

// Runs on a MIDI input thread.
void MatrixEngine::queueMessage(const juce::MidiMessage& message)
{
    if (!MidiWire::isComplete(message))
        return;

    // Read under the lock but acted on after it, so that nothing else is locked while queueLock is
    // held.
    bool wasEmpty;
    {
        const juce::ScopedLock sl(queueLock);
        wasEmpty = incomingQueue.empty();
        incomingQueue.push_back(message);
    }
    // Repeated triggers coalesce; a message that arrives while the drain runs finds the queue
    // empty again and wakes it once more.
    if (wasEmpty)
        triggerAsyncUpdate();
}

void MatrixEngine::handleAsyncUpdate()
{
    {
        // Swapping keeps the lock short, so input threads do not wait while messages are
        // processed. The previous run left draining empty, so incomingQueue starts empty again.
        const juce::ScopedLock sl(queueLock);
        std::swap(draining, incomingQueue);
    }

    for (const auto& message : draining)
        processMessage(message);
    draining.clear();

    // Once per drain, however many messages it held, so listeners can put off work until the whole
    // batch is in.
    endOfBatch();
}

void MatrixEngine::processMessage(const juce::MidiMessage& message)
{
    const auto action =
        MatrixProtocol::decode(message.getRawData(), (std::size_t) message.getRawDataSize());
    apply(action);
    // One LED message is enough to set the flag; later messages of other kinds leave it set until
    // the next tick.
    messageSeen = messageSeen || action.isLedMessage;
}

void MatrixEngine::apply(const MatrixProtocol::Action& action)
{
    using Kind = MatrixProtocol::Action::Kind;
    switch (action.kind)
    {
        case Kind::none:
            break;

        case Kind::setLed:
            setLed(action.cell.x, action.cell.y, action.colour);
            break;

        case Kind::setPattern:
        {
            const auto& row = *action.pattern;
            // Bit i of the pattern belongs to cell i of the row and touches only the row's colour
            // bit. With colourBit 1, a yellow LED (3) whose bit is 0 becomes 3 & ~1 = 2, red; a
            // red one whose bit is 1 becomes 2 | 1 = 3, yellow.
            for (int i = 0; i < MatrixProtocol::patternLength(row); ++i)
            {
                const auto cell = MatrixProtocol::patternCell(row, action.channel, i);
                const auto current = getLed(cell.x, cell.y);
                const bool on = ((action.bits >> i) & 1) != 0;
                setLed(cell.x, cell.y, on ? (current | row.colourBit) : (current & ~row.colourBit));
            }
            break;
        }

        case Kind::answerLayout:
            sendLayoutInfo();
            break;

        case Kind::answerPing:
            send(MatrixProtocol::acknowledgeMessage(), true);
            break;
    }
}

void MatrixEngine::endOfBatch()
{
    listeners.call([](Listener& l) { l.batchApplied(); });
}

void MatrixEngine::setLed(int x, int y, LedColour colour)
{
    auto& led = leds[ledIndex(x, y)];
    // Compared before the write; listeners hear of a repeated colour too, with changed false.
    const bool changed = led != colour;
    led = colour;
    listeners.call([&](Listener& l) { l.ledSet(x, y, colour, changed); });
}

void MatrixEngine::setLayout(MatrixLayout newLayout)
{
    // The new layout is in place before listeners hear of it, and buttons it no longer shows are
    // released last, each sending its velocity 0. LED colours are left as they are.
    layout = newLayout;
    listeners.call([&](Listener& l) { l.layoutChanged(newLayout); });
    held.releaseWhere([newLayout](PressSource, HeldButtons::Cell cell)
                      { return !MatrixLayouts::isShown(newLayout, cell.x, cell.y); });
}

juce::MidiMessage MatrixEngine::layoutInformation() const
{
    // Only the row count depends on the layout; columns and colours are constants.
    return MatrixProtocol::layoutInformationMessage(
        MatrixProtocol::numGridColumns, MatrixLayouts::numRows(layout), MatrixProtocol::numColours);
}

void MatrixEngine::sendLayoutInfo()
{
    send(layoutInformation());
}

// Any thread: the message thread and external controllers' MIDI input threads.
void MatrixEngine::sendButtonEvent(int channel, int key, int velocity)
{
    send(MatrixProtocol::buttonEventMessage(channel, key, velocity));
}

// Any thread: external controllers' MIDI input threads.
void MatrixEngine::padEvent(int slot, int channel, int key, int velocity)
{
    // Sent before the lookup, so a key that is no matrix button still goes out but is not recorded
    // as a pad press. Velocity 0 marks the pad as up.
    sendButtonEvent(channel, key, velocity);
    if (const auto cell = MatrixProtocol::buttonCell(channel, key))
        padPresses.setDown(slot, cell->x, cell->y, velocity > 0);
}

bool MatrixEngine::isHeld(int x, int y) const
{
    // A button counts as held while either store has it, so releasing it in one does not hide a
    // hold in the other.
    return held.isHeld(x, y) || padPresses.isDown(x, y);
}

void MatrixEngine::addListener(Listener* listener)
{
    listeners.add(listener);
}

void MatrixEngine::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

void MatrixEngine::send(const juce::MidiMessage& message, bool keepAlive)
{
    output.sendMidiMessage(message, keepAlive);
}

void MatrixEngine::timerCallback()
{
    if (messageSeen)
        send(MatrixProtocol::acknowledgeMessage(), true);
    else
        send(layoutInformation(), true);
    // Cleared at every tick, so the flag covers one period: LED traffic gives an acknowledgement
    // at the next tick, and a quiet period after it gives layout information again.
    messageSeen = false;
}
