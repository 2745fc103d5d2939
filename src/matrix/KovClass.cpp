#include "matrix/KovClass.h"

#include "matrix/KovButtonAccessibility.h"

namespace
{
// Row labels per layout; the last entry belongs to the extra row.
const char* const shortLayoutNames[] = { "Mute",   "Solo", "UpperTrk", "Keyboard", "Patterns",
                                         "Tracks", "Grid", "Alt",      "Shift" };
const char* const longLayoutNames[] = { "Start",    "Stop",   "Mute", "Solo", "",     "",
                                        "",         "",       "",     "",     "303",  "Keyboard",
                                        "Patterns", "Tracks", "Grid", "Alt",  "Shift" };

constexpr int numGridColumns = MatrixProtocol::numGridColumns;

/** The move of a key that moves the keyboard cursor, whatever the modifiers. */
std::optional<KeyboardCursor::Move> cursorMoveOf(const juce::KeyPress& key)
{
    using Move = KeyboardCursor::Move;
    const struct
    {
        int keyCode;
        Move move;
    } keys[] = {
        { juce::KeyPress::leftKey, Move::left },
        { juce::KeyPress::rightKey, Move::right },
        { juce::KeyPress::upKey, Move::up },
        { juce::KeyPress::downKey, Move::down },
        { juce::KeyPress::homeKey, Move::rowStart },
        { juce::KeyPress::endKey, Move::rowEnd },
        { juce::KeyPress::pageUpKey, Move::columnTop },
        { juce::KeyPress::pageDownKey, Move::columnBottom },
    };
    for (const auto& k : keys)
        if (key.getKeyCode() == k.keyCode)
            return k.move;
    return std::nullopt;
}

/** Whether either Enter key is down. The class library reports the keypad's Enter as Return
    when it is pressed, but asks for the state of Return's key alone; on X11 an extended key's
    code is its keysym's low byte with the flag that the keypad's keys carry (XK_KP_Enter is
    0xff8d). */
bool isEnterDown()
{
    static const int keypadEnter = (juce::KeyPress::numberPad0 & ~0xff) | 0x8d;
    return juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::returnKey) ||
           juce::KeyPress::isKeyCurrentlyDown(keypadEnter);
}
} // namespace

KovClass::KovClass(MatrixEngine& matrixEngine)
    : engine(matrixEngine)
    , presses(engine.getHeldButtons())
    , spaceBar([this](bool pressed) { presses.spaceBar(pressed); })
    , enterKey([this](bool down) { enterChanged(down); })
    , cursor(engine.getLayout())
{
    for (int x = 0; x < numCellColumns; ++x)
        for (int y = 0; y < numCellRows; ++y)
        {
            auto& button = buttons[(size_t) x][(size_t) y];
            button = std::make_unique<KovButton>();
            button->colour = engine.getLed(x, y);
            addAndMakeVisible(*button);
            // Mouse input over a button reaches the matrix, which decides the cell, and the
            // keyboard focus stays with the matrix: Tab leaves it for the panel's next control.
            button->setInterceptsMouseClicks(false, false);
            button->setWantsKeyboardFocus(false);
            button->setTitle(KovButtonAccessibility::titleOf({ x, y }));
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
            // The buttons' titles name their rows, as on the web surface's page.
            label->setAccessible(false);
        }
        rowNumberLabels[(size_t) i]->setColour(juce::Label::textColourId, juce::Colours::green);
        rowNameLabels[(size_t) i]->setColour(juce::Label::textColourId, juce::Colours::red);
    }

    // Above every button; shown from the first key that moves the cursor.
    addChildComponent(cursorRing);

    setTitle("KOV matrix");
    setFocusContainerType(FocusContainerType::focusContainer);

    addKeyListener(this);
    // The keys are read through the keyboard focus; the main component hands it here.
    setWantsKeyboardFocus(true);
    juce::Desktop::getInstance().addFocusChangeListener(this);

    layoutChanged(engine.getLayout());
    showRings();
    engine.addListener(this);
}

KovClass::~KovClass()
{
    engine.removeListener(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    removeKeyListener(this);
}

void KovClass::layoutChanged(MatrixLayout layout)
{
    numRows = MatrixLayouts::numRows(layout);
    cursor.setLayout(layout);

    const auto* names = numRows <= 8 ? shortLayoutNames : longLayoutNames;
    for (int i = 0; i <= numRows; ++i)
    {
        rowNameLabels[(size_t) i]->setText(names[i], juce::dontSendNotification);
        rowNumberLabels[(size_t) i]->setText(i < numRows ? juce::String(i + 1) : juce::String(),
                                             juce::dontSendNotification);
    }

    const auto s = buttonSize, m = leftMargin, c = numGridColumns, r = numRows;
    const auto at = [](double position) { return (int) position; };
    gridArea = { at(m + 2.5 * s), 0, c * s, r * s };
    column16Area = { at(m + 1.25 * s), 0, s, r * s };
    column17Area = { at(m + 0.0 * s), 0, s, r * s };
    extraRowArea = { at(m + 2.5 * s), at(r * s + 0.25 * s), c * s, s };
    shiftArea = { at(m + 1.25 * s), at(r * s + 0.25 * s), s, s };

    // Differs from the laid-out size, so resized() runs now and sets the final size.
    setSize(c * s, r * s);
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
            if (x < numGridColumns && y < numRows)
                corner = { gridArea.getX() + 2 + s * x, gridArea.getY() + 2 + s * y };
            else if (x == 16 && y == 16)
                corner = shiftArea.getPosition();
            else if (x == 16 && y < numRows)
                corner = { column16Area.getX(), column16Area.getY() + 2 + s * y };
            else if (x == 17 && y < numRows)
                corner = { column17Area.getX(), column17Area.getY() + 2 + s * y };
            else if (x < numGridColumns && y == 16)
                corner = { extraRowArea.getX() + 2 + s * x, extraRowArea.getY() + 2 };

            auto& button = *buttons[(size_t) x][(size_t) y];
            button.setVisible(corner.has_value());
            if (corner)
                button.setBounds(corner->x, corner->y, s, s);
        }

    showCursor();
    setSize(gridArea.getRight() + 2, extraRowArea.getBottom() + 2);
}

void KovClass::ledSet(int x, int y, LedColour colour, bool changed)
{
    if (!changed)
        return;
    auto& button = *buttons[(size_t) x][(size_t) y];
    button.colour = colour;
    button.repaint();
    immediatePaint.tileChanged();
}

KovClass::Hit KovClass::hitTest(juce::Point<int> p) const
{
    const auto s = buttonSize;
    const auto hit = [](int x, int y)
    {
        const auto button = MatrixProtocol::buttonKey({ x, y });
        return Hit{ true, x, y, button.channel, button.key };
    };

    if (gridArea.contains(p))
        return hit((p.x - gridArea.getX()) / s, (p.y - gridArea.getY()) / s);
    if (column17Area.contains(p))
        return hit(17, (p.y - column17Area.getY()) / s);
    if (column16Area.contains(p))
        return hit(16, (p.y - column16Area.getY()) / s);
    if (extraRowArea.contains(p))
        return hit((p.x - extraRowArea.getX()) / s, 16);
    if (shiftArea.contains(p))
        return hit(16, 16);
    return {};
}

std::optional<ScreenPresses::Cell> KovClass::cellAt(juce::Point<int> position) const
{
    const auto hit = hitTest(position);
    if (!hit.hit)
        return std::nullopt;
    return ScreenPresses::Cell{ hit.x, hit.y };
}

void KovClass::mouseDown(const juce::MouseEvent& event)
{
    cursor.hide();
    showCursor();
    if (const auto cell = cellAt(event.getPosition()))
        presses.mouseDown(*cell, event.mods.isCtrlDown());
}

void KovClass::mouseDrag(const juce::MouseEvent& event)
{
    presses.mouseDrag(cellAt(event.getPosition()));
}

void KovClass::mouseUp(const juce::MouseEvent& event)
{
    presses.mouseUp(cellAt(event.getPosition()).has_value());
}

void KovClass::showCursor()
{
    const bool visible = cursor.isShown() && hasKeyboardFocus(false);
    if (visible)
    {
        const auto cell = cursor.getCell();
        cursorRing.setBounds(buttons[(size_t) cell.x][(size_t) cell.y]->getBounds());
    }
    cursorRing.setVisible(visible);
}

void KovClass::cursorShownOrMoved()
{
    showCursor();
    // Assistive technology reads the button under the cursor, as it reads a focused control;
    // the keyboard focus stays with the matrix.
    const auto cell = cursor.getCell();
    if (auto* handler = buttons[(size_t) cell.x][(size_t) cell.y]->getAccessibilityHandler())
        handler->grabFocus();
}

void KovClass::focusGained(FocusChangeType)
{
    showCursor();
}

void KovClass::focusLost(FocusChangeType)
{
    showCursor();
}

std::unique_ptr<juce::AccessibilityHandler> KovClass::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

void KovClass::showRings()
{
    for (int x = 0; x < numCellColumns; ++x)
        for (int y = 0; y < numCellRows; ++y)
            buttons[(size_t) x][(size_t) y]->setHeld(engine.isHeld(x, y));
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

bool KovClass::keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // A text editor takes Esc itself; it never reaches here while one has the focus.
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        presses.releaseLatched();
        return true;
    }

    // The panel's controls keep their own keys: the cursor's reach here from the matrix alone.
    if (originatingComponent == this)
    {
        if (const auto move = cursorMoveOf(key))
        {
            cursor.move(*move);
            cursorShownOrMoved();
            return true;
        }
        // Enter is read from its key state, as the space bar is (keyStateChanged).
        if (key.getKeyCode() == juce::KeyPress::returnKey)
            return true;
    }
    return key.getKeyCode() == juce::KeyPress::spaceKey && !isTypingText();
}

bool KovClass::keyStateChanged(bool, juce::Component*)
{
    // A release always counts, so a held button cannot stick when the focus moves.
    spaceBar.keyStateChanged(juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey) &&
                             !isTypingText());
    enterKey.keyStateChanged(isEnterDown());
    return false;
}

void KovClass::enterChanged(bool down)
{
    if (!down)
    {
        presses.enterUp();
        return;
    }
    // Enter pressed on one of the panel's controls is that control's.
    if (!hasKeyboardFocus(false))
        return;
    if (!cursor.isShown())
    {
        cursor.show();
        cursorShownOrMoved();
        return;
    }
    presses.enterDown(cursor.getCell(), juce::ModifierKeys::currentModifiers.isCtrlDown());
}

void KovClass::globalFocusChanged(juce::Component* focusedComponent)
{
    if (focusedComponent == nullptr ||
        focusedComponent->getTopLevelComponent() != getTopLevelComponent())
    {
        spaceBar.keyStateChanged(false);
        enterKey.keyStateChanged(false);
    }
}
