#pragma once

#include "engine/MatrixEngine.h"
#include "matrix/CursorRing.h"
#include "matrix/HeldKeyTracker.h"
#include "matrix/ImmediatePaint.h"
#include "matrix/KeyboardCursor.h"
#include "matrix/KovButton.h"
#include "matrix/ScreenPresses.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

/** The matrix on the screen: 18 x 17 LED buttons and 17 pairs of row labels in the engine's
    layout, "16x16+X" or "16x8+X". It shows the engine's LEDs and what is held, and hands the
    engine what the mouse, the space bar and Enter on the keyboard cursor press
    (ScreenPresses). Message thread. */
class KovClass : public juce::Component,
                 private MatrixEngine::Listener,
                 public juce::KeyListener,
                 private juce::FocusChangeListener
{
public:
    static constexpr int numCellColumns = MatrixProtocol::numCellColumns;
    static constexpr int numCellRows = MatrixProtocol::numCellRows;
    /** The edge of one button cell, and the width of the row labels' column. */
    static constexpr int buttonSize = 40;
    static constexpr int leftMargin = 100;

    /** Shows the engine as it is now and follows it; the engine must outlive the view. */
    explicit KovClass(MatrixEngine& engine);
    ~KovClass() override;

    struct Hit
    {
        bool hit = false;
        int x = -1, y = -1, channel = -1, key = -1;
    };

    /** The cell under a point of the matrix's own frame, with its channel and key. */
    Hit hitTest(juce::Point<int> position) const;
    using juce::Component::hitTest;

    // juce::Component: a click presses the button under the mouse and releases it, a drag moves
    // the press from button to button; Ctrl + click latches a button (see ScreenPresses).
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void resized() override;

    // juce::KeyListener: while the matrix has the keyboard focus, the arrow keys, Home, End,
    // Page Up and Page Down move the keyboard cursor (KeyboardCursor) and Enter presses the
    // button under it while it is down, Ctrl + Enter latches it; the space bar is the Shift
    // button's event, Esc releases every latch.
    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

    // juce::Component: the cursor's ring shows while the matrix has the keyboard focus.
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

private:
    /** A group titled "KOV matrix", whose children are the shown buttons. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // MatrixEngine::Listener: a tile repaints only when its colour changed; what a batch of
    // input changed goes to the screen at once (ImmediatePaint).
    void ledSet(int x, int y, LedColour colour, bool changed) override;
    /** Places every button and label for the layout and takes its size. */
    void layoutChanged(MatrixLayout layout) override;
    void heldChanged() override { showRings(); }
    void batchApplied() override { immediatePaint.batchApplied(); }

    /** A space bar or Enter released while another window has the focus never reaches this
        one: losing the focus to another window, or to none, counts as their release. */
    void globalFocusChanged(juce::Component* focusedComponent) override;

    std::optional<ScreenPresses::Cell> cellAt(juce::Point<int> position) const;
    /** Marks every button held by a source or on a pad, and unmarks the others. */
    void showRings();
    /** Puts the cursor's ring over the cursor's button while the cursor is shown and the matrix
        has the keyboard focus, and hides it otherwise. */
    void showCursor();
    /** The cursor was shown or moved by a key: its ring follows and its button becomes the one
        that assistive technology reads. */
    void cursorShownOrMoved();
    /** Enter went down or up (its auto-repeat filtered out): a press of the cursor's button
        while the matrix has the focus, a hidden cursor only shown; the release of the button
        Enter holds. */
    void enterChanged(bool down);

    MatrixEngine& engine;
    int numRows = 16;

    std::array<std::array<std::unique_ptr<KovButton>, numCellRows>, numCellColumns> buttons;
    std::array<std::unique_ptr<juce::Label>, numCellRows> rowNumberLabels;
    std::array<std::unique_ptr<juce::Label>, numCellRows> rowNameLabels;

    juce::Rectangle<int> gridArea, column16Area, column17Area, extraRowArea, shiftArea;

    ScreenPresses presses;
    HeldKeyTracker spaceBar;
    HeldKeyTracker enterKey;
    KeyboardCursor cursor;
    CursorRing cursorRing;

    ImmediatePaint immediatePaint{ [this] { ImmediatePaint::paintWindowNow(*this); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KovClass)
};
