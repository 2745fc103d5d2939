/*
 * Draws a LinkLamp into an image and reads its tooltip, so that no window is needed. Each state
 * goes in through show as a LinkStatus, and the tests compare what comes out with colourOf and
 * with the status itself. Just the flash needs the message loop, which ends it after a moment.
 */
#include "widgets/LinkLamp.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
// Paints the lamp onto a transparent image and takes the middle pixel, which lies inside the lamp
// and away from its edge.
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
        State state;
        const char* port;
        const char* tooltip;
    } cases[] = {
        { State::connected, "KOV (virtual port)",
          "MIDI OUT: KOV (virtual port), connected since " },
        { State::missing, "Synth", "MIDI OUT: Synth, missing since " },
        { State::connecting, "host:10001", "MIDI OUT: host:10001, connecting since " },
        { State::off, "", "MIDI OUT: off since " },
    };
    LinkStatus status;
    for (const auto& c : cases)
    {
        // Each status is derived from the one before, so the cases run as a chain of changes that
        // ends at off again.
        status = status.with(c.state, c.port);
        lamp.show(status);
        EXPECT_EQ(lamp.getState(), c.state) << c.port;
        const auto tooltip = lamp.getTooltip();
        EXPECT_TRUE(tooltip.startsWith(c.tooltip)) << tooltip;
        // The time of the change, as hh:mm:ss.
        const auto time = tooltip.fromLastOccurrenceOf(" since ", false, false);
        // Compared with the time in the status and not with the clock, so a second that passes
        // during the test does no harm.
        EXPECT_EQ(time, status.since.formatted("%H:%M:%S")) << tooltip;
        EXPECT_EQ(centreColour(lamp), LinkLamp::colourOf(c.state)) << c.port;
    }
    // These two share a colour, so the tooltip has to tell them apart.
    EXPECT_EQ(LinkLamp::colourOf(State::connecting), LinkLamp::colourOf(State::missing));
    EXPECT_NE(LinkLamp::colourOf(State::connected), LinkLamp::colourOf(State::off));
    EXPECT_NE(LinkLamp::colourOf(State::missing), LinkLamp::colourOf(State::off));
}

TEST(LinkLamp, TheDetailIsReadWhenTheTooltipIsShown)
{
    LinkLamp lamp("Slot 1");
    juce::String model;
    // The lambda refers to the local variable, which must therefore outlive its use by the lamp.
    // While the text is empty, the tooltip has no "; " part.
    lamp.setDetail([&model] { return model; });
    lamp.show(LinkStatus().with(LinkLamp::State::connected, "MIDI OUT1 LPX MIDI"));
    const auto plain = lamp.getTooltip();
    EXPECT_FALSE(plain.contains(";")) << plain;
    model = "Launchpad X";
    // No new call of show or setDetail in between: the tooltip asks for the detail each time.
    EXPECT_EQ(lamp.getTooltip(), plain + "; Launchpad X");
}

// A flash shows brighter for a moment, then the lamp is as before and nothing keeps ticking.
TEST(LinkLamp, AFlashIsShortAndStopsItself)
{
    LinkLamp lamp("OSC");
    lamp.show(LinkStatus().with(LinkLamp::State::connected, "host:10001"));
    // Taken before the flash, as the measure for both the brighter colour and the return to
    // normal.
    const auto steady = centreColour(lamp);
    lamp.flash();
    EXPECT_TRUE(lamp.isFlashing());
    EXPECT_GT(centreColour(lamp).getBrightness(), steady.getBrightness());
    EXPECT_TRUE(pumpUntil([&] { return !lamp.isFlashing(); }, 1000));
    EXPECT_EQ(centreColour(lamp), steady);
}
} // namespace
