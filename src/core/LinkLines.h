#pragma once

#include "console/ConsoleWriter.h"
#include "core/KovCore.h"

#include <array>

/** The lines that the program without a window prints for its links, where no lamp shows them:
    one line each time a link comes up or goes missing, "[MIDI] MIDI OUT: Synth, connected",
    "[MIDI] Slot 1: MIDI IN1 Pads (missing), MIDI OUT1 Pads, missing" and "[OSC] connected to
    127.0.0.1:10001, local port 10000"; the OSC link prints its failures itself ("[OSC]" and the
    cause). A link that is off says nothing. Message thread. */
class LinkLines : private KovCore::Listener,
                  private ChosenPort::Listener,
                  private LaunchpadSlot::Listener
{
public:
    /** Prints the links of core, which must outlive this, to output from now on. */
    LinkLines(KovCore& core, ConsoleWriter& output);
    ~LinkLines() override;

private:
    void oscChanged() override;
    void chosenPortChanged() override;
    void slotChanged() override;

    /** Prints the link's line when its status differs from the one last printed. */
    void show(size_t link, const juce::String& line, const LinkStatus& status);

    KovCore& core;
    ConsoleWriter& output;

    // MIDI IN, MIDI OUT, OSC, then the slots.
    static constexpr size_t numLinks = 3 + LaunchpadController::numSlots;
    std::array<LinkStatus, numLinks> printed;
};
