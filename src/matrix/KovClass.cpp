#include "matrix/KovClass.h"

#include "engine/MatrixProtocol.h"
#include "midi/MidiWire.h"
#include "traffic/TrafficMonitor.h"

namespace
{
// Row labels per layout; the last entry belongs to the extra row.
const char* const shortLayoutNames[] = { "Mute",   "Solo", "UpperTrk", "Keyboard", "Patterns",
                                         "Tracks", "Grid", "Alt",      "Shift" };
const char* const longLayoutNames[] = { "Start",    "Stop",   "Mute", "Solo", "",     "",
                                        "",         "",       "",     "",     "303",  "Keyboard",
                                        "Patterns", "Tracks", "Grid", "Alt",  "Shift" };
} // namespace

KovClass::KovClass(MatrixHost& matrixHost)
    : host(matrixHost)
    , held([this](int channel, int key, int velocity) { sendButtonEvent(channel, key, velocity); })
    , spaceBar(
          [this](bool pressed)
          {
              held.spaceBar(pressed);
              showRings();
          })
    , padPresses([this] { showRings(); })
{
    for (auto& column : buttons)
        for (auto& button : column)
        {
            button = std::make_unique<KovButton>();
            addAndMakeVisible(*button);
            // Mouse input over a button reaches the matrix, which decides the cell.
            button->setInterceptsMouseClicks(false, false);
        }

    for (int i = 0; i < numCellRows; ++i)
    {
        rowNumberLabels[(size_t) i] =
            std::make_unique<juce::Label>(juce::String(), juce::String(i + 1));
        rowNameLabels[(size_t) i] = std::make_unique<juce::Label>();
        for (auto* label : { rowNumberLabels[(size_t) i].get(), rowNameLabels[(size_t) i].get() })
        {
            addAndMakeVisible(*label);
            label->setJustificationType(juce::Justification::centredRight);
        }
        rowNumberLabels[(size_t) i]->setColour(juce::Label::textColourId, juce::Colours::green);
        rowNameLabels[(size_t) i]->setColour(juce::Label::textColourId, juce::Colours::red);
    }

    host.addMidiInputCallback(this);
    startTimer(keepAliveTimer, keepAlivePeriodMs);

    addKeyListener(this);
    // The space bar is read through the keyboard focus; the main component hands it here.
    setWantsKeyboardFocus(true);
    juce::Desktop::getInstance().addFocusChangeListener(this);

    setLayout(largeLayout);
}

KovClass::~KovClass()
{
    stopTimer(keepAliveTimer);
    // Waits for a delivery in progress; what is still queued is discarded unprocessed.
    host.removeMidiInputCallback(this);
    cancelPendingUpdate();
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    removeKeyListener(this);
}

void KovClass::setLayout(const juce::String& layoutText)
{
    numColumns = 16;
    numRows = layoutText == smallLayout ? 8 : 16;
    leftMargin = 100;

    const auto* names = numRows <= 8 ? shortLayoutNames : longLayoutNames;
    for (int i = 0; i <= numRows; ++i)
    {
        rowNameLabels[(size_t) i]->setText(names[i], juce::dontSendNotification);
        rowNumberLabels[(size_t) i]->setText(i < numRows ? juce::String(i + 1) : juce::String(),
                                             juce::dontSendNotification);
    }

    const auto s = buttonSize, m = leftMargin, c = numColumns, r = numRows;
    const auto at = [](double position) { return (int) position; };
    gridArea = { at(m + 2.5 * s), 0, c * s, r * s };
    column16Area = { at(m + 1.25 * s), 0, s, r * s };
    column17Area = { at(m + 0.0 * s), 0, s, r * s };
    extraRowArea = { at(m + 2.5 * s), at(r * s + 0.25 * s), c * s, s };
    shiftArea = { at(m + 1.25 * s), at(r * s + 0.25 * s), s, s };

    // Differs from the laid-out size, so resized() runs now and sets the final size.
    setSize(c * s, r * s);

    held.releaseHidden([this](int x, int y)
                       { return !buttons[(size_t) x][(size_t) y]->isVisible(); });
    showRings();
}

void KovClass::resized()
{
    const auto s = buttonSize, m = leftMargin;

    for (int i = 0; i < numCellRows; ++i)
    {
        const bool shown = i <= numRows;
        const int y = i < numRows ? column16Area.getY() + s * i : shiftArea.getY();
        rowNumberLabels[(size_t) i]->setVisible(shown);
        rowNameLabels[(size_t) i]->setVisible(shown);
        if (shown)
        {
            rowNumberLabels[(size_t) i]->setBounds(m - 25, y, 25, s);
            rowNameLabels[(size_t) i]->setBounds(0, y, m - 25, s);
        }
    }

    for (int x = 0; x < numCellColumns; ++x)
        for (int y = 0; y < numCellRows; ++y)
        {
            std::optional<juce::Point<int>> corner;
            if (x < numColumns && y < numRows)
                corner = { gridArea.getX() + 2 + s * x, gridArea.getY() + 2 + s * y };
            else if (x == 16 && y == 16)
                corner = shiftArea.getPosition();
            else if (x == 16 && y < numRows)
                corner = { column16Area.getX(), column16Area.getY() + 2 + s * y };
            else if (x == 17 && y < numRows)
                corner = { column17Area.getX(), column17Area.getY() + 2 + s * y };
            else if (x < numColumns && y == 16)
                corner = { extraRowArea.getX() + 2 + s * x, extraRowArea.getY() + 2 };

            auto& button = *buttons[(size_t) x][(size_t) y];
            button.setVisible(corner.has_value());
            if (corner)
                button.setBounds(corner->x, corner->y, s, s);
        }

    setSize(gridArea.getRight() + 2, extraRowArea.getBottom() + 2);
}

void KovClass::setLed(int x, int y, LedColour colour)
{
    auto& button = *buttons[(size_t) x][(size_t) y];
    if (button.colour != colour)
    {
        button.colour = colour;
        button.repaint();
        immediatePaint.tileChanged();
    }

    // Hidden rows are mirrored too: the external controller always shows all 16 rows.
    auto& mirror = host.getLedMirror();
    if (x < 16 && y < 16)
        mirror.sendGridLed(x, y, colour);
    else if ((x == 16 || x == 17) && y < 16)
        mirror.sendExtraColumnLed(x - 16, y, colour);
    else if (x < 16 && y == 16)
        mirror.sendExtraRowLed(x, colour);
}

void KovClass::processMessage(const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();
    if (size < 1)
        return;

    const int channel = data[0] & 0x0F;
    switch (data[0] >> 4)
    {
        case 0x8:
        case 0x9:
            if (size < 3)
                return;
            applyNote(channel, data[1], (data[0] >> 4) == 0x9 ? data[2] : 0);
            messageSeen = true;
            break;

        case 0xB:
            if (size < 3)
                return;
            applyPattern(channel, data[1], data[2]);
            messageSeen = true;
            break;

        case 0xF:
            switch (MatrixProtocol::classifySysex(data, size))
            {
                case MatrixProtocol::SysexRequest::layoutInfoRequest:
                    sendLayoutInfo();
                    break;
                case MatrixProtocol::SysexRequest::acknowledgeRequest:
                {
                    const TrafficMonitor::KeepAlive keepAlive;
                    sendAcknowledge();
                    break;
                }
                case MatrixProtocol::SysexRequest::none:
                    break;
            }
            break;

        default:
            break;
    }
}

void KovClass::applyNote(int channel, int key, int velocity)
{
    if (const auto cell = MatrixProtocol::noteCell(channel, key))
        setLed(cell->x, cell->y, MatrixProtocol::colourForVelocity(velocity));
}

void KovClass::applyPattern(int channel, int controller, int value)
{
    const auto* row = MatrixProtocol::findPatternController(controller, channel);
    if (row == nullptr)
        return;

    const auto pattern = MatrixProtocol::patternBits(controller, value);
    for (int i = 0; i < MatrixProtocol::patternLength(*row); ++i)
    {
        const auto cell = MatrixProtocol::patternCell(*row, channel, i);
        const auto current = getLed(cell.x, cell.y);
        const bool on = ((pattern >> i) & 1) != 0;
        setLed(cell.x, cell.y, on ? (current | row->colourBit) : (current & ~row->colourBit));
    }
}

void KovClass::sendLayoutInfo()
{
    host.sendMidiMessage(layoutInformation());
}

juce::MidiMessage KovClass::layoutInformation() const
{
    return MatrixProtocol::layoutInformationMessage(numColumns, numRows, numColours);
}

void KovClass::sendAcknowledge()
{
    host.sendMidiMessage(MatrixProtocol::acknowledgeMessage());
}

void KovClass::sendButtonEvent(int channel, int key, int velocity)
{
    host.sendMidiMessage(MatrixProtocol::buttonEventMessage(channel, key, velocity));
}

KovClass::Hit KovClass::hitTest(juce::Point<int> p) const
{
    const auto s = buttonSize;
    const auto hit = [](int x, int y, int channel, int key) {
        return Hit{ true, x, y, channel, key };
    };

    if (gridArea.contains(p))
    {
        const int x = (p.x - gridArea.getX()) / s, y = (p.y - gridArea.getY()) / s;
        return hit(x, y, y, x);
    }
    if (column17Area.contains(p))
    {
        const int y = (p.y - column17Area.getY()) / s;
        return hit(17, y, y, MatrixProtocol::extraColumn17Key);
    }
    if (column16Area.contains(p))
    {
        const int y = (p.y - column16Area.getY()) / s;
        return hit(16, y, y, MatrixProtocol::extraColumn16Key);
    }
    if (extraRowArea.contains(p))
    {
        const int x = (p.x - extraRowArea.getX()) / s;
        return hit(x, 16, 0, MatrixProtocol::extraRowFirstKey + x);
    }
    if (shiftArea.contains(p))
        return hit(16, 16, MatrixProtocol::shiftChannel, MatrixProtocol::shiftKey);
    return {};
}

std::optional<HeldButtons::Button> KovClass::buttonAt(juce::Point<int> position) const
{
    const auto hit = hitTest(position);
    if (!hit.hit)
        return std::nullopt;
    return HeldButtons::Button{ hit.x, hit.y, hit.channel, hit.key };
}

void KovClass::mouseDown(const juce::MouseEvent& event)
{
    if (const auto button = buttonAt(event.getPosition()))
    {
        held.mouseDown(*button, event.mods.isCtrlDown());
        showRings();
    }
}

void KovClass::mouseDrag(const juce::MouseEvent& event)
{
    held.mouseDrag(buttonAt(event.getPosition()));
    showRings();
}

void KovClass::mouseUp(const juce::MouseEvent& event)
{
    held.mouseUp(buttonAt(event.getPosition()).has_value());
    showRings();
}

void KovClass::releaseHeldButtons()
{
    held.releaseAll();
    showRings();
}

// Any thread: external controllers' MIDI input threads.
void KovClass::sendPadEvent(int channel, int key, int velocity)
{
    sendButtonEvent(channel, key, velocity);
    if (const auto cell = MatrixProtocol::buttonCell(channel, key))
        padPresses.setDown(cell->x, cell->y, velocity > 0);
}

void KovClass::showRings()
{
    for (int x = 0; x < numCellColumns; ++x)
        for (int y = 0; y < numCellRows; ++y)
            buttons[(size_t) x][(size_t) y]->setHeld(held.isHeld(x, y) || padPresses.isDown(x, y));
}

// Runs on a MIDI input thread.
void KovClass::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    TrafficMonitor::recordMidi(TrafficLink::midi, TrafficDirection::in, message);
    if (!MidiWire::isComplete(message))
        return;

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

void KovClass::handleAsyncUpdate()
{
    {
        const juce::ScopedLock sl(queueLock);
        std::swap(draining, incomingQueue);
    }

    for (const auto& message : draining)
        if (message.getRawDataSize() > 0 && message.getRawData()[0] < 0xF8)
            processMessage(message);
    draining.clear();

    immediatePaint.batchApplied();
}

void KovClass::timerCallback(int timerId)
{
    if (timerId != keepAliveTimer)
        return;

    const TrafficMonitor::KeepAlive keepAlive;
    if (messageSeen)
        sendAcknowledge();
    else
        sendLayoutInfo();
    messageSeen = false;
}

namespace
{
// A space typed into a text editor is text, not the Shift button.
bool isTypingText()
{
    return dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) !=
           nullptr;
}
} // namespace

bool KovClass::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // A text editor takes Esc itself; it never reaches here while one has the focus.
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        held.releaseLatched();
        showRings();
        return true;
    }
    return key.getKeyCode() == juce::KeyPress::spaceKey && !isTypingText();
}

bool KovClass::keyStateChanged(bool, juce::Component*)
{
    // A release always counts, so a held button cannot stick when the focus moves.
    spaceBar.keyStateChanged(juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey) &&
                             !isTypingText());
    return false;
}

void KovClass::globalFocusChanged(juce::Component* focusedComponent)
{
    if (focusedComponent == nullptr ||
        focusedComponent->getTopLevelComponent() != getTopLevelComponent())
        spaceBar.keyStateChanged(false);
}
