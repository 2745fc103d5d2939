/*
 * Draws a round lamp coloured by a link's state and describes that state in its tooltip. show
 * stores a status and refreshes both, while flash starts a timer whose callback ends the flash.
 */
#include "widgets/LinkLamp.h"

LinkLamp::LinkLamp(const juce::String& linkCaption)
    : caption(linkCaption)
{
    setSize(size, size);
    updateTooltip();
}

void LinkLamp::show(const LinkStatus& newStatus)
{
    // The port and start time count too, because the tooltip shows them even when the colour stays
    // the same.
    if (newStatus.state == status.state && newStatus.port == status.port &&
        newStatus.since == status.since)
        return;

    status = newStatus;
    updateTooltip();
    repaint();
}

void LinkLamp::setDetail(std::function<juce::String()> newDetail)
{
    detail = std::move(newDetail);
}

juce::String LinkLamp::getTooltip()
{
    // Asked afresh on each call, so the detail is current without a call to show.
    const auto text = detail != nullptr ? detail() : juce::String();
    return SettableTooltipClient::getTooltip() + (text.isNotEmpty() ? "; " + text : juce::String());
}

void LinkLamp::flash()
{
    // Flashing again while the timer runs restarts the full interval.
    startTimer(flashMs);
    repaint();
}

void LinkLamp::timerCallback()
{
    // JUCE timers repeat until stopped.
    stopTimer();
    repaint();
}

void LinkLamp::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced(0.5f);
    auto colour = colourOf(status.state);
    if (isFlashing())
        colour = colour.brighter(0.8f);
    g.setColour(colour);
    g.fillEllipse(area);
    g.setColour(colour.darker(0.6f));
    g.drawEllipse(area, 1.0f);
}

juce::Colour LinkLamp::colourOf(State state)
{
    switch (state)
    {
        case State::connected:
            return juce::Colour(0xff20b020);
        case State::missing:
        case State::connecting:
            return juce::Colour(0xffffa000);
        case State::off:
            break;
    }
    return juce::Colour(0xff8c8c8c);
}

void LinkLamp::updateTooltip()
{
    setTooltip(caption + ": " + (status.port.isNotEmpty() ? status.port + ", " : juce::String()) +
               LinkStatus::wordOf(status.state) + " since " + status.since.formatted("%H:%M:%S"));
}
