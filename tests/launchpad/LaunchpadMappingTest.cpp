#include "launchpad/LaunchpadMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <map>
#include <utility>
#include <vector>

namespace LaunchpadMapping
{
void PrintTo(const LaunchpadMessage& m, std::ostream* os)
{
    *os << std::hex << std::uppercase << std::setfill('0') << std::setw(2) << (int) m.status << ' '
        << std::setw(2) << (int) m.data1 << ' ' << std::setw(2) << (int) m.data2;
}

void PrintTo(const ButtonEvent& e, std::ostream* os)
{
    *os << "channel " << e.channel << " key " << e.key << " velocity " << e.velocity;
}
} // namespace LaunchpadMapping

namespace
{
using namespace LaunchpadMapping;

struct Cell
{
    int x, y;
};

std::ostream& operator<<(std::ostream& os, Cell c)
{
    return os << "cell (" << c.x << ", " << c.y << ")";
}

/** Slot `slot` turned by `rotation` and every other slot by another rotation, so that reading
    the wrong slot's rotation shows. */
Rotations turning(int slot, int rotation)
{
    Rotations rotations{};
    for (int s = 0; s < numSlots; ++s)
        rotations[(size_t) s] = s == slot ? rotation : (rotation + 1) % numRotations;
    return rotations;
}

/** An LED routed by its cell, as the matrix routes it. */
std::optional<LedTarget> ledOf(Cell c, LedColour colour, const Rotations& rotations,
                               const Families& families = originalFamilies)
{
    if (c.y == 16)
        return extraRowLed(c.x, colour, rotations, families);
    if (c.x >= 16)
        return extraColumnLed(c.x - 16, c.y, colour, rotations, families);
    return gridLed(c.x, c.y, colour, rotations, families);
}

/** The message is copied into a buffer of exactly its size, so a read past it is caught by the
    address sanitizer. */
std::optional<ButtonEvent> press(int slot, int rotation, std::vector<std::uint8_t> bytes,
                                 LaunchpadFamily family = LaunchpadFamily::original)
{
    return padEvent(slot, rotation, bytes.data(), (int) bytes.size(), family);
}

/** The event the sequencer knows a cell by. */
ButtonEvent eventOf(Cell c, int velocity)
{
    if (c.y == 16)
        return { 0, 96 + c.x, velocity };
    if (c.x == 16)
        return { c.y, 64, velocity };
    if (c.x == 17)
        return { c.y, 80, velocity };
    return { c.y, c.x, velocity };
}

/** The cells each slot shows: its quadrant, its extra column and, for the upper slots, its half
    of the extra row. */
std::vector<Cell> cellsOf(int slot)
{
    const int x0 = 8 * (slot % 2), y0 = 8 * (slot / 2);
    std::vector<Cell> cells;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            cells.push_back({ x0 + i, y0 + j });
    for (int i = 0; i < 8; ++i)
        cells.push_back({ 16 + slot % 2, y0 + i });
    if (slot < 2)
        for (int i = 0; i < 8; ++i)
            cells.push_back({ x0 + i, 16 });
    return cells;
}

using Control = std::pair<int, int>; // status, data 1

Families allOf(LaunchpadFamily family)
{
    return { family, family, family, family };
}

/** Lights every cell of slot and returns the control that shows each one; a cell sent to
    another slot, or two cells on one control, fail the test. */
std::map<Control, Cell> litControls(int slot, int rotation,
                                    LaunchpadFamily family = LaunchpadFamily::original)
{
    std::map<Control, Cell> controls;
    for (const auto cell : cellsOf(slot))
    {
        const auto target = ledOf(cell, LedColours::yellow, turning(slot, rotation), allOf(family));
        if (!target)
        {
            ADD_FAILURE() << cell << " not lit, slot " << slot << " rotation " << rotation;
            continue;
        }
        EXPECT_EQ(target->slot, slot) << cell << " rotation " << rotation;
        const auto [it, isNew] =
            controls.insert({ { target->message.status, target->message.data1 }, cell });
        EXPECT_TRUE(isNew) << cell << " and " << it->second << " share control "
                           << testing::PrintToString(target->message) << ", slot " << slot
                           << " rotation " << rotation;
    }
    return controls;
}

struct Spot
{
    int x, y;
};

/** Where a control stands for the user of a device turned clockwise by 90 degrees times
    rotation. Upright, the controls fill a 9 x 9 square: the top row at y 0, the grid pads at
    x 0-7 and y 1-8, the right column at x 8. */
Spot seen(const LaunchpadMessage& m, int rotation)
{
    auto spot =
        m.status == 0xB0 ? Spot{ m.data1 - 104, 0 } : Spot{ m.data1 % 16, m.data1 / 16 + 1 };
    for (int i = 0; i < rotation; ++i)
        spot = { 8 - spot.y, spot.x };
    return spot;
}

// To the user of the turned device, the quadrant stands upright with the extra column as a
// vertical strip beside it (on the right at 0 and 90 degrees, on the left at 180 and 270) and
// the extra row as a horizontal strip (on top at 0 and 270 degrees, below at 90 and 180), both
// in matrix order.
TEST(LaunchpadMapping, LedsStandUprightOnTheTurnedDevice)
{
    for (int rotation = 0; rotation < numRotations; ++rotation)
    {
        Spot origin{ 8, 8 }; // the grid's top-left corner as the user sees it
        for (int key = 0; key < 128; key += 16)
            for (int column = 0; column < 8; ++column)
            {
                const auto spot = seen({ 0x90, (std::uint8_t)(key + column), 0 }, rotation);
                origin = { std::min(origin.x, spot.x), std::min(origin.y, spot.y) };
            }
        const int extraColumnX = rotation < 2 ? origin.x + 8 : origin.x - 1;
        const int extraRowY = rotation == 0 || rotation == 3 ? origin.y - 1 : origin.y + 8;

        for (int slot = 0; slot < numSlots; ++slot)
            for (const auto cell : cellsOf(slot))
            {
                const auto target = ledOf(cell, LedColours::red, turning(slot, rotation));
                ASSERT_TRUE(target) << cell;
                const int a = cell.x % 8, b = cell.y % 8;
                const auto expected = cell.y == 16   ? Spot{ origin.x + a, extraRowY }
                                      : cell.x >= 16 ? Spot{ extraColumnX, origin.y + b }
                                                     : Spot{ origin.x + a, origin.y + b };
                const auto spot = seen(target->message, rotation);
                EXPECT_TRUE(spot.x == expected.x && spot.y == expected.y)
                    << cell << " rotation " << rotation << " sent "
                    << testing::PrintToString(target->message) << " seen at " << spot.x << ","
                    << spot.y << ", expected " << expected.x << "," << expected.y;
            }
    }
}

TEST(LaunchpadMapping, WorkedPadExamples)
{
    const struct
    {
        int slot, rotation;
        std::uint8_t status, data1;
        int eventStatus, eventKey;
    } cases[] = {
        { 1, 0, 0x90, 0x23, 0x92, 0x0B }, // grid pad row 2, column 3: cell (11, 2)
        { 3, 2, 0x90, 0x00, 0x9F, 0x0F }, // top-left pad: cell (15, 15)
        { 2, 1, 0xB0, 0x6A, 0x9A, 0x40 }, // top-row button 2: cell (16, 10)
        { 1, 3, 0x90, 0x38, 0x90, 0x6B }, // right-column button 3: cell (11, 16)
    };

    for (const auto& c : cases)
        for (const int velocity : { 0x00, 0x45, 0x7F })
        {
            const auto event =
                press(c.slot, c.rotation, { c.status, c.data1, (std::uint8_t) velocity });
            ASSERT_TRUE(event) << "slot " << c.slot << " message " << (int) c.data1;
            EXPECT_EQ(0x90 | event->channel, c.eventStatus) << "slot " << c.slot;
            EXPECT_EQ(event->key, c.eventKey) << "slot " << c.slot;
            EXPECT_EQ(event->velocity, velocity) << "slot " << c.slot;
        }
}

TEST(LaunchpadMapping, WorkedLedExamples)
{
    const struct
    {
        Cell cell;
        LedColour colour;
        int slot, rotation;
        LaunchpadMessage message;
    } cases[] = {
        { { 9, 3 }, LedColours::yellow, 1, 3, { 0x90, 0x14, 0x3F } },
        { { 17, 12 }, LedColours::green, 3, 0, { 0x90, 0x48, 0x3C } },
        { { 5, 16 }, LedColours::red, 0, 2, { 0xB0, 0x6A, 0x0F } },
        { { 2, 2 }, LedColours::off, 0, 1, { 0x90, 0x52, 0x00 } },
    };

    for (const auto& c : cases)
    {
        const auto target = ledOf(c.cell, c.colour, turning(c.slot, c.rotation));
        ASSERT_TRUE(target) << c.cell;
        EXPECT_EQ(target->slot, c.slot) << c.cell;
        EXPECT_EQ(target->message, c.message) << c.cell;
    }
}

TEST(LaunchpadMapping, ColoursBecomeVelocitiesAndOutOfRangeIsOff)
{
    const struct
    {
        LedColour colour;
        int velocity;
    } cases[] = { { 0, 0x00 }, { 1, 0x3C }, { 2, 0x0F }, { 3, 0x3F }, { -1, 0 },
                  { 4, 0 },    { 5, 0 },    { 255, 0 },  { -256, 0 }, { 1 << 30, 0 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ(launchpadVelocity(c.colour), c.velocity) << "colour " << c.colour;
        const auto target = gridLed(0, 0, c.colour, turning(0, 0));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->message.data2, c.velocity) << "colour " << c.colour;
    }
}

// For every slot and rotation, a press on the control that lights a cell is that cell's button
// event, and every other control of the device sends nothing: not the Shift button, and not the
// lower slots' edge buttons where the upper slots show the extra row.
TEST(LaunchpadMapping, PadsAreTheExactInverseOfTheLeds)
{
    for (int slot = 0; slot < numSlots; ++slot)
        for (int rotation = 0; rotation < numRotations; ++rotation)
        {
            const auto lit = litControls(slot, rotation);
            EXPECT_EQ(lit.size(), cellsOf(slot).size()) << "slot " << slot;

            for (const int status : { 0x90, 0xB0 })
                for (int data1 = 0; data1 < 128; ++data1)
                    for (const int velocity : { 0x00, 0x40, 0x7F })
                    {
                        const auto event = press(slot, rotation,
                                                 { (std::uint8_t) status, (std::uint8_t) data1,
                                                   (std::uint8_t) velocity });
                        const auto found = lit.find({ status, data1 });
                        const auto where = testing::Message()
                                           << "slot " << slot << " rotation " << rotation
                                           << " control " << std::hex << status << ' ' << data1;
                        if (found == lit.end())
                        {
                            EXPECT_FALSE(event) << where << " lights no cell but sends "
                                                << testing::PrintToString(*event);
                            continue;
                        }
                        ASSERT_TRUE(event) << where << " shows " << found->second;
                        EXPECT_EQ(*event, eventOf(found->second, velocity))
                            << where << " shows " << found->second;
                    }
        }
}

TEST(LaunchpadMapping, LowerSlotsDropTheirExtraRowEdgeButtons)
{
    // The edge where the upper slots show the extra row: the top row at 0 and 180 degrees, the
    // right column at 90 and 270 degrees.
    for (const int slot : { 2, 3 })
        for (int rotation = 0; rotation < numRotations; ++rotation)
            for (int i = 0; i < 8; ++i)
            {
                const bool topRow = rotation % 2 == 0;
                const auto status = (std::uint8_t)(topRow ? 0xB0 : 0x90);
                const auto data1 = (std::uint8_t)(topRow ? 104 + i : 16 * i + 8);
                EXPECT_FALSE(press(slot, rotation, { status, data1, 0x7F }))
                    << "slot " << slot << " rotation " << rotation << " button " << i;
            }
}

TEST(LaunchpadMapping, PadMessagesThatAreDropped)
{
    ASSERT_TRUE(press(0, 0, { 0x90, 0x00, 0x7F })) << "the message the cases below vary";

    const struct
    {
        int slot, rotation;
        std::vector<std::uint8_t> bytes;
        const char* what;
    } cases[] = {
        { 0, 0, { 0x80, 0x00, 0x7F }, "Note Off" },
        { 0, 0, { 0x80, 0x00, 0x00 }, "Note Off, velocity 0" },
        { 0, 0, { 0x91, 0x00, 0x7F }, "Note On, channel 1" },
        { 0, 0, { 0x9F, 0x08, 0x7F }, "right-column key on channel 15" },
        { 0, 0, { 0x90, 0x09, 0x7F }, "key of device column 9" },
        { 0, 0, { 0x90, 0x0F, 0x7F }, "key of device column 15" },
        { 0, 0, { 0x90, 0x79, 0x7F }, "row 7, column 9" },
        { 0, 0, { 0x90, 0x7F, 0x7F }, "key 0x7F" },
        { 0, 0, { 0xB0, 0x67, 0x7F }, "controller 103" },
        { 0, 0, { 0xB0, 0x70, 0x7F }, "controller 112" },
        { 0, 0, { 0xB1, 0x68, 0x7F }, "top-row controller on channel 1" },
        { 0, 0, { 0xB0, 0x00, 0x00 }, "the reset message" },
        { 0, 0, { 0xA0, 0x00, 0x7F }, "aftertouch on a pad's key" },
        { 0, 0, { 0xF0, 0x00, 0xF7 }, "System Exclusive" },
        { 0, 0, { 0xF8 }, "clock" },
        { 0, 0, { 0x90, 0x00 }, "2-byte Note On" },
        { 0, 0, { 0xB0, 0x68 }, "2-byte top-row controller" },
        { 0, 0, { 0x90 }, "status alone" },
        { 0, 0, {}, "empty" },
        { 0, 0, { 0x90, 0x80, 0x7F }, "key byte with bit 7 set" },
        { 0, 0, { 0x90, 0x00, 0x80 }, "velocity byte with bit 7 set" },
        { 0, -1, { 0x90, 0x00, 0x7F }, "rotation -1 (nothing selected)" },
        { 0, 4, { 0x90, 0x00, 0x7F }, "rotation 4" },
        { 4, 0, { 0x90, 0x00, 0x7F }, "slot 4" },
        { -1, 0, { 0x90, 0x00, 0x7F }, "slot -1" },
    };

    for (const auto& c : cases)
        EXPECT_FALSE(press(c.slot, c.rotation, c.bytes)) << c.what;
}

TEST(LaunchpadMapping, LedsOutsideTheMirroredCellsSendNothing)
{
    // The Shift button (16, 16) and (17, 16) have no function of their own, and each function
    // refuses the coordinates that would reach them.
    const struct
    {
        const char* call;
        std::optional<LedTarget> (*send)(const Rotations&);
    } cases[] = {
        { "gridLed(16, 0)", [](const Rotations& r) { return gridLed(16, 0, 3, r); } },
        { "gridLed(0, 16)", [](const Rotations& r) { return gridLed(0, 16, 3, r); } },
        { "gridLed(16, 16)", [](const Rotations& r) { return gridLed(16, 16, 3, r); } },
        { "gridLed(-1, 0)", [](const Rotations& r) { return gridLed(-1, 0, 3, r); } },
        { "gridLed(0, -1)", [](const Rotations& r) { return gridLed(0, -1, 3, r); } },
        { "extraColumnLed(2, 0)", [](const Rotations& r) { return extraColumnLed(2, 0, 3, r); } },
        { "extraColumnLed(-1, 0)", [](const Rotations& r) { return extraColumnLed(-1, 0, 3, r); } },
        { "extraColumnLed(0, 16)", [](const Rotations& r) { return extraColumnLed(0, 16, 3, r); } },
        { "extraColumnLed(1, 16)", [](const Rotations& r) { return extraColumnLed(1, 16, 3, r); } },
        { "extraColumnLed(0, -1)", [](const Rotations& r) { return extraColumnLed(0, -1, 3, r); } },
        { "extraRowLed(16)", [](const Rotations& r) { return extraRowLed(16, 3, r); } },
        { "extraRowLed(17)", [](const Rotations& r) { return extraRowLed(17, 3, r); } },
        { "extraRowLed(-1)", [](const Rotations& r) { return extraRowLed(-1, 3, r); } },
    };

    for (const auto& c : cases)
        for (int rotation = 0; rotation < numRotations; ++rotation)
            EXPECT_FALSE(c.send(Rotations{ rotation, rotation, rotation, rotation }))
                << c.call << " rotation " << rotation;
}

TEST(LaunchpadMapping, SlotWithoutRotationSendsNothingAndTheOthersKeepWorking)
{
    for (const int invalid : { -1, 4 })
        for (int slot = 0; slot < numSlots; ++slot)
        {
            Rotations rotations{ 0, 1, 2, 3 };
            rotations[(size_t) slot] = invalid;
            for (int s = 0; s < numSlots; ++s)
                for (const auto cell : cellsOf(s))
                    EXPECT_EQ(ledOf(cell, LedColours::green, rotations).has_value(), s != slot)
                        << cell << " with slot " << slot << " at rotation " << invalid;
        }
}

const char* nameOf(LaunchpadFamily family)
{
    static const char* const names[] = { "original", "MK2", "Pro", "Pro MK3", "X", "Mini MK3" };
    return names[(int) family];
}

/** Where a control sits on the upright device, read from its family's layout: the top row at
    y 0, the grid pads at x 0-7 and y 1-8, the right column at x 8. The later families number
    10 row + column with row 1 at the bottom and their top row from 91, the MK2's from 104. */
Spot placeOf(LaunchpadFamily family, const LaunchpadMessage& m)
{
    if (family == LaunchpadFamily::original)
        return seen(m, 0);
    if (m.status == 0xB0 && m.data1 >= 104)
        return { m.data1 - 104, 0 };
    if (m.status == 0xB0 && m.data1 >= 91)
        return { m.data1 - 91, 0 };
    return { m.data1 % 10 - 1, 9 - m.data1 / 10 };
}

// The geometry is one for all families: every cell lights the control at the same place on the
// device as in the original family.
TEST(LaunchpadMapping, EveryFamilyLightsTheSamePlaceAsTheOriginal)
{
    for (const auto family : allFamilies)
        for (int slot = 0; slot < numSlots; ++slot)
            for (int rotation = 0; rotation < numRotations; ++rotation)
                for (const auto cell : cellsOf(slot))
                {
                    const auto rotations = turning(slot, rotation);
                    const auto original = ledOf(cell, LedColours::red, rotations);
                    const auto target = ledOf(cell, LedColours::red, rotations, allOf(family));
                    ASSERT_TRUE(original && target) << nameOf(family) << ' ' << cell;
                    const auto expected = seen(original->message, 0);
                    const auto place = placeOf(family, target->message);
                    EXPECT_TRUE(place.x == expected.x && place.y == expected.y)
                        << nameOf(family) << ' ' << cell << " slot " << slot << " rotation "
                        << rotation << " sent " << testing::PrintToString(target->message);
                }
}

// For every family, slot and rotation, a press on the control that lights a cell is that cell's
// button event and its release the event with velocity 0; every other message sends nothing.
TEST(LaunchpadMapping, EveryFamilyPadsAreTheExactInverseOfTheLeds)
{
    for (const auto family : allFamilies)
        for (int slot = 0; slot < numSlots; ++slot)
            for (int rotation = 0; rotation < numRotations; ++rotation)
            {
                const auto lit = litControls(slot, rotation, family);
                EXPECT_EQ(lit.size(), cellsOf(slot).size()) << nameOf(family) << " slot " << slot;

                for (const int status : { 0x80, 0x90, 0xA0, 0xB0 })
                    for (int data1 = 0; data1 < 128; ++data1)
                        for (const int velocity : { 0x00, 0x40, 0x7F })
                        {
                            const auto event = press(slot, rotation,
                                                     { (std::uint8_t) status, (std::uint8_t) data1,
                                                       (std::uint8_t) velocity },
                                                     family);
                            const bool isNoteOff = status == 0x80;
                            const auto found = isNoteOff && family != LaunchpadFamily::original
                                                   ? lit.find({ 0x90, data1 })
                                                   : lit.find({ status, data1 });
                            // Built only on failure: this loop runs some 150000 times.
                            const auto where = [&]
                            {
                                return testing::Message()
                                       << nameOf(family) << " slot " << slot << " rotation "
                                       << rotation << " message " << std::hex << status << ' '
                                       << data1 << ' ' << velocity;
                            };
                            if (found == lit.end())
                            {
                                EXPECT_FALSE(event) << where() << " lights no cell but sends "
                                                    << testing::PrintToString(*event);
                                continue;
                            }
                            ASSERT_TRUE(event) << where() << " shows " << found->second;
                            EXPECT_EQ(*event, eventOf(found->second, isNoteOff ? 0 : velocity))
                                << where() << " shows " << found->second;
                        }
            }
}

TEST(LaunchpadMapping, WorkedExamplesOfTheLaterFamilies)
{
    const struct
    {
        LaunchpadFamily family;
        Cell cell;
        LedColour colour;
        int slot, rotation;
        LaunchpadMessage message;
    } cases[] = {
        // Grid pad row 1, column 4: 10 * 7 + 5.
        { LaunchpadFamily::x, { 9, 3 }, LedColours::yellow, 1, 3, { 0x90, 75, 13 } },
        { LaunchpadFamily::mk2, { 9, 3 }, LedColours::yellow, 1, 3, { 0x90, 75, 13 } },
        // Right-column button 4: a Note on the MK2, a controller on the others.
        { LaunchpadFamily::mk2, { 17, 12 }, LedColours::green, 3, 0, { 0x90, 49, 21 } },
        { LaunchpadFamily::pro, { 17, 12 }, LedColours::green, 3, 0, { 0xB0, 49, 21 } },
        { LaunchpadFamily::miniMk3, { 17, 12 }, LedColours::green, 3, 0, { 0xB0, 49, 21 } },
        // Top-row button 2: 104 + 2 on the MK2, 91 + 2 on the others.
        { LaunchpadFamily::mk2, { 5, 16 }, LedColours::red, 0, 2, { 0xB0, 106, 5 } },
        { LaunchpadFamily::proMk3, { 5, 16 }, LedColours::red, 0, 2, { 0xB0, 93, 5 } },
        { LaunchpadFamily::x, { 2, 2 }, LedColours::off, 0, 1, { 0x90, 33, 0 } },
    };

    for (const auto& c : cases)
    {
        const auto target = ledOf(c.cell, c.colour, turning(c.slot, c.rotation), allOf(c.family));
        ASSERT_TRUE(target) << nameOf(c.family) << ' ' << c.cell;
        EXPECT_EQ(target->slot, c.slot) << nameOf(c.family) << ' ' << c.cell;
        EXPECT_EQ(target->message, c.message) << nameOf(c.family) << ' ' << c.cell;
    }
}

// Each slot reads its own family: a Launchpad X in slot 1 beside an original in slot 0.
TEST(LaunchpadMapping, EachSlotSpeaksItsOwnFamily)
{
    const Families families{ LaunchpadFamily::original, LaunchpadFamily::x,
                             LaunchpadFamily::original, LaunchpadFamily::original };
    const Rotations upright{ 0, 0, 0, 0 };

    EXPECT_EQ(gridLed(0, 0, LedColours::green, upright, families)->message,
              (LaunchpadMessage{ 0x90, 0x00, 0x3C }));
    EXPECT_EQ(gridLed(8, 0, LedColours::green, upright, families)->message,
              (LaunchpadMessage{ 0x90, 81, 21 }));
}

/** The (LED, colour) pairs of a frame: the short messages of the original family, or the specs
    of one batched message. */
std::map<int, int> ledsOfFrame(LaunchpadFamily family, const std::vector<MidiBytes>& frame)
{
    std::map<int, int> leds;
    const auto add = [&](int led, int colour)
    {
        EXPECT_TRUE(leds.insert({ led, colour }).second)
            << nameOf(family) << ": LED " << led << " twice in one frame";
    };
    if (family == LaunchpadFamily::original)
    {
        for (const auto& m : frame)
            add(m.at(0) << 8 | m.at(1), m.at(2));
        return leds;
    }

    // MK2 and Pro: 0A <LED> <colour>...; the others: 03 00 <LED> <colour>...
    const bool pairs = family == LaunchpadFamily::mk2 || family == LaunchpadFamily::pro;
    EXPECT_EQ(frame.size(), 1u) << nameOf(family);
    if (frame.size() != 1)
        return leds;
    const auto& m = frame[0];
    EXPECT_EQ(MidiBytes(m.begin(), m.begin() + 5), (MidiBytes{ 0xF0, 0x00, 0x20, 0x29, 0x02 }));
    EXPECT_EQ(m.at(6), pairs ? 0x0A : 0x03) << nameOf(family);
    EXPECT_EQ(m.back(), 0xF7) << nameOf(family);
    const std::size_t step = pairs ? 2 : 3;
    for (std::size_t i = 7; i + step < m.size(); i += step)
    {
        if (!pairs)
        {
            EXPECT_EQ(m[i], 0x00) << nameOf(family) << " static colour spec";
        }
        add(m[i + step - 2], m[i + step - 1]);
    }
    return leds;
}

TEST(LaunchpadMapping, QuadrantFrameShowsEveryCellOfTheSlotAtOnce)
{
    const CellColours colours = [](int x, int y) { return (x + 2 * y) % 4; };

    for (const auto family : allFamilies)
        for (int slot = 0; slot < numSlots; ++slot)
            for (int rotation = 0; rotation < numRotations; ++rotation)
            {
                std::map<int, int> expected;
                for (const auto cell : cellsOf(slot))
                {
                    const auto target = ledOf(cell, colours(cell.x, cell.y),
                                              turning(slot, rotation), allOf(family));
                    ASSERT_TRUE(target) << cell;
                    const auto& m = target->message;
                    const auto led =
                        family == LaunchpadFamily::original ? m.status << 8 | m.data1 : m.data1;
                    expected[led] = m.data2;
                }
                EXPECT_EQ(ledsOfFrame(family, quadrantFrame(slot, rotation, colours, family)),
                          expected)
                    << nameOf(family) << " slot " << slot << " rotation " << rotation;
            }
}

TEST(LaunchpadMapping, NoQuadrantFrameWithoutSlotOrRotation)
{
    const CellColours colours = [](int, int) { return LedColours::yellow; };
    for (const auto family : allFamilies)
    {
        EXPECT_TRUE(quadrantFrame(0, -1, colours, family).empty()) << nameOf(family);
        EXPECT_TRUE(quadrantFrame(0, 4, colours, family).empty()) << nameOf(family);
        EXPECT_TRUE(quadrantFrame(-1, 0, colours, family).empty()) << nameOf(family);
        EXPECT_TRUE(quadrantFrame(4, 0, colours, family).empty()) << nameOf(family);
    }
}
} // namespace
