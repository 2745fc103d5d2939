#include "support/VirtualLaunchpad.h"

class VirtualLaunchpad::AnsweringPort : public MidiOutputPort
{
public:
    AnsweringPort(std::unique_ptr<MidiOutputPort> p, VirtualLaunchpad& d)
        : port(std::move(p))
        , device(d)
    {
    }

    void sendMessageNow(const juce::MidiMessage& message) override
    {
        port->sendMessageNow(message);
        device.answer(message);
    }

private:
    std::unique_ptr<MidiOutputPort> port;
    VirtualLaunchpad& device;
};

VirtualLaunchpad::VirtualLaunchpad(MidiDevices& target, VirtualMidiInput& in,
                                   VirtualMidiOutput& output, Model model)
    : ForwardingMidiDevices(target)
    , input(in)
    , outputIdentifier(output.getIdentifier())
    , reply(inquiryReply(model))
{
}

std::unique_ptr<MidiOutputPort> VirtualLaunchpad::openOutput(const juce::String& identifier)
{
    auto port = ForwardingMidiDevices::openOutput(identifier);
    if (port == nullptr || identifier != outputIdentifier)
        return port;
    return std::make_unique<AnsweringPort>(std::move(port), *this);
}

std::optional<std::vector<juce::uint8>> VirtualLaunchpad::inquiryReply(Model model)
{
    // The reply is F0 7E <device ID> 06 02, manufacturer 00 20 29, family (2 bytes), family
    // member (2 bytes), firmware version (4 bytes, one digit each), F7. The MK2 and the Pro
    // send their bootloader ID, the Pro a first family member byte that varies, the S its unit
    // ID there. The Launchpad (MK1) and the Launchpad Mini do not answer.
    static const struct
    {
        Model model;
        juce::uint8 deviceId, family1, family2, member;
        juce::uint8 firmware[4];
    } units[] = {
        { Model::s, 0x00, 0x20, 0x00, 0x03, { 0, 0, 5, 3 } },
        { Model::mk2, 0x01, 0x69, 0x00, 0x00, { 0, 1, 7, 8 } },
        { Model::pro, 0x02, 0x51, 0x00, 0x0A, { 0, 1, 8, 2 } },
        { Model::proMk3, 0x00, 0x23, 0x01, 0x00, { 0, 4, 3, 9 } },
        { Model::x, 0x00, 0x03, 0x01, 0x00, { 0, 3, 5, 1 } },
        { Model::miniMk3, 0x00, 0x13, 0x01, 0x00, { 0, 5, 4, 2 } },
    };

    for (const auto& u : units)
        if (u.model == model)
            return std::vector<juce::uint8>{
                0xF0,          0x7E,          u.deviceId,    0x06,          0x02,     0x00,
                0x20,          0x29,          u.family1,     u.family2,     u.member, 0x00,
                u.firmware[0], u.firmware[1], u.firmware[2], u.firmware[3], 0xF7
            };
    return std::nullopt;
}

// On the thread that sends, which may be any.
void VirtualLaunchpad::answer(const juce::MidiMessage& sent)
{
    if (!reply)
        return;
    const auto* bytes = sent.getRawData();
    const auto deviceId = (*reply)[2];
    const bool isInquiry = sent.getRawDataSize() == 6 && bytes[0] == 0xF0 && bytes[1] == 0x7E &&
                           (bytes[2] == 0x7F || bytes[2] == deviceId) && bytes[3] == 0x06 &&
                           bytes[4] == 0x01 && bytes[5] == 0xF7;
    if (isInquiry)
        input.post(juce::MidiMessage(reply->data(), (int) reply->size()));
}
