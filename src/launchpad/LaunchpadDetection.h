#pragma once

#include "launchpad/LaunchpadFamily.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** Which Launchpad model a slot drives: from its answer to a Device Inquiry, else from the
    port's name, else the original protocol. Tables and pure functions, callable from any
    thread (the reply arrives on a MIDI input thread). */
namespace LaunchpadDetection
{
/** The models told apart. The first three speak the original protocol; the Launchpad (MK1) and
    the Launchpad Mini (MK1, MK2) do not answer a Device Inquiry that is known. */
enum class LaunchpadModel
{
    original,
    s,
    mini,
    mk2,
    pro,
    proMk3,
    x,
    miniMk3
};

constexpr LaunchpadModel allModels[] = { LaunchpadModel::original, LaunchpadModel::s,
                                         LaunchpadModel::mini,     LaunchpadModel::mk2,
                                         LaunchpadModel::pro,      LaunchpadModel::proMk3,
                                         LaunchpadModel::x,        LaunchpadModel::miniMk3 };

/** Device Inquiry addressed to every unit, whatever its ID. */
constexpr std::uint8_t inquiryRequest[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };

/** How long a slot waits for the reply before it goes by the port name. */
constexpr int inquiryReplyTimeoutMs = 300;

/** The protocol the model speaks. */
LaunchpadMapping::LaunchpadFamily familyOf(LaunchpadModel model);

/** The model's name as the user knows it, e.g. "Launchpad Mini MK3". */
const char* displayName(LaunchpadModel model);

/** The model whose Device Inquiry reply this is, by its manufacturer and family bytes (reply
    bytes 5-9); the device ID (byte 2), the family member and firmware bytes (10 on) are not
    read. Nothing for any other message: not a reply, too short (never read past size), another
    manufacturer, an unknown family or a unit in its bootloader. */
std::optional<LaunchpadModel> modelFromInquiryReply(const std::uint8_t* data, int size);

/** The model a port name names: after what Windows may write before it ("2- ", "MIDIIN2 (",
    "MIDIOUT2 ("), the name begins with one of the model's own names ("Launchpad Mini MK3",
    "LPMiniMK3") as whole words, case ignored; of two that fit, the longer, so a "Launchpad
    Mini MK3" is not taken for a "Launchpad Mini". Nothing for any other name: a plain
    "Launchpad", a name that begins with another product's ("Launchkey Mini MK3 MIDI"), a
    model's name inside a word ("ALPX Synth") or after other words. */
std::optional<LaunchpadModel> modelFromPortName(const juce::String& name);

/** The model the output's name names, else the one the input's names; nothing where neither
    names one. */
std::optional<LaunchpadModel> modelFromPortNames(const juce::String& outputName,
                                                 const juce::String& inputName);

/** The model a slot drives: the one that replied, else the one its output's name names, else
    its input's, else the original. */
LaunchpadModel chooseModel(std::optional<LaunchpadModel> replied, const juce::String& outputName,
                           const juce::String& inputName);
} // namespace LaunchpadDetection
