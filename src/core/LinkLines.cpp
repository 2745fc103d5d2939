/*
 * Turns status changes of the core's links into console lines. The three callbacks carry no detail
 * of what changed, so they read the current status from core, build the line and pass it to show,
 * which compares it with the copy kept in printed and writes only on a difference. The OSC
 * callback is the exception: short of connected, it stores the status without printing.
 */
#include "core/LinkLines.h"

namespace
{
// Indexes into printed; slots follow from 3, so slot index 0 has entry 3 and prints as "Slot 1".
constexpr size_t midiInLink = 0, midiOutLink = 1, oscLink = 2, firstSlotLink = 3;
} // namespace

LinkLines::LinkLines(KovCore& kovCore, ConsoleWriter& writer)
    : core(kovCore)
    , output(writer)
{
    core.addListener(this);
    core.getMidiIn().addListener(this);
    core.getMidiOut().addListener(this);
    for (int i = 0; i < LaunchpadController::numSlots; ++i)
        core.getLaunchpads().getSlot(i).addListener(this);
}

// Undoes the constructor's registrations, so that core and its ports keep no pointer to this
// object.
LinkLines::~LinkLines()
{
    for (int i = 0; i < LaunchpadController::numSlots; ++i)
        core.getLaunchpads().getSlot(i).removeListener(this);
    core.getMidiOut().removeListener(this);
    core.getMidiIn().removeListener(this);
    core.removeListener(this);
}

void LinkLines::oscChanged()
{
    const auto& status = core.getOscStatus();
    // Its failures the link has said itself; connecting says nothing yet.
    if (status.state == LinkStatus::State::connected)
        show(oscLink, "[OSC] connected to " + status.port, status);
    else
        printed[oscLink] = status;
}

void LinkLines::chosenPortChanged()
{
    for (auto [link, caption, port] : { std::tuple{ midiInLink, "MIDI IN", &core.getMidiIn() },
                                        std::tuple{ midiOutLink, "MIDI OUT", &core.getMidiOut() } })
    {
        const auto& status = port->getStatus();
        show(link,
             "[MIDI] " + juce::String(caption) + ": " + status.port + ", " +
                 LinkStatus::wordOf(status.state),
             status);
    }
}

void LinkLines::slotChanged()
{
    for (int i = 0; i < LaunchpadController::numSlots; ++i)
    {
        const auto& status = core.getLaunchpads().getSlot(i).getStatus();
        show(firstSlotLink + (size_t) i,
             "[MIDI] Slot " + juce::String(i + 1) + ": " + status.port + ", " +
                 LinkStatus::wordOf(status.state),
             status);
    }
}

void LinkLines::show(size_t link, const juce::String& line, const LinkStatus& status)
{
    auto& last = printed[link];
    const auto changed = status.state != last.state || status.port != last.port;
    // Stored before the off test: connected, off, then connected on the same port prints the
    // connected line twice.
    last = status;
    if (changed && status.state != LinkStatus::State::off)
        output.writeLine(line.toStdString());
}
