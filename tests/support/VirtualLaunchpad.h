#pragma once

#include "launchpad/LaunchpadDetection.h"
#include "support/ForwardingMidiDevices.h"
#include "support/VirtualMidiInput.h"
#include "support/VirtualMidiOutput.h"

#include <optional>
#include <vector>

/** A virtual Launchpad of one model: a pair of virtual devices that answers a Device Inquiry as
    that model does. It forwards everything to target; an output port opened through it on
    output sends as usual and, for a Device Inquiry to every unit (or to the model's own ID),
    posts the model's reply on input, delivered on the input's own thread as a device answers.
    Models that give no reply stay silent.

    Hand it (or a ForwardingMidiDevices over it) to the component under test; several chain,
    each given the previous one as target. It must outlive the ports opened through it. */
class VirtualLaunchpad : public ForwardingMidiDevices
{
public:
    using Model = LaunchpadDetection::LaunchpadModel;

    VirtualLaunchpad(MidiDevices& target, VirtualMidiInput& input, VirtualMidiOutput& output,
                     Model model);

    std::unique_ptr<MidiOutputPort> openOutput(const juce::String& identifier) override;

    /** The reply a unit of the model gives, with its own device ID, family member and firmware
        bytes; nothing for a model that does not answer. */
    static std::optional<std::vector<juce::uint8>> inquiryReply(Model model);

private:
    class AnsweringPort;

    void answer(const juce::MidiMessage& sent);

    VirtualMidiInput& input;
    const juce::String outputIdentifier;
    const std::optional<std::vector<juce::uint8>> reply;
};
