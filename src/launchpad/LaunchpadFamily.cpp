#include "launchpad/LaunchpadFamily.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>

namespace LaunchpadMapping
{
namespace
{
constexpr int controlsPerLine = 8;

/** The number of a control: base + rowStep * row + columnStep * column, with the status. */
struct Numbering
{
    std::uint8_t status;
    int base;
    int rowStep;
    int columnStep;

    constexpr int number(DeviceControl c) const
    {
        return base + rowStep * c.row + columnStep * c.column;
    }
};

// The original numbering.
constexpr Numbering originalGrid{ noteOnStatus, 0, keysPerDeviceRow, 1 };
constexpr Numbering originalRightColumn{ noteOnStatus, rightColumnKeyOffset, keysPerDeviceRow, 0 };
constexpr Numbering originalTopRow{ controlChangeStatus, firstTopRowController, 0, 1 };

// The numbering of the later families: 10 row + column with row 1 at the bottom, so the top
// row's first pad is 81 and the right-column button of the top row 89.
constexpr int programmerTopLeftPad = 81;
constexpr int programmerTopRightButton = 89;
constexpr int programmerRowStep = -10;
constexpr int programmerFirstTopRowController = 91;
constexpr Numbering programmerGrid{ noteOnStatus, programmerTopLeftPad, programmerRowStep, 1 };
constexpr Numbering programmerRightColumnNote{ noteOnStatus, programmerTopRightButton,
                                               programmerRowStep, 0 };
constexpr Numbering programmerRightColumn{ controlChangeStatus, programmerTopRightButton,
                                           programmerRowStep, 0 };
constexpr Numbering programmerTopRow{ controlChangeStatus, programmerFirstTopRowController, 0, 1 };

// Indexed by LedColour: off, green, red, yellow.
using Velocities = std::array<std::uint8_t, 4>;
constexpr Velocities originalVelocities{ 0x00, 0x3C, 0x0F, 0x3F };
constexpr Velocities paletteVelocities{ 0, 21, 5, 13 };

/** A short list in a table cell, of at most capacity items. */
template <typename T, std::size_t capacity> struct SmallList
{
    constexpr SmallList(std::initializer_list<T> list)
        : count(list.size())
        , items{}
    {
        std::size_t i = 0;
        for (const auto& item : list)
            items[i++] = item;
    }

    constexpr const T* begin() const { return items.data(); }
    constexpr const T* end() const { return items.data() + count; }

    std::size_t count;
    std::array<T, capacity> items;
};

/** A System Exclusive command with one value, after the device's header. */
struct SysexCommand
{
    std::uint8_t command;
    std::uint8_t value;
};
using SysexCommands = SmallList<SysexCommand, 2>;

// The byte after the manufacturer ID in every System Exclusive message of the later families.
constexpr std::uint8_t sysexProductType = 0x02;

constexpr std::uint8_t mk2SelectLayout = 0x22;
constexpr std::uint8_t mk2SessionLayout = 0x00;
constexpr std::uint8_t proSelectMode = 0x21;
constexpr std::uint8_t proStandaloneMode = 0x01;
constexpr std::uint8_t proSelectStandaloneLayout = 0x2C;
constexpr std::uint8_t proNoteLayout = 0x00;
constexpr std::uint8_t proProgrammerLayout = 0x03;
constexpr std::uint8_t selectProgrammerMode = 0x0E; // Pro MK3, X, Mini MK3: 1 on, 0 off
constexpr std::uint8_t setAllLeds = 0x0E;           // MK2, Pro: followed by one colour

constexpr SysexCommands enterProgrammerMode{ { selectProgrammerMode, 1 } };
constexpr SysexCommands leaveProgrammerMode{ { selectProgrammerMode, 0 } };

/** LEDs by programmer index 10 row + column, for rows and columns in the ranges given. */
struct LedSpan
{
    int firstRow, lastRow, firstColumn, lastColumn;
};
using LedSpans = SmallList<LedSpan, 3>;
// The X and the Mini MK3: the 9 x 9 of grid, right column, top row and logo (99).
constexpr LedSpans xLeds{ { 1, 9, 1, 9 } };

/** A batched LED message: command, then per LED its spec type (if any), index and colour. */
struct Batch
{
    std::uint8_t command;
    std::optional<std::uint8_t> specType;
    int maxLeds;
};

constexpr std::uint8_t setLedsByIndex = 0x0A; // MK2, Pro: <LED> <colour> pairs
constexpr std::uint8_t colourSpecs = 0x03;    // Pro MK3, X, Mini MK3: <type> <LED> <data>
constexpr std::uint8_t staticColourSpec = 0x00;

constexpr int firstLedDelayAfterModeMs = 100;

struct FamilyRow
{
    LaunchpadFamily family;
    std::array<Numbering, 3> numbering; // by ControlKind
    bool noteOffReleases;
    Velocities velocities;
    std::uint8_t sysexDeviceId; // the header byte after the product type; 0 without SysEx
    SysexCommands enter;
    SysexCommands leave;
    std::optional<LaunchpadMessage> resetControl;
    std::optional<std::uint8_t> setAllLedsCommand;
    LedSpans ledsClearedSingly; // every LED, in one batch, where setAllLedsCommand is absent
    std::optional<Batch> batch;
    int firstLedDelayMs;
};

// Per family, in the order of FamilyRow: grid, right-column and top-row numbering; whether a
// Note Off is a release; colour velocities; SysEx device byte; enter and leave commands;
// controller reset; all-LEDs command; LEDs cleared one by one; batched LED message; delay
// before the first LED.
constexpr FamilyRow familyRows[] = {
    { LaunchpadFamily::original,
      { originalGrid, originalRightColumn, originalTopRow },
      false,
      originalVelocities,
      0,
      {},
      {},
      controllerReset,
      std::nullopt,
      {},
      std::nullopt,
      0 },
    // Its right column Notes, its top row that of the original.
    { LaunchpadFamily::mk2,
      { programmerGrid, programmerRightColumnNote, originalTopRow },
      true,
      paletteVelocities,
      0x18,
      { { mk2SelectLayout, mk2SessionLayout } },
      {},
      std::nullopt,
      setAllLeds,
      {},
      Batch{ setLedsByIndex, std::nullopt, 80 },
      firstLedDelayAfterModeMs },
    { LaunchpadFamily::pro,
      { programmerGrid, programmerRightColumn, programmerTopRow },
      true,
      paletteVelocities,
      0x10,
      { { proSelectMode, proStandaloneMode }, { proSelectStandaloneLayout, proProgrammerLayout } },
      { { proSelectStandaloneLayout, proNoteLayout } },
      std::nullopt,
      std::nullopt,
      // All 97 LEDs in one batch, as the all-LEDs command leaves out the side LED: the bottom
      // row (1-8), rows 1-8 with the left column (10-89), the top row and the side LED (91-99).
      { { 0, 0, 1, 8 }, { 1, 8, 0, 9 }, { 9, 9, 1, 9 } },
      Batch{ setLedsByIndex, std::nullopt, 97 },
      firstLedDelayAfterModeMs },
    { LaunchpadFamily::proMk3,
      { programmerGrid, programmerRightColumn, programmerTopRow },
      true,
      paletteVelocities,
      0x0E,
      enterProgrammerMode,
      leaveProgrammerMode,
      std::nullopt,
      std::nullopt,
      // The lower bottom row (1-8), rows 1-9 with the left column (10-99), the upper bottom
      // row (101-108).
      { { 0, 0, 1, 8 }, { 1, 9, 0, 9 }, { 10, 10, 1, 8 } },
      Batch{ colourSpecs, staticColourSpec, 106 },
      firstLedDelayAfterModeMs },
    { LaunchpadFamily::x,
      { programmerGrid, programmerRightColumn, programmerTopRow },
      true,
      paletteVelocities,
      0x0C,
      enterProgrammerMode,
      leaveProgrammerMode,
      std::nullopt,
      std::nullopt,
      xLeds,
      Batch{ colourSpecs, staticColourSpec, 81 },
      firstLedDelayAfterModeMs },
    { LaunchpadFamily::miniMk3,
      { programmerGrid, programmerRightColumn, programmerTopRow },
      true,
      paletteVelocities,
      0x0D,
      enterProgrammerMode,
      leaveProgrammerMode,
      std::nullopt,
      std::nullopt,
      xLeds,
      Batch{ colourSpecs, staticColourSpec, 81 },
      firstLedDelayAfterModeMs },
};

constexpr bool rowsFollowTheFamilies()
{
    for (std::size_t i = 0; i < std::size(familyRows); ++i)
        if (familyRows[i].family != allFamilies[i])
            return false;
    return std::size(familyRows) == std::size(allFamilies);
}
static_assert(rowsFollowTheFamilies(), "one row per family, in the order of the enum");

const FamilyRow& rowOf(LaunchpadFamily family)
{
    return familyRows[(std::size_t) family];
}

const Numbering& numberingOf(const FamilyRow& row, ControlKind kind)
{
    return row.numbering[(std::size_t) kind];
}

bool isDataByte(std::uint8_t byte)
{
    return byte < 0x80;
}

std::optional<DeviceControl> findControl(const FamilyRow& row, std::uint8_t status, int number)
{
    for (const auto kind : { ControlKind::gridPad, ControlKind::rightColumn, ControlKind::topRow })
    {
        const auto& numbering = numberingOf(row, kind);
        if (numbering.status != status)
            continue;
        const int rows = kind == ControlKind::topRow ? 1 : controlsPerLine;
        const int columns = kind == ControlKind::rightColumn ? 1 : controlsPerLine;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (numbering.number({ kind, r, c }) == number)
                    return DeviceControl{ kind, r, c };
    }
    return std::nullopt;
}

/** The start of every System Exclusive message to the family's devices, up to the command. */
MidiBytes sysexHeader(const FamilyRow& row)
{
    MidiBytes bytes{ sysexStart };
    bytes.insert(bytes.end(), std::begin(novationManufacturerId), std::end(novationManufacturerId));
    bytes.push_back(sysexProductType);
    bytes.push_back(row.sysexDeviceId);
    return bytes;
}

MidiBytes sysex(const FamilyRow& row, std::initializer_list<std::uint8_t> body)
{
    auto bytes = sysexHeader(row);
    bytes.insert(bytes.end(), body);
    bytes.push_back(sysexEnd);
    return bytes;
}

std::vector<MidiBytes> sysexCommands(const FamilyRow& row, const SysexCommands& commands)
{
    std::vector<MidiBytes> messages;
    for (const auto& c : commands)
        messages.push_back(sysex(row, { c.command, c.value }));
    return messages;
}
} // namespace

LaunchpadMessage controlMessage(LaunchpadFamily family, DeviceControl control, std::uint8_t value)
{
    const auto& numbering = numberingOf(rowOf(family), control.kind);
    return { numbering.status, (std::uint8_t) numbering.number(control), value };
}

std::optional<ControlInput> controlInput(LaunchpadFamily family, const std::uint8_t* data, int size)
{
    if (size < 3 || !isDataByte(data[1]) || !isDataByte(data[2]))
        return std::nullopt;

    const auto& row = rowOf(family);
    auto status = data[0];
    int velocity = data[2];
    if (row.noteOffReleases && (status & 0xF0) == noteOffStatus)
    {
        status = (std::uint8_t)(noteOnStatus | (status & 0x0F));
        velocity = 0;
    }

    if (const auto control = findControl(row, status, data[1]))
        return ControlInput{ *control, velocity };
    return std::nullopt;
}

int launchpadVelocity(LedColour colour, LaunchpadFamily family)
{
    const auto& velocities = rowOf(family).velocities;
    return colour >= 0 && colour < (int) velocities.size() ? velocities[(std::size_t) colour] : 0;
}

std::vector<MidiBytes> enterMessages(LaunchpadFamily family)
{
    const auto& row = rowOf(family);
    return sysexCommands(row, row.enter);
}

int firstLedDelayMs(LaunchpadFamily family)
{
    return rowOf(family).firstLedDelayMs;
}

std::vector<MidiBytes> clearMessages(LaunchpadFamily family)
{
    const auto& row = rowOf(family);
    const auto off = (std::uint8_t) launchpadVelocity(LedColours::off, family);
    std::vector<MidiBytes> messages;
    if (const auto& reset = row.resetControl)
        messages.push_back({ reset->status, reset->data1, reset->data2 });
    if (row.setAllLedsCommand)
        messages.push_back(sysex(row, { *row.setAllLedsCommand, off }));

    // batchedLeds reads only the index and the colour of each.
    std::vector<LaunchpadMessage> leds;
    for (const auto& span : row.ledsClearedSingly)
        for (int r = span.firstRow; r <= span.lastRow; ++r)
            for (int c = span.firstColumn; c <= span.lastColumn; ++c)
                leds.push_back({ noteOnStatus, (std::uint8_t)(10 * r + c), off });
    for (auto& message : batchedLeds(family, leds))
        messages.push_back(std::move(message));
    return messages;
}

std::vector<MidiBytes> leaveMessages(LaunchpadFamily family)
{
    const auto& row = rowOf(family);
    return sysexCommands(row, row.leave);
}

std::vector<MidiBytes> batchedLeds(LaunchpadFamily family,
                                   const std::vector<LaunchpadMessage>& leds)
{
    const auto& row = rowOf(family);
    std::vector<MidiBytes> messages;
    if (!row.batch)
    {
        for (const auto& led : leds)
            messages.push_back({ led.status, led.data1, led.data2 });
        return messages;
    }

    const auto& batch = *row.batch;
    for (std::size_t first = 0; first < leds.size(); first += (std::size_t) batch.maxLeds)
    {
        auto bytes = sysexHeader(row);
        bytes.push_back(batch.command);
        const auto last = std::min(leds.size(), first + (std::size_t) batch.maxLeds);
        for (auto i = first; i < last; ++i)
        {
            if (batch.specType)
                bytes.push_back(*batch.specType);
            bytes.push_back(leds[i].data1);
            bytes.push_back(leds[i].data2);
        }
        bytes.push_back(sysexEnd);
        messages.push_back(std::move(bytes));
    }
    return messages;
}
} // namespace LaunchpadMapping
