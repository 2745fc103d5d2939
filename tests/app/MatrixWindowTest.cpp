#include "app/KovWindow.h"
#include "app/MainComponent.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "support/ForwardingMidiDevices.h"
#include "support/MessagePump.h"
#include "support/PanelControls.h"
#include "support/RecordingOutput.h"
#include "support/TestCore.h"
#include "support/TestSettings.h"
#include "support/VirtualMidiDevices.h"
#include "support/XKeyboard.h"
#include "support/XNudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

// The matrix driven through the real X11 input path: xdotool's key and pointer events go
// through the X server (XTEST) to a shown window, as a person's would, while the test thread
// runs the message loop. ctest runs these tests alone, as they move the one pointer and the
// keyboard focus of the display.

namespace
{
using Events = std::vector<std::vector<int>>;

const std::vector<int> shiftPress = { 0x9F, 0x60, 0x7F };
const std::vector<int> shiftRelease = { 0x9F, 0x60, 0x00 };

/** Why these tests cannot run here, or an empty text. */
juce::String missingEnvironment()
{
    if (std::getenv("DISPLAY") == nullptr)
        return "needs an X display";
    if (std::system("command -v xdotool >/dev/null && command -v xwininfo >/dev/null") != 0)
        return "needs xdotool and xwininfo";
    return {};
}

/** Runs a shell command to its end (at most 10 s) and returns its standard output. */
juce::String runCommand(const juce::String& command)
{
    juce::String output;
    if (auto* pipe = popen(("timeout 10 " + command).toRawUTF8(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}

juce::String windowIdOf(juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr
               ? juce::String((juce::uint64)(juce::pointer_sized_uint) peer->getNativeHandle())
               : juce::String();
}

bool isMapped(juce::Component& window)
{
    const auto id = windowIdOf(window);
    return id.isNotEmpty() && runCommand("xwininfo -id " + id).contains("IsViewable");
}

/** Runs xdotool with the given arguments on a thread of its own, so that the message thread
    handles the events while they arrive (a held key's auto-repeats arrive over time). */
class XdotoolRun
{
public:
    explicit XdotoolRun(const juce::String& arguments)
        : thread(
              [this, command = "timeout 20 xdotool " + arguments]
              {
                  status = std::system(command.toRawUTF8());
                  finished = true;
              })
    {
    }

    ~XdotoolRun() { thread.join(); }

    bool isFinished() const { return finished.load(); }
    int getStatus() const { return status.load(); }

private:
    std::atomic<bool> finished{ false };
    std::atomic<int> status{ -1 };
    std::thread thread;
};

/** Runs xdotool and the message loop until xdotool has finished and, if given, condition()
    holds; false on timeout. The window is nudged while the test waits (see XNudge.h). */
bool drive(juce::Component& window, const juce::String& arguments,
           const std::function<bool()>& condition = {}, int timeoutMs = 10000)
{
    XdotoolRun run(arguments);
    const auto done = [&] { return run.isFinished() && (!condition || condition()); };
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!pumpUntil(done, 250))
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        nudgeXWindow((unsigned long) windowIdOf(window).getLargeIntValue());
    }
    return run.getStatus() == 0;
}

/** The screen position of a point of a component, as the xdotool arguments "x y". */
juce::String screenPosition(juce::Component& component, juce::Point<int> local)
{
    const auto p = component.localPointToGlobal(local);
    return juce::String(p.x) + " " + juce::String(p.y);
}

/** Counts the space-bar events that reach a component: every press, auto-repeats included,
    and every key-state change that finds the space bar up. Registered after the matrix
    registered itself, it is asked first, so it sees the presses that the matrix consumes. */
class SpaceBarCounter : public juce::KeyListener
{
public:
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        if (key.getKeyCode() == juce::KeyPress::spaceKey)
            ++presses;
        return false;
    }

    bool keyStateChanged(bool, juce::Component*) override
    {
        ++stateChanges;
        if (!juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
            ++upStates;
        return false;
    }

    int presses = 0, stateChanges = 0, upStates = 0;
};

/** Another top-level window, which takes the input focus from the program's window when shown. */
struct AnotherWindow
{
    AnotherWindow()
    {
        editor.setSize(200, 30);
        window.setContentNonOwned(&editor, true);
        window.setUsingNativeTitleBar(true);
        window.setTopLeftPosition(0, 0);
        window.setVisible(true);
        window.getPeer()->grabFocus();
        editor.grabKeyboardFocus();
    }

    juce::DocumentWindow window{ "Another window", juce::Colours::grey, 0, true };
    juce::TextEditor editor;
};

/** Virtual devices with the output "Sequencer", which a fresh settings store names as the
    remembered MIDI output, so that the program's window sends there from the start. */
struct SequencerOutput
{
    SequencerOutput()
    {
        TestSettings::useFreshStore();
        AppSettings::getSettingsFile()->setValue(SettingsKeys::midiOut, "Sequencer");
        output = &devices.addOutput("Sequencer");
    }

    /** The program's window; it must go before this. */
    std::unique_ptr<KovWindow> openWindow()
    {
        core = coreOn(devices);
        return std::make_unique<KovWindow>(*core);
    }

    VirtualMidiDevices devices;
    VirtualMidiOutput* output = nullptr;
    std::unique_ptr<KovCore> core;
};

/** The program's main window on virtual devices; the matrix sends to the virtual output
    "Sequencer" and holds the keyboard focus. */
class MatrixWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = missingEnvironment(); missing.isNotEmpty())
            GTEST_SKIP() << missing;

        sequencer = std::make_unique<SequencerOutput>();
        sequencerOut = sequencer->output;
        window = sequencer->openWindow();
        main = dynamic_cast<MainComponent*>(window->getContentComponent());
        ASSERT_NE(main, nullptr);
        kov = main->kovClass.get();

        ASSERT_TRUE(waitForStartUp(*main, sequencer->devices));
        ASSERT_TRUE(sequencerOut->isOpen());

        ASSERT_TRUE(pumpUntil([this] { return isMapped(*window); }, 5000)) << "window not mapped";
        focusMatrix();
        kov->addKeyListener(&counter);
        sequencerOut->clear();
    }

    void TearDown() override
    {
        if (kov != nullptr)
            kov->removeKeyListener(&counter);
        window.reset();
    }

    /** Makes the window the X server's focus window, then gives the matrix the keyboard
        focus with a click on the panel's background, as a person would.

        A grab through the class library alone does not last: the server's focus event for the
        window may still be unhandled (an earlier round trip can have read it into Xlib's queue,
        which JUCE looks at only when more data arrives), and handling it moves the focus to the
        window itself. The click arrives after that event, so it is handled after it. */
    void focusMatrix()
    {
        auto* peer = window->getPeer();
        peer->grabFocus();
        ASSERT_TRUE(pumpUntil([&] { return peer->isFocused(); }))
            << "the window did not get the input focus";
        ASSERT_TRUE(drive(*window, "mousemove " + screenPosition(*main, { 600, 17 }) + " click 1",
                          [this] { return kov->hasKeyboardFocus(false); }))
            << "a click on the panel did not give the matrix the focus";
    }

    /** The button events that the sequencer received (the keep-alive, which may fall into a
        test, is left out). */
    Events sentNotes() const
    {
        Events result;
        for (const auto& message : sequencerOut->messages())
            if (message.isNoteOnOrOff())
                result.push_back(bytesOf(message));
        return result;
    }

    bool lastSentIs(const std::vector<int>& bytes) const
    {
        const auto events = sentNotes();
        return !events.empty() && events.back() == bytes;
    }

    /** Nothing may follow once the last X event has been handled; a short quiet period shows
        that no late event (such as a delayed release) is still on its way. */
    void expectNoFurtherNotes(size_t count)
    {
        pumpFor(100);
        EXPECT_EQ(sentNotes().size(), count) << "late events after the expected ones";
    }

    std::unique_ptr<SequencerOutput> sequencer; // outlives the window
    VirtualMidiOutput* sequencerOut = nullptr;
    std::unique_ptr<KovWindow> window;
    MainComponent* main = nullptr; // owned by the window
    KovClass* kov = nullptr;
    SpaceBarCounter counter;
};

TEST_F(MatrixWindow, SpaceBarHeldThroughAutoRepeatsSendsOnePressAndOneRelease)
{
    const auto repeat = XKeyboard::queryAutoRepeat();
    if (!repeat)
        GTEST_SKIP() << "the X server's auto-repeat settings cannot be read";
    ASSERT_TRUE(repeat->enabled) << "the X server does not auto-repeat held keys";

    // Long enough for about eight auto-repeats at the server's rate.
    const auto holdMs = juce::jmin(3000, repeat->delayMs + 8 * repeat->intervalMs);
    ASSERT_TRUE(drive(*window,
                      "keydown space sleep " + juce::String(holdMs / 1000.0, 3) + " keyup space",
                      [this] { return lastSentIs(shiftRelease); }))
        << "presses seen by the matrix: " << counter.presses;

    EXPECT_EQ(sentNotes(), (Events{ shiftPress, shiftRelease }));
    expectNoFurtherNotes(2);
    EXPECT_GE(counter.presses, 3) << "the held key's auto-repeats did not reach the matrix";
    std::cout << "auto-repeat: delay " << repeat->delayMs << " ms, interval " << repeat->intervalMs
              << " ms; held " << holdMs << " ms: " << counter.presses
              << " presses reached the matrix; of " << counter.stateChanges << " key-state changes "
              << counter.upStates << " found the space bar up\n";
}

TEST_F(MatrixWindow, ClickOnAGridCellSendsItsPressAndRelease)
{
    // Column 3, row 2 of the grid, which starts at x 200 in the matrix's frame.
    ASSERT_TRUE(
        drive(*window,
              "mousemove " + screenPosition(*kov, { 200 + 3 * 40 + 20, 2 * 40 + 20 }) + " click 1",
              [this] { return sentNotes().size() >= 2; }));

    EXPECT_EQ(sentNotes(), (Events{ { 0x92, 0x03, 0x7F }, { 0x92, 0x03, 0x00 } }));
    expectNoFurtherNotes(2);
}

TEST_F(MatrixWindow, SpaceBarReachesTheMatrixWhileAComboBoxHasTheFocus)
{
    auto& box = PanelControls(*main).layoutBox;
    ASSERT_TRUE(drive(
        *window, "mousemove " + screenPosition(box, box.getLocalBounds().getCentre()) + " click 1",
        [&box] { return box.isPopupActive(); }));
    ASSERT_TRUE(drive(*window, "key Escape", [&box] { return !box.isPopupActive(); }));
    ASSERT_TRUE(box.hasKeyboardFocus(false));

    ASSERT_TRUE(drive(*window, "key space", [this] { return lastSentIs(shiftRelease); }));

    EXPECT_EQ(sentNotes(), (Events{ shiftPress, shiftRelease }));
    expectNoFurtherNotes(2);
    EXPECT_EQ(box.getSelectedId(), 1);
}

TEST_F(MatrixWindow, SpaceTypedIntoTheHostEditorIsTextOnly)
{
    auto& editor = PanelControls(*main).remoteHostEditor;
    ASSERT_TRUE(drive(*window,
                      "mousemove " + screenPosition(editor, editor.getLocalBounds().getCentre()) +
                          " click 1",
                      [&editor] { return editor.hasKeyboardFocus(false); }));

    // The editor takes the space's key-down itself; the key-up of another key typed while
    // the space is held reaches the matrix, and finds the space bar down.
    ASSERT_TRUE(drive(*window, "keydown space keydown a keyup a keyup space",
                      [&editor] { return editor.getText().endsWith("a"); }));
    EXPECT_TRUE(editor.getText().startsWith(" ")) << editor.getText();

    EXPECT_EQ(sentNotes(), Events{});
    expectNoFurtherNotes(0);
}

TEST_F(MatrixWindow, SpaceBarHeldWhileAnotherWindowTakesTheFocusIsReleased)
{
    ASSERT_TRUE(drive(*window, "keydown space", [this] { return lastSentIs(shiftPress); }));

    AnotherWindow other;
    const bool released = pumpUntil([this] { return lastSentIs(shiftRelease); }, 5000);
    drive(*window, "keyup space");

    EXPECT_TRUE(released) << "the Shift button stayed pressed";
    EXPECT_EQ(sentNotes(), (Events{ shiftPress, shiftRelease }));
}

TEST_F(MatrixWindow, CtrlClickLatchesThroughAFocusChangeAndEscReleasesIt)
{
    const std::vector<int> press = { 0x95, 0x0A, 0x7F }, release = { 0x95, 0x0A, 0x00 };
    // Column 10, row 5 of the grid.
    ASSERT_TRUE(drive(*window,
                      "mousemove " + screenPosition(*kov, { 200 + 10 * 40 + 20, 5 * 40 + 20 }) +
                          " keydown ctrl click 1 keyup ctrl",
                      [&] { return lastSentIs(press); }));
    expectNoFurtherNotes(1);

    {
        AnotherWindow other;
        ASSERT_TRUE(pumpUntil([&] { return other.editor.hasKeyboardFocus(false); }, 5000));
        expectNoFurtherNotes(1);
    }

    focusMatrix();
    ASSERT_TRUE(drive(*window, "key Escape", [&] { return lastSentIs(release); }));
    EXPECT_EQ(sentNotes(), (Events{ press, release }));
    expectNoFurtherNotes(2);
}

/** The matrix's image as it paints now, the cursor's ring included. */
juce::Image snapshotOf(KovClass& kov)
{
    return kov.createComponentSnapshot(kov.getLocalBounds());
}

/** The cells of the layout "16x16+X" whose buttons show pixels of the cursor ring's colour. */
std::vector<std::pair<int, int>> cellsWithTheCursorRing(KovClass& kov)
{
    const auto image = snapshotOf(kov);
    std::vector<std::pair<int, int>> cells;
    for (int x = 0; x < 18; ++x)
        for (int y = 0; y < 17; ++y)
        {
            if (x == 17 && y == 16)
                continue;
            const int left = x < 16 ? 202 + 40 * x : (x == 16 ? 150 : 100);
            const int top = y < 16 ? 2 + 40 * y : (x == 16 ? 650 : 652);
            int ring = 0;
            for (int dx = 0; dx < 40; ++dx)
                for (int dy = 0; dy < 40; ++dy)
                    ring += image.getPixelAt(left + dx, top + dy) == CursorRing::colour ? 1 : 0;
            if (ring > 0)
                cells.emplace_back(x, y);
        }
    return cells;
}

using Cells = std::vector<std::pair<int, int>>;

TEST_F(MatrixWindow, CursorKeysShowTheRingAndEnterHeldPressesItsButtonOnce)
{
    const auto repeat = XKeyboard::queryAutoRepeat();
    if (!repeat)
        GTEST_SKIP() << "the X server's auto-repeat settings cannot be read";
    ASSERT_TRUE(repeat->enabled) << "the X server does not auto-repeat held keys";
    const auto holdSeconds =
        juce::String(juce::jmin(3000, repeat->delayMs + 8 * repeat->intervalMs) / 1000.0, 3);
    const auto ringOn = [this](Cells cells)
    { return [this, cells] { return cellsWithTheCursorRing(*kov) == cells; }; };

    EXPECT_EQ(cellsWithTheCursorRing(*kov), Cells{}) << "no ring before the first cursor key";
    ASSERT_TRUE(drive(*window, "key Right", ringOn({ { 0, 0 } }))) << "the first key shows it";
    ASSERT_TRUE(drive(*window, "key Right Down", ringOn({ { 1, 1 } })));
    EXPECT_EQ(sentNotes(), Events{}) << "moving presses nothing";

    const std::vector<int> press = { 0x91, 0x01, 0x7F }, release = { 0x91, 0x01, 0x00 };
    for (const auto* enter : { "Return", "KP_Enter" })
    {
        sequencerOut->clear();
        ASSERT_TRUE(drive(
            *window, juce::String("keydown ") + enter + " sleep " + holdSeconds + " keyup " + enter,
            [&] { return lastSentIs(release); }))
            << enter;
        EXPECT_EQ(sentNotes(), (Events{ press, release })) << enter << " through its auto-repeats";
        expectNoFurtherNotes(2);
    }

    // Holding Enter while the cursor moves on keeps the first button held.
    sequencerOut->clear();
    ASSERT_TRUE(drive(*window, "keydown Return key Right keyup Return",
                      [&] { return lastSentIs(release); }));
    EXPECT_EQ(sentNotes(), (Events{ press, release }));
    ASSERT_TRUE(drive(*window, "key Return", [this] { return lastSentIs({ 0x91, 0x02, 0x00 }); }));
    EXPECT_EQ(cellsWithTheCursorRing(*kov), (Cells{ { 2, 1 } }));

    // A click hides the ring; the next cursor key shows it where it was, and so does Enter,
    // which then presses nothing.
    const auto click =
        "mousemove " + screenPosition(*kov, { 222 + 40 * 9, 22 + 40 * 9 }) + " click 1";
    ASSERT_TRUE(drive(*window, click, ringOn({})));
    ASSERT_TRUE(drive(*window, "key Left", ringOn({ { 2, 1 } })));
    ASSERT_TRUE(drive(*window, click, ringOn({})));
    sequencerOut->clear();
    ASSERT_TRUE(drive(*window, "key Return", ringOn({ { 2, 1 } })));
    ASSERT_TRUE(drive(*window, "key Left", ringOn({ { 1, 1 } })));
    expectNoFurtherNotes(0);
}

TEST_F(MatrixWindow, TabGoesThroughThePanelAndTheMatrixInTheOrderTheyAppear)
{
    auto controls = PanelControls(*main);
    const std::vector<juce::Component*> order = {
        &controls.layoutBox,       &controls.extCtrlButton,    &controls.midiInBox,
        &controls.midiOutBox,      &controls.remoteHostEditor, &controls.remotePortEditor,
        &controls.localPortEditor, &controls.connectButton,    kov,
    };
    const auto focused = [](juce::Component* c)
    { return [c] { return c->hasKeyboardFocus(false); }; };
    const auto ringOn = [this](Cells cells)
    { return [this, cells] { return cellsWithTheCursorRing(*kov) == cells; }; };

    ASSERT_TRUE(drive(*window, "key Right", ringOn({ { 0, 0 } })));
    for (auto* control : order)
    {
        ASSERT_TRUE(drive(*window, "key Tab", focused(control))) << control->getTitle();
        const auto expected = control == kov ? Cells{ { 0, 0 } } : Cells{};
        EXPECT_EQ(cellsWithTheCursorRing(*kov), expected)
            << "the ring shows while the matrix has the focus, focus on " << control->getTitle();
    }
    for (auto it = order.rbegin() + 1; it != order.rend(); ++it)
        ASSERT_TRUE(drive(*window, "key shift+Tab", focused(*it))) << (*it)->getTitle();
    ASSERT_TRUE(drive(*window, "key shift+Tab", focused(kov))) << "from the first to the last";

    // A click on a button gives the matrix the focus, and it keeps it; the ring goes.
    ASSERT_TRUE(drive(*window, "key shift+Tab", focused(&controls.connectButton)));
    ASSERT_TRUE(drive(*window, "mousemove " + screenPosition(*kov, { 222, 22 }) + " click 1",
                      [&] { return kov->hasKeyboardFocus(false) && sentNotes().size() == 2; }));
    pumpFor(100);
    EXPECT_TRUE(kov->hasKeyboardFocus(false));
    EXPECT_EQ(cellsWithTheCursorRing(*kov), Cells{});
    EXPECT_EQ(sentNotes(), (Events{ { 0x90, 0x00, 0x7F }, { 0x90, 0x00, 0x00 } }))
        << "the click alone: Tab and the cursor keys press nothing";
}

/** The program's own main window, as it starts. */
class MatrixWindowAtStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = missingEnvironment(); missing.isNotEmpty())
            GTEST_SKIP() << missing;
        window = sequencer.openWindow();
        main = dynamic_cast<MainComponent*>(window->getContentComponent());
        ASSERT_NE(main, nullptr);
        window->addKeyListener(&counter);
    }

    void TearDown() override
    {
        if (window != nullptr)
            window->removeKeyListener(&counter);
        window.reset();
    }

    SequencerOutput sequencer; // outlives the window
    std::unique_ptr<KovWindow> window;
    MainComponent* main = nullptr;
    SpaceBarCounter counter; // on the window, which every key-state change reaches
};

TEST_F(MatrixWindowAtStart, SpaceBarReachesTheMatrixWithoutAClick)
{
    ASSERT_TRUE(pumpUntil([this] { return isMapped(*window); }, 5000)) << "window not mapped";
    ASSERT_TRUE(waitForStartUp(*main, sequencer.devices)) << "the start-up scan";
    // Whoever activates the window (here the server's focus, elsewhere a window manager), the
    // space bar works from the start.
    window->getPeer()->grabFocus();
    ASSERT_TRUE(pumpUntil([this] { return window->getPeer()->isFocused(); }));

    const auto pressSent = [this]
    {
        const auto sent = sequencer.output->sentBytes();
        return std::any_of(sent.begin(), sent.end(),
                           [](const auto& bytes)
                           { return std::vector<int>(bytes.begin(), bytes.end()) == shiftPress; });
    };
    const bool sent = drive(*window, "keydown space", pressSent);
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_TRUE(sent) << "the space bar went to "
                      << (focused != nullptr ? focused->getName() : "nothing")
                      << ", not to the matrix";
    // The release itself is the subject of the held-key test above; here it only leaves the
    // server's keyboard as it was.
    drive(*window, "keyup space", [this] { return counter.upStates > 0; });
}
} // namespace
