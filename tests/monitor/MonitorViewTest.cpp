/*
 * Runs the whole program against virtual MIDI devices and reads back the text that the Monitor
 * view or the trace gives for the traffic. A test adds its devices and seeds the settings that
 * name them before start(), then posts messages at a virtual input and pumps the message loop
 * until they have shown their effect. Tests of the view first call setReading(true); tests of the
 * trace hand a writer to the core and compare the lines it has written by the time stop() returns.
 */
#include "monitor/MonitorView.h"
#include "monitor/MonitorWindow.h"

#include "settings/SettingsKeys.h"
#include "support/MessagePump.h"
#include "support/PanelFixture.h"
#include "support/TraceFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace
{
using Monitor = PanelFixture;

/** The lines that the Monitor view shows, without the column heads. */
juce::StringArray shownLines(MonitorView& view)
{
    // The end is trimmed so that no closing line end can count as an empty line; several tests
    // compare the number of lines. With nothing shown, the heads are the only line and the result
    // is empty.
    auto lines = juce::StringArray::fromLines(view.shownText().trimEnd());
    lines.remove(0);
    return lines;
}

bool shows(MonitorView& view, const juce::String& text)
{
    for (const auto& line : shownLines(view))
        if (line.contains(text))
            return true;
    return false;
}

// For expected texts that hold the arrow: it is not ASCII, and juce::String's plain constructor
// from a char pointer takes ASCII only.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// The main ports and a Launchpad slot record where their traffic passes: the sequencer's Note
// On lights an LED, which goes to the Launchpad; the pad pressed there goes out as a button.
TEST_F(Monitor, EveryLinkRecordsItsTrafficInBothDirections)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    auto& sequencerOut = devices->addOutput("Sequencer");
    // Named for its model, which speaks the original protocol: driven from the start.
    auto& padIn = devices->addInput("Launchpad Mini");
    devices->addOutput("Launchpad Mini");
    // The values must match the device names added above, as the ports find their devices by name.
    seed({ { "midiIn", "Sequencer" },
           { "midiOut", "Sequencer" },
           { "controller", "Novation Launchpad" },
           { SettingsKeys::extCtrlMidiIn(1), "Launchpad Mini" },
           { SettingsKeys::extCtrlMidiOut(1), "Launchpad Mini" } });
    start();
    auto& view = main->monitorWindow->view;
    view.setReading(true);

    sequencerIn.post(juce::MidiMessage(0x90, 0, 127));
    // This message gives no LED, so it must appear as a line of its own and in the dropped count,
    // yet still count as received.
    sequencerIn.post(juce::MidiMessage(0x90, 80, 1));
    // The LED at value 3 (yellow) shows that the first Note On has passed through the engine
    // before the pad is pressed.
    ASSERT_TRUE(pumpUntil([&] { return engine().getLed(0, 0) == 3; }));
    padIn.post(juce::MidiMessage(0x90, 0, 127));
    // The button's message and its line in the view arrive separately, so the wait is for both.
    ASSERT_TRUE(pumpUntil(
        [&]
        { return sequencerOut.messages().size() >= 1 && shows(view, "button (0, 0) pressed"); }));

    // The bytes sent to the Launchpad are given only up to the key: the velocity, which depends on
    // the LED's colour, is left open.
    for (const auto* expected :
         { "MIDI        in   90 00 7F", "Note On ch 0 key 0 vel 127 → LED (0, 0) yellow",
           "Note On ch 0 key 80 vel 1: lights nothing", "Slot 1      out  90 00 ",
           "Slot 1      in   90 00 7F", "MIDI        out  90 00 7F",
           "SysEx layout information: 16 columns, 16 rows, 2 colours" })
        EXPECT_TRUE(shows(view, utf8(expected))) << expected << "\n" << view.shownText();

    // The counters have one line for each link. Both Note Ons count as MIDI in, the dropped one
    // included; the pad's press is the one message in at slot 1.
    const auto counters = juce::StringArray::fromLines(view.countersText());
    EXPECT_TRUE(counters[0].startsWith("MIDI    in        2   out")) << counters[0];
    EXPECT_TRUE(counters[0].contains("dropped: lights nothing 1")) << counters[0];
    EXPECT_TRUE(counters[2].startsWith("Slot 1  in        1   out")) << counters[2];
}

TEST_F(Monitor, PauseClearFilterAndSaveWorkOnTheLinesShown)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    seed({ { "midiIn", "Sequencer" } });
    start();
    auto& view = main->monitorWindow->view;
    view.setReading(true);
    // Sends a Note On for row 1 and returns once its LED is green (1) and the view has had time to
    // read the line. A failed ASSERT leaves only this lambda; the test itself goes on.
    const auto deliverAndWait = [&](int key)
    {
        sequencerIn.post(juce::MidiMessage(0x91, key, 1));
        ASSERT_TRUE(sequencerIn.waitUntilIdle());
        ASSERT_TRUE(pumpUntil([&] { return engine().getLed(key, 1) == 1; }));
        // The view is woken at most once per interval, so two of them leave room for a wake that
        // has just passed.
        pumpFor(2 * (int) TrafficMonitor::minWakeIntervalMs);
    };

    deliverAndWait(1);
    ASSERT_TRUE(shows(view, "key 1 vel 1"));

    // A pause holds back the display and not the recording: the line of key 2 must be there as
    // soon as the pause ends, with no pumping in between.
    view.setPaused(true);
    deliverAndWait(2);
    EXPECT_FALSE(shows(view, "key 2 vel 1")) << "shown while paused";
    view.setPaused(false);
    EXPECT_TRUE(shows(view, "key 2 vel 1")) << "lost by the pause";

    // The filter takes a link's number, or -1 for all links. It hides lines without discarding
    // them, so going back to MIDI shows them again.
    view.setLinkFilter((int) TrafficLink::osc);
    EXPECT_TRUE(shownLines(view).isEmpty()) << view.shownText();
    view.setLinkFilter((int) TrafficLink::midi);
    EXPECT_TRUE(shows(view, "key 2 vel 1"));
    view.setLinkFilter(-1);

    const auto file = juce::File::createTempFile(".txt");
    ASSERT_TRUE(view.saveTo(file));
    EXPECT_EQ(file.loadFileAsString(), view.shownText());
    EXPECT_TRUE(file.loadFileAsString().startsWith("     time (ms)  link"));
    file.deleteFile();

    // Clearing empties the lines and also sets the counters back to zero.
    view.clear();
    EXPECT_TRUE(shownLines(view).isEmpty());
    EXPECT_TRUE(view.countersText().startsWith("MIDI    in        0   out        0"))
        << view.countersText();
    deliverAndWait(3);
    EXPECT_EQ(shownLines(view).size(), 1) << view.shownText();
}

TEST_F(Monitor, TheTracePrintsEveryLineFromTheStartOn)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    seed({ { "midiIn", "Sequencer" } });
    start();
    // Sent before the trace starts: the trace must begin with the lines already recorded, so this
    // message becomes its first line.
    sequencerIn.post(juce::MidiMessage(0x93, 5, 100));
    ASSERT_TRUE(pumpUntil([&] { return engine().getLed(5, 3) == 3; }));

    TraceFile trace;
    core->startTrace(trace.writer);
    sequencerIn.post(juce::MidiMessage(0x93, 6, 1));
    ASSERT_TRUE(pumpUntil([&] { return trace.lines().size() >= 2; }));
    // The wait above ends at two lines or more; stopping before the exact count is taken lets any
    // surplus line be caught.
    stop();

    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 2) << lines.joinIntoString("\n");
    // Only the end of the line is compared, as what precedes it is not fixed by the test. The
    // bytes are padded to a column of 31 characters: "93 05 64" takes 8 and 23 spaces follow. Hex
    // 64 is the velocity 100.
    EXPECT_TRUE(lines[0].endsWith(utf8("MIDI        in   93 05 64") +
                                  juce::String().paddedRight(' ', 23) +
                                  utf8(" Note On ch 3 key 5 vel 100 → LED (5, 3) yellow")))
        << lines[0];
    EXPECT_TRUE(lines[1].endsWith(utf8("Note On ch 3 key 6 vel 1 → LED (6, 3) green"))) << lines[1];
}

/** A point of the matrix's own frame on the button of cell (x, y). */
juce::Point<int> cellPoint(const KovClass& kov, int x, int y)
{
    // Tries a point every 4 pixels, row by row, and takes the first that hits the cell, so the
    // test needs no knowledge of the matrix's layout or size.
    for (int py = 0; py < kov.getHeight(); py += 4)
        for (int px = 0; px < kov.getWidth(); px += 4)
            if (const auto hit = kov.hitTest({ px, py }); hit.hit && hit.x == x && hit.y == y)
                return { px, py };
    // ADD_FAILURE marks the test as failed but does not end it; the caller goes on with the point
    // (0, 0).
    ADD_FAILURE() << "no button for cell " << x << ", " << y;
    return {};
}

TEST_F(Monitor, TheTraceEndsWithTheReleasesSentAtTheQuit)
{
    auto& sequencerOut = devices->addOutput("Sequencer");
    seed({ { "midiOut", "Sequencer" } });
    start();
    TraceFile trace;
    core->startTrace(trace.writer);

    // Held with the mouse until the quit, which releases it as the last message out.
    auto& kov = *main->kovClass;
    const auto at = cellPoint(kov, 2, 0).toFloat();
    kov.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f,
                                   0.0f, 0.0f, 0.0f, 0.0f, &kov, &kov, juce::Time::getCurrentTime(),
                                   at, juce::Time::getCurrentTime(), 1, false));
    // The press must be in the trace before the quit, so that the release is the only message of
    // this button still to come.
    ASSERT_TRUE(pumpUntil([&] { return trace.has(utf8("→ button (2, 0) pressed")); }));
    stop();

    // The release goes out as a Note On with velocity 0, not as a Note Off.
    ASSERT_EQ(bytes(sequencerOut).back(), (std::vector<int>{ 0x90, 2, 0 }));
    const auto lines = trace.lines();
    EXPECT_TRUE(lines[lines.size() - 1].endsWith(
        utf8("MIDI        out  90 02 00") + juce::String().paddedRight(' ', 23) +
        utf8(" Note On ch 0 key 2 vel 0 → button (2, 0) released")))
        << lines.joinIntoString("\n");
}

/** Hands a message to the matrix's MIDI input and waits until the view has read it. */
void deliver(VirtualMidiInput& input, const juce::MidiMessage& message)
{
    // The ASSERT returns from this helper only, so a caller continues after a failure here.
    input.post(message);
    ASSERT_TRUE(input.waitUntilIdle());
    pumpFor(3 * (int) TrafficMonitor::minWakeIntervalMs);
}

int countShown(MonitorView& view, const juce::String& text)
{
    // Counts lines, not occurrences: a line that holds the text twice counts once.
    int n = 0;
    for (const auto& line : shownLines(view))
        n += line.contains(text) ? 1 : 0;
    return n;
}

TEST_F(Monitor, KeepAlivesAreHiddenUntilTheSwitchIsTurnedOff)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    devices->addOutput("Sequencer");
    seed({ { "midiIn", "Sequencer" }, { "midiOut", "Sequencer" } });
    start();
    auto& view = main->monitorWindow->view;
    view.setReading(true);

    const juce::uint8 ping[] = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 };
    const juce::uint8 layoutRequest[] = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 };
    deliver(sequencerIn, juce::MidiMessage(ping, (int) sizeof ping));
    deliver(sequencerIn, juce::MidiMessage(layoutRequest, (int) sizeof layoutRequest));
    // The ping and its acknowledgement are both keep-alives and hidden by default, while the
    // layout request between the same two devices is shown.
    EXPECT_EQ(countShown(view, "SysEx ping"), 0) << view.shownText();
    EXPECT_EQ(countShown(view, "SysEx acknowledge"), 0) << view.shownText();
    EXPECT_EQ(countShown(view, utf8("SysEx layout request → answered")), 1) << view.shownText();

    // The matrix's own keep-alive, 5 s after its start: the layout information, as nothing has
    // set an LED; shown only with the switch off.
    const auto layouts = [&](bool hiding)
    {
        view.setHidingKeepAlives(hiding);
        return countShown(view, "SysEx layout information");
    };
    // The limit of 8 s leaves a margin over the 5 s keep-alive. The order in which the two sides
    // are evaluated is unspecified, so the switch may be left in either position; the calls below
    // set it anew.
    ASSERT_TRUE(pumpUntil([&] { return layouts(false) > layouts(true); }, 8000))
        << view.shownText();
    const auto answers = layouts(true);
    EXPECT_GE(answers, 1) << "the answer to the request is no keep-alive";
    // The one line more is the matrix's own keep-alive: with 1 answer shown while hiding, 2 lines
    // show without it. This call also leaves the switch off, which the next two checks need.
    EXPECT_EQ(layouts(false), answers + 1) << view.shownText();
    EXPECT_EQ(countShown(view, utf8("SysEx ping → acknowledged")), 1) << view.shownText();
    EXPECT_EQ(countShown(view, "SysEx acknowledge"), 1) << view.shownText();
}

TEST_F(Monitor, TheTextFilterShowsTheLinesThatContainItInAnyCase)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    seed({ { "midiIn", "Sequencer" } });
    start();
    auto& view = main->monitorWindow->view;
    view.setReading(true);
    for (int key = 1; key <= 3; ++key)
        deliver(sequencerIn, juce::MidiMessage(0x91, key, 1));

    // The lines read "key 2 vel 1" in small letters, so this matches only if case is ignored.
    view.setTextFilter("KEY 2 VEL");
    EXPECT_EQ(shownLines(view).size(), 1) << view.shownText();
    view.setLinkFilter((int) TrafficLink::osc);
    EXPECT_EQ(shownLines(view).size(), 0) << "both filters apply";
    view.setLinkFilter(-1);

    deliver(sequencerIn, juce::MidiMessage(0x91, 2, 1));
    deliver(sequencerIn, juce::MidiMessage(0x91, 4, 1));
    // The earlier line of key 2 and the new one; key 4 is recorded but does not pass.
    EXPECT_EQ(shownLines(view).size(), 2) << "new lines pass the filter too\n" << view.shownText();

    view.setTextFilter({});
    // Without a text filter all five lines show, 3 from the loop and 2 delivered under the filter,
    // so filtering has lost none.
    EXPECT_EQ(countShown(view, "vel 1 "), 5) << view.shownText();
}

TEST_F(Monitor, CopyAndSaveGiveEveryByteOfALongMessage)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    seed({ { "midiIn", "Sequencer" } });
    start();
    auto& view = main->monitorWindow->view;
    view.setReading(true);

    std::vector<juce::uint8> sysex{ 0xF0 };
    juce::StringArray hex{ "F0" };
    for (int i = 0; i < 298; ++i)
    {
        // Data bytes inside a SysEx must stay below 0x80, so the count wraps: i = 128 gives 0
        // again. With F0 and F7 the 298 bytes make 300.
        sysex.push_back((juce::uint8)(i & 0x7F));
        // Two digits in capitals, as the view writes them: 10 becomes "0A".
        hex.add(juce::String::toHexString(i & 0x7F).paddedLeft('0', 2).toUpperCase());
    }
    sysex.push_back(0xF7);
    hex.add("F7");
    deliver(sequencerIn, juce::MidiMessage(sysex.data(), (int) sysex.size()));

    const auto lines = shownLines(view);
    ASSERT_EQ(lines.size(), 1) << view.shownText();
    EXPECT_TRUE(lines[0].contains("in   " + hex.joinIntoString(" ") +
                                  " SysEx of 300 bytes: lights nothing"))
        << lines[0];

    const auto file = juce::File::createTempFile(".txt");
    ASSERT_TRUE(view.saveTo(file));
    EXPECT_EQ(file.loadFileAsString(), view.shownText());
    file.deleteFile();
}

juce::ListBox& listOf(MonitorView& view)
{
    for (auto* child : view.getChildren())
        if (auto* list = dynamic_cast<juce::ListBox*>(child))
            return *list;
    // There is no list to return a reference to, so the exception ends the test, which GoogleTest
    // reports as a failure.
    throw std::logic_error("the Monitor view has no list");
}

bool showsTheLastRow(juce::ListBox& list)
{
    // True when the lower edge of the visible part reaches the end of the content, and also when
    // all rows fit without scrolling.
    const auto* viewport = list.getViewport();
    return viewport->getViewPositionY() + viewport->getViewHeight() >=
           viewport->getViewedComponent()->getHeight();
}

TEST_F(Monitor, TheListFollowsTheNewestLineWhenResizedAtTheEnd)
{
    auto& sequencerIn = devices->addInput("Sequencer");
    seed({ { "midiIn", "Sequencer" } });
    start();
    auto& view = main->monitorWindow->view;
    view.setReading(true);
    // The remainder keeps the keys within columns 0 to 15. Repeated messages for a lit LED still
    // give a line each, so 60 are expected.
    for (int i = 0; i < 60; ++i)
        sequencerIn.post(juce::MidiMessage(0x91, i % 16, 1));
    ASSERT_TRUE(sequencerIn.waitUntilIdle());
    ASSERT_TRUE(pumpUntil([&] { return shownLines(view).size() >= 60; }));

    auto& list = listOf(view);
    ASSERT_TRUE(showsTheLastRow(list));
    view.setSize(view.getWidth(), view.getHeight() - 150);
    EXPECT_TRUE(showsTheLastRow(list)) << "made smaller at the end";
    deliver(sequencerIn, juce::MidiMessage(0x91, 1, 1));
    EXPECT_TRUE(showsTheLastRow(list)) << "the next line after the resize";

    // Away from the end the list must no longer follow, or a resize would take the reader from the
    // lines being read.
    list.getViewport()->setViewPosition(0, 0);
    view.setSize(view.getWidth(), view.getHeight() - 20);
    EXPECT_EQ(list.getViewport()->getViewPositionY(), 0) << "scrolled up, it stays";
}

TEST(MonitorWindow, CtrlMIsItsShortcut)
{
    EXPECT_TRUE(
        MonitorWindow::isShortcut(juce::KeyPress('m', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE(
        MonitorWindow::isShortcut(juce::KeyPress('M', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(MonitorWindow::isShortcut(juce::KeyPress('m')));
    // The modifiers must match exactly: Ctrl with Alt held as well is another shortcut.
    EXPECT_FALSE(MonitorWindow::isShortcut(juce::KeyPress(
        'm', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0)));
}
} // namespace
