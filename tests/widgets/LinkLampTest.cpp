#include "widgets/LinkLamp.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
juce::Colour centreColour(LinkLamp& lamp)
{
    juce::Image image(juce::Image::ARGB, LinkLamp::size, LinkLamp::size, true);
    juce::Graphics g(image);
    lamp.paint(g);
    return image.getPixelAt(LinkLamp::size / 2, LinkLamp::size / 2);
}

TEST(LinkLamp, StatesShowTheirColourAndTooltip)
{
    using State = LinkLamp::State;
    LinkLamp lamp("MIDI OUT");
    EXPECT_EQ(lamp.getState(), State::off);
    EXPECT_TRUE(lamp.getTooltip().startsWith("MIDI OUT: off since "));

    const struct
    {
        const char* chosen;
        bool open;
        State state;
        const char* tooltip;
    } cases[] = {
        { "KOV (virtual port)", true, State::connected,
          "MIDI OUT: KOV (virtual port), connected since " },
        { "Synth", false, State::missing, "MIDI OUT: Synth, missing since " },
        { "<< none >>", false, State::off, "MIDI OUT: off since " },
        { "", false, State::off, "MIDI OUT: off since " },
    };
    for (const auto& c : cases)
    {
        lamp.showChoice(c.chosen, c.open);
        EXPECT_EQ(lamp.getState(), c.state) << c.chosen;
        const auto tooltip = lamp.getTooltip();
        EXPECT_TRUE(tooltip.startsWith(c.tooltip)) << tooltip;
        // The time of the change, as hh:mm:ss.
        const auto time = tooltip.fromLastOccurrenceOf(" since ", false, false);
        EXPECT_EQ(time.length(), 8) << tooltip;
        EXPECT_TRUE(time.containsOnly("0123456789:")) << tooltip;
        EXPECT_EQ(centreColour(lamp), LinkLamp::colourOf(c.state)) << c.chosen;
    }

    lamp.show(State::connecting, "host:10001");
    EXPECT_TRUE(lamp.getTooltip().startsWith("MIDI OUT: host:10001, connecting since "));
    EXPECT_EQ(LinkLamp::colourOf(State::connecting), LinkLamp::colourOf(State::missing));
    EXPECT_NE(LinkLamp::colourOf(State::connected), LinkLamp::colourOf(State::off));
    EXPECT_NE(LinkLamp::colourOf(State::missing), LinkLamp::colourOf(State::off));
}

TEST(LinkLamp, TheDetailIsReadWhenTheTooltipIsShown)
{
    LinkLamp lamp("Slot 1");
    juce::String model;
    lamp.setDetail([&model] { return model; });
    lamp.show(LinkLamp::State::connected, "MIDI OUT1 LPX MIDI");
    const auto plain = lamp.getTooltip();
    EXPECT_FALSE(plain.contains(";")) << plain;
    model = "Launchpad X";
    EXPECT_EQ(lamp.getTooltip(), plain + "; Launchpad X");
}

TEST(LinkLamp, TheTimeChangesOnlyWithTheStateOrThePort)
{
    LinkLamp lamp("MIDI IN");
    lamp.show(LinkLamp::State::connected, "Keys");
    const auto tooltip = lamp.getTooltip();
    pumpFor(1100);
    lamp.show(LinkLamp::State::connected, "Keys");
    EXPECT_EQ(lamp.getTooltip(), tooltip);
    lamp.show(LinkLamp::State::connected, "Pads");
    EXPECT_NE(lamp.getTooltip().fromLastOccurrenceOf(" since ", false, false),
              tooltip.fromLastOccurrenceOf(" since ", false, false));
}

// A flash shows brighter for a moment, then the lamp is as before and nothing keeps ticking.
TEST(LinkLamp, AFlashIsShortAndStopsItself)
{
    LinkLamp lamp("OSC");
    lamp.show(LinkLamp::State::connected, "host:10001");
    const auto steady = centreColour(lamp);
    lamp.flash();
    EXPECT_TRUE(lamp.isFlashing());
    EXPECT_GT(centreColour(lamp).getBrightness(), steady.getBrightness());
    EXPECT_TRUE(pumpUntil([&] { return !lamp.isFlashing(); }, 1000));
    EXPECT_EQ(centreColour(lamp), steady);
}
} // namespace
