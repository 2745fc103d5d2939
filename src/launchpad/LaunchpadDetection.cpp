/*
 * Identifies a Launchpad model from the bytes of a Device Inquiry reply or from MIDI port names.
 * chooseModel sets the priority: a model already recognised from a reply, then the output's name,
 * then the input's, then the original. Names are stripped of what Windows puts in front and
 * compared with portNames, while replies are compared with the family codes in modelRows. That
 * table also supplies each model's protocol family and display name. It is all constant tables and
 * functions without shared state.
 */
#include "launchpad/LaunchpadDetection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace LaunchpadDetection
{
namespace
{
using LaunchpadMapping::LaunchpadFamily;

// The fixed bytes of a Device Inquiry reply: F0 7E <device ID> 06 02 <manufacturer> <family>.
constexpr std::uint8_t universalNonRealTime = 0x7E;
constexpr std::uint8_t generalInformation = 0x06;
constexpr std::uint8_t identityReply = 0x02;
// The manufacturer ID starts at byte 5 and the family code fills bytes 8 and 9, so a reply needs
// at least 10 bytes.
constexpr int replyManufacturerIndex = 5;
constexpr int replyFamilyIndex = 8;
constexpr int replyMinimumSize = replyFamilyIndex + 2;

using FamilyCode = std::array<std::uint8_t, 2>; // reply bytes 8 and 9

struct ModelRow
{
    LaunchpadModel model;
    const char* name;
    LaunchpadFamily family;
    // Empty for a model that no reply can identify; such a model is found by its port name or by
    // default.
    std::optional<FamilyCode> inquiryFamily;
};

constexpr ModelRow modelRows[] = {
    { LaunchpadModel::original, "Launchpad", LaunchpadFamily::original, std::nullopt },
    { LaunchpadModel::s, "Launchpad S", LaunchpadFamily::original, FamilyCode{ 0x20, 0x00 } },
    { LaunchpadModel::mini, "Launchpad Mini", LaunchpadFamily::original, std::nullopt },
    { LaunchpadModel::mk2, "Launchpad MK2", LaunchpadFamily::mk2, FamilyCode{ 0x69, 0x00 } },
    { LaunchpadModel::pro, "Launchpad Pro", LaunchpadFamily::pro, FamilyCode{ 0x51, 0x00 } },
    { LaunchpadModel::proMk3, "Launchpad Pro MK3", LaunchpadFamily::proMk3,
      FamilyCode{ 0x23, 0x01 } },
    { LaunchpadModel::x, "Launchpad X", LaunchpadFamily::x, FamilyCode{ 0x03, 0x01 } },
    { LaunchpadModel::miniMk3, "Launchpad Mini MK3", LaunchpadFamily::miniMk3,
      FamilyCode{ 0x13, 0x01 } },
};

// Checked at compile time because rowOf uses the enum value as an index: a misplaced row would
// give a model another's name and protocol. A surplus row fails the build too, as reading past
// allModels is not a constant expression.
constexpr bool rowsFollowTheModels()
{
    for (std::size_t i = 0; i < std::size(modelRows); ++i)
        if (modelRows[i].model != allModels[i])
            return false;
    return std::size(modelRows) == std::size(allModels);
}
static_assert(rowsFollowTheModels(), "one row per model, in the order of the enum");

struct PortName
{
    const char* words;
    LaunchpadModel model;
};

// The names the models give their ports, which the port's name begins with; where one begins
// with another ("Launchpad Pro MK3", "Launchpad Pro"), the longer is the one meant.
constexpr PortName portNames[] = {
    { "Launchpad S", LaunchpadModel::s },
    { "Launchpad Mini", LaunchpadModel::mini },
    { "Launchpad MK2", LaunchpadModel::mk2 },
    { "Launchpad Pro", LaunchpadModel::pro },
    { "Launchpad Pro MK3", LaunchpadModel::proMk3 },
    { "LPProMK3", LaunchpadModel::proMk3 },
    { "Launchpad X", LaunchpadModel::x },
    { "LPX", LaunchpadModel::x },
    { "Launchpad Mini MK3", LaunchpadModel::miniMk3 },
    { "LPMiniMK3", LaunchpadModel::miniMk3 },
};

/** What Windows writes before a device's own port name: a number and "- " for a second unit
    of one name ("2- Launchpad S"), "MIDIIN" or "MIDIOUT", a number and " (" for the ports of a
    later interface ("MIDIIN2 (LPX MIDI)"). */
struct SystemPrefix
{
    const char* before;
    const char* after;
};
constexpr SystemPrefix systemPrefixes[] = { { "", "- " }, { "MIDIIN", " (" }, { "MIDIOUT", " (" } };

// Takes off at most one prefix and returns any other name unchanged. "MIDIIN2 (LPX MIDI)" becomes
// "LPX MIDI)"; the bracket left at the end does not matter, as only the start of the name is
// compared.
juce::String withoutSystemPrefix(const juce::String& name)
{
    for (const auto& prefix : systemPrefixes)
    {
        if (!name.startsWithIgnoreCase(prefix.before))
            continue;
        const auto numbered = name.substring((int) std::strlen(prefix.before));
        const auto number = numbered.initialSectionContainingOnly("0123456789");
        const auto rest = numbered.substring(number.length());
        // The empty first prefix fits every name, so the number and the text after it decide.
        // "Launchpad S" has no leading digits and passes through whole.
        if (number.isNotEmpty() && rest.startsWith(prefix.after))
            return rest.substring((int) std::strlen(prefix.after));
    }
    return name;
}

/** Whether name begins with words, as whole words (case ignored). */
bool beginsWithWords(const juce::String& name, const char* words)
{
    const auto length = (int) std::strlen(words);
    // The character after the words must not be a letter or digit: "LPX MIDI" begins with "LPX",
    // but "LPX2" does not. A space counts as an end, so "Launchpad Pro MK3" also fits "Launchpad
    // Pro".
    return name.startsWithIgnoreCase(words) &&
           (name.length() == length || !juce::CharacterFunctions::isLetterOrDigit(name[length]));
}

const ModelRow& rowOf(LaunchpadModel model)
{
    return modelRows[(std::size_t) model];
}
} // namespace

LaunchpadFamily familyOf(LaunchpadModel model)
{
    return rowOf(model).family;
}

const char* displayName(LaunchpadModel model)
{
    return rowOf(model).name;
}

std::optional<LaunchpadModel> modelFromInquiryReply(const std::uint8_t* data, int size)
{
    // The size is tested first, so no byte is read from a message that is too short.
    if (size < replyMinimumSize || data[0] != LaunchpadMapping::sysexStart ||
        data[1] != universalNonRealTime || data[3] != generalInformation ||
        data[4] != identityReply ||
        !std::equal(std::begin(LaunchpadMapping::novationManufacturerId),
                    std::end(LaunchpadMapping::novationManufacturerId),
                    data + replyManufacturerIndex))
        return std::nullopt;

    const FamilyCode family{ data[replyFamilyIndex], data[replyFamilyIndex + 1] };
    // An empty inquiryFamily never equals a code, so rows without one are passed over. Bytes 0x13
    // 0x01 give the Mini MK3.
    for (const auto& row : modelRows)
        if (row.inquiryFamily == family)
            return row.model;
    return std::nullopt;
}

std::optional<LaunchpadModel> modelFromPortName(const juce::String& name)
{
    const auto own = withoutSystemPrefix(name);
    const PortName* named = nullptr;
    // Goes through the whole table and keeps the longest fit, so the order of portNames does not
    // matter. For "2- Launchpad Mini MK3", "Launchpad Mini" (14 characters) fits first and
    // "Launchpad Mini MK3" (18) then replaces it.
    for (const auto& portName : portNames)
        if (beginsWithWords(own, portName.words) &&
            (named == nullptr || std::strlen(portName.words) > std::strlen(named->words)))
            named = &portName;
    return named != nullptr ? std::optional(named->model) : std::nullopt;
}

std::optional<LaunchpadModel> modelFromPortNames(const juce::String& outputName,
                                                 const juce::String& inputName)
{
    // The output decides where the two names disagree; the input counts only if the output names
    // no model.
    if (const auto named = modelFromPortName(outputName))
        return named;
    return modelFromPortName(inputName);
}

LaunchpadModel chooseModel(std::optional<LaunchpadModel> replied, const juce::String& outputName,
                           const juce::String& inputName)
{
    if (replied)
        return *replied;
    // The fallback means a slot always gets a model: a plain "Launchpad" on both ports with no
    // recognised reply is driven as the original.
    return modelFromPortNames(outputName, inputName).value_or(LaunchpadModel::original);
}
} // namespace LaunchpadDetection
