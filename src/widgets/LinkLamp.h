#pragma once

#include "ports/LinkStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A small round lamp beside a link's controls that shows the link's state at a glance: green
    while connected, amber while chosen but missing (or while a connection is being attempted),
    grey while off. Its tooltip names the link, the port and since when the state holds, e.g.
    "MIDI OUT: Synth, connected since 16:42:05". It belongs to the panel that draws it: it is
    no LED of the matrix and nothing of it reaches a sequencer. Message thread. */
class LinkLamp : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    using State = LinkStatus::State;

    /** caption names the link in the tooltip ("MIDI OUT"). The lamp starts off. */
    explicit LinkLamp(const juce::String& caption);

    /** Shows the link's status: its state, its port (empty for none) and since when. */
    void show(const LinkStatus& status);

    /** Something the tooltip names after the time, read whenever the tooltip is shown (such as
        the model a Launchpad slot drives, known only a moment after its port opens); an empty
        text adds nothing. */
    void setDetail(std::function<juce::String()> detail);

    /** The state's tooltip, then "; " and the detail, if any. */
    juce::String getTooltip() override;

    State getState() const noexcept { return status.state; }

    /** A short blink of activity: the lamp shows brighter for flashMs, then as before. */
    void flash();
    bool isFlashing() const noexcept { return isTimerRunning(); }

    void paint(juce::Graphics& g) override;

    static juce::Colour colourOf(State state);

    static constexpr int size = 10;
    static constexpr int flashMs = 60;

private:
    void timerCallback() override;
    void updateTooltip();

    const juce::String caption;
    LinkStatus status;
    std::function<juce::String()> detail;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LinkLamp)
};
