/*
 * Checks how device lists are compared with those of the update before, and which identifiers the
 * listeners are told have vanished. A first update sets the starting point, a listener joins, and
 * a second update brings the change under test. Devices are matched by identifier, so a new name
 * or a new order is told as a change without any vanished device.
 */
#include "midi/MidiDeviceChanges.h"
#include "support/DeviceChangeRecorder.h"

#include <gtest/gtest.h>

namespace
{
using Devices = juce::Array<juce::MidiDeviceInfo>;

// synth and renamedSynth share an identifier under two names, while pad and secondPad share a name
// under two identifiers. This lets the cases tell a rename from another device.
const juce::MidiDeviceInfo pad("Launchpad", "20-0"), synth("Synth", "24-0"),
    renamedSynth("Synth 2", "24-0"), secondPad("Launchpad", "28-0");
} // namespace

TEST(MidiDeviceChanges, TellsWhenTheListsDifferOrAListedDeviceWentAway)
{
    // wentAway is handed to update as the announced departures. vanished is what the listener
    // should hear, and it is compared only when told is true.
    struct Case
    {
        const char* name;
        Devices inputs, outputs;
        juce::StringArray wentAway;
        bool told;
        juce::StringArray vanished;
    };
    // Each case starts from inputs { pad, synth } and outputs { pad }.
    const Case cases[] = {
        { "nothing changed", { pad, synth }, { pad }, {}, false, {} },
        { "only a port that was not listed went away (the program's own connection)",
          { pad, synth },
          { pad },
          { "129-3" },
          false,
          {} },
        { "a device appeared", { pad, synth, secondPad }, { pad }, {}, true, {} },
        { "an input went away", { synth }, { pad }, { "20-0" }, true, { "20-0" } },
        { "an output is no longer listed, unannounced (a rescan)",
          { pad, synth },
          {},
          {},
          true,
          { "20-0" } },
        { "a device went away and is back under its identifier",
          { pad, synth },
          { pad },
          { "24-0" },
          true,
          { "24-0" } },
        { "a device was renamed: its ports still reach it",
          { pad, renamedSynth },
          { pad },
          {},
          true,
          {} },
        { "the order changed", { synth, pad }, { pad }, {}, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiDeviceChanges changes;
        // Done before the listener joins, so the notice for these first lists isn't counted.
        changes.update({ pad, synth }, { pad }, {});
        DeviceChangeRecorder listener;
        changes.addListener(&listener);

        changes.update(c.inputs, c.outputs, c.wentAway);
        // Asserted, not just expected, since told[0] below doesn't exist when no notice came.
        ASSERT_EQ(listener.told.size(), c.told ? 1u : 0u);
        if (c.told)
        {
            EXPECT_EQ(listener.told[0], c.vanished);
        }

        // What was handed over is what the next update is compared with.
        changes.update(c.inputs, c.outputs, {});
        // The count includes the notice from before: it stays at 1 after a change and at 0
        // otherwise.
        EXPECT_EQ(listener.told.size(), c.told ? 1u : 0u);
        // The recorder is declared after changes and so destroyed before it; it has to leave the
        // listeners first.
        changes.removeListener(&listener);
    }
}

TEST(MidiDeviceChanges, TheFirstUpdateComparesWithEmptyListsAndRemovedListenersHearNothing)
{
    MidiDeviceChanges changes;
    DeviceChangeRecorder first, second;
    changes.addListener(&first);
    changes.addListener(&second);

    changes.update({ pad }, {}, {});
    changes.removeListener(&second);
    // pad leaves the lists with no announcement, so the "20-0" expected below comes from comparing
    // the lists alone.
    changes.update({}, {}, {});

    ASSERT_EQ(first.told.size(), 2u);
    EXPECT_TRUE(first.told[0].isEmpty());
    EXPECT_EQ(first.told[1], juce::StringArray("20-0"));
    // second heard of pad appearing but had been removed before pad went, hence 1 against 2 for
    // first.
    EXPECT_EQ(second.told.size(), 1u);
}
