#include "widgets/LinkLamp.h"

#include "widgets/DeviceList.h"

namespace
{
const char* wordOf(LinkLamp::State state)
{
    switch (state)
    {
        case LinkLamp::State::connected:
            return "connected";
        case LinkLamp::State::missing:
            return "missing";
        case LinkLamp::State::connecting:
            return "connecting";
        case LinkLamp::State::off:
            break;
    }
    return "off";
}
} // namespace

LinkLamp::LinkLamp(const juce::String& linkCaption)
    : caption(linkCaption)
    , since(juce::Time::getCurrentTime())
{
    setSize(size, size);
    updateTooltip();
}

void LinkLamp::show(State newState, const juce::String& newPort)
{
    if (newState == state && newPort == port)
        return;

    state = newState;
    port = newPort;
    since = juce::Time::getCurrentTime();
    updateTooltip();
    repaint();
}

void LinkLamp::showChoice(const juce::String& chosen, bool open)
{
    const auto isChoice = DeviceList::isDeviceChoice(chosen);
    show(open       ? State::connected
         : isChoice ? State::missing
                    : State::off,
         isChoice ? chosen : juce::String());
}

void LinkLamp::setDetail(std::function<juce::String()> newDetail)
{
    detail = std::move(newDetail);
}

juce::String LinkLamp::getTooltip()
{
    const auto text = detail != nullptr ? detail() : juce::String();
    return SettableTooltipClient::getTooltip() + (text.isNotEmpty() ? "; " + text : juce::String());
}

void LinkLamp::flash()
{
    startTimer(flashMs);
    repaint();
}

void LinkLamp::timerCallback()
{
    stopTimer();
    repaint();
}

void LinkLamp::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced(0.5f);
    auto colour = colourOf(state);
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
    setTooltip(caption + ": " + (port.isNotEmpty() ? port + ", " : juce::String()) + wordOf(state) +
               " since " + since.formatted("%H:%M:%S"));
}
