#include "monitor/MonitorView.h"
#include "monitor/MonitorWindow.h"

#include "settings/SettingsKeys.h"
#include "support/PanelFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
using Monitor = PanelFixture;

/** The lines that the Monitor view shows, without the column heads. */
juce::StringArray shownLines(MonitorView& view)
{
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
    seed({ { "midiIn", "Sequencer" },
           { "midiOut", "Sequencer" },
           { "controller", "Novation Launchpad" },
           { SettingsKeys::extCtrlMidiIn(1), "Launchpad Mini" },
           { SettingsKeys::extCtrlMidiOut(1), "Launchpad Mini" } });
    start();
    auto& view = main->monitorWindow->view;
    view.setReading(true);

    sequencerIn.post(juce::MidiMessage(0x90, 0, 127));
    sequencerIn.post(juce::MidiMessage(0x90, 80, 1));
    ASSERT_TRUE(pumpUntil([&] { return main->kovClass->getLed(0, 0) == 3; }));
    padIn.post(juce::MidiMessage(0x90, 0, 127));
    ASSERT_TRUE(pumpUntil(
        [&]
        { return sequencerOut.messages().size() >= 1 && shows(view, "button (0, 0) pressed"); }));

    for (const auto* expected :
         { "MIDI        in   90 00 7F", "Note On ch 0 key 0 vel 127 → LED (0, 0) yellow",
           "Note On ch 0 key 80 vel 1: lights nothing", "Slot 1      out  90 00 ",
           "Slot 1      in   90 00 7F", "MIDI        out  90 00 7F",
           "SysEx layout information: 16 columns, 16 rows, 2 colours" })
        EXPECT_TRUE(shows(view, utf8(expected))) << expected << "\n" << view.shownText();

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
    const auto deliverAndWait = [&](int key)
    {
        sequencerIn.post(juce::MidiMessage(0x91, key, 1));
        ASSERT_TRUE(sequencerIn.waitUntilIdle());
        ASSERT_TRUE(pumpUntil([&] { return main->kovClass->getLed(key, 1) == 1; }));
        pumpFor(2 * (int) TrafficMonitor::minWakeIntervalMs);
    };

    deliverAndWait(1);
    ASSERT_TRUE(shows(view, "key 1 vel 1"));

    view.setPaused(true);
    deliverAndWait(2);
    EXPECT_FALSE(shows(view, "key 2 vel 1")) << "shown while paused";
    view.setPaused(false);
    EXPECT_TRUE(shows(view, "key 2 vel 1")) << "lost by the pause";

    view.setFilter((int) TrafficLink::osc);
    EXPECT_TRUE(shownLines(view).isEmpty()) << view.shownText();
    view.setFilter((int) TrafficLink::midi);
    EXPECT_TRUE(shows(view, "key 2 vel 1"));
    view.setFilter(-1);

    const auto file = juce::File::createTempFile(".txt");
    ASSERT_TRUE(view.saveTo(file));
    EXPECT_EQ(file.loadFileAsString(), view.shownText());
    EXPECT_TRUE(file.loadFileAsString().startsWith("  time (ms)  link"));
    file.deleteFile();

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
    sequencerIn.post(juce::MidiMessage(0x93, 5, 100));
    ASSERT_TRUE(pumpUntil([&] { return main->kovClass->getLed(5, 3) == 3; }));

    auto* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    main->startTrace(stream);
    sequencerIn.post(juce::MidiMessage(0x93, 6, 1));
    const auto printed = [stream]
    {
        std::fflush(stream);
        std::rewind(stream);
        juce::MemoryOutputStream text;
        char buffer[4096];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, stream))
            text.write(buffer, n);
        std::fseek(stream, 0, SEEK_END);
        return juce::StringArray::fromLines(text.toUTF8().trimEnd());
    };
    ASSERT_TRUE(pumpUntil([&] { return printed().size() >= 2; }));
    main.reset(); // the trace goes before the stream is closed
    panel.reset();

    const auto lines = printed();
    std::fclose(stream);
    ASSERT_EQ(lines.size(), 2) << lines.joinIntoString("\n");
    EXPECT_TRUE(lines[0].endsWith(utf8("MIDI        in   93 05 64") +
                                  juce::String().paddedRight(' ', 23) +
                                  utf8(" Note On ch 3 key 5 vel 100 → LED (5, 3) yellow")))
        << lines[0];
    EXPECT_TRUE(lines[1].endsWith(utf8("Note On ch 3 key 6 vel 1 → LED (6, 3) green"))) << lines[1];
}

TEST(MonitorWindow, CtrlMIsItsShortcut)
{
    EXPECT_TRUE(
        MonitorWindow::isShortcut(juce::KeyPress('m', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE(
        MonitorWindow::isShortcut(juce::KeyPress('M', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(MonitorWindow::isShortcut(juce::KeyPress('m')));
    EXPECT_FALSE(MonitorWindow::isShortcut(juce::KeyPress(
        'm', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0)));
}
} // namespace
