/*
 * Checks how the controls of each Launchpad family become MIDI messages and how incoming bytes
 * become controls again. Small builders describe a pad or edge button, controlMessage encodes it,
 * and read hands raw bytes to controlInput for the way back. The remaining tests compare colour
 * velocities, mode changes, clearing and batched LEDs with bytes and counts written out by hand.
 * The tests share no changing state, so they can run in any order. Several tables are measured
 * against allFamilies, so a family added there fails until it has its rows; the clearing and
 * batching tables have no such guard.
 */
#include "launchpad/LaunchpadFamily.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace LaunchpadMapping;
using Family = LaunchpadFamily;

// The family's enum value is the index, so the names must stand in the order of the enumerators.
// Nothing checks the range: a new family needs a name here, or the lookup runs past the array.
const char* nameOf(Family family)
{
    static const char* const names[] = { "original", "MK2", "Pro", "Pro MK3", "X", "Mini MK3" };
    return names[(int) family];
}

// Row 0 is the top and column 0 the left, whatever the family's own numbering: pad(7, 0) is key
// 112 on the original and 11 on the later ones.
DeviceControl pad(int row, int column)
{
    return { ControlKind::gridPad, row, column };
}

// A right-column button is told apart by its row alone. The column stays 0, and since the tests
// compare whole controls, controlInput has to return 0 there too.
DeviceControl rightButton(int row)
{
    return { ControlKind::rightColumn, row, 0 };
}

// The mirror case of rightButton: the column tells the buttons apart and the row stays 0.
DeviceControl topButton(int column)
{
    return { ControlKind::topRow, 0, column };
}

// Passes exactly the bytes given, with their count. For an empty vector the pointer may be null,
// so the length has to be judged before any byte is read.
std::optional<ControlInput> read(Family family, std::vector<std::uint8_t> bytes)
{
    return controlInput(family, bytes.data(), (int) bytes.size());
}

using Control = std::pair<int, int>; // status, number

// Each family's numbering as its programmer's reference lays it out, row 0 at the top: the
// original 16 r + c, the later ones 10 r + c with row 1 at the bottom; the MK2's right column
// Notes and its top row the original's controllers.
TEST(LaunchpadFamily, NumberingOfEachFamily)
{
    // The grid's corners and the ends of both edge strips catch a shifted or flipped numbering.
    // Pad (2, 3) catches swapped row and column: the original gives 16 * 2 + 3 = 35, where a swap
    // would give 50.
    const DeviceControl probes[] = { pad(0, 0),      pad(0, 7),    pad(7, 0),
                                     pad(7, 7),      pad(2, 3),    rightButton(0),
                                     rightButton(7), topButton(0), topButton(7) };
    // In the order of the probes.
    const Control original[] = { { 0x90, 0 },   { 0x90, 7 },   { 0x90, 112 },
                                 { 0x90, 119 }, { 0x90, 35 },  { 0x90, 8 },
                                 { 0x90, 120 }, { 0xB0, 104 }, { 0xB0, 111 } };
    // With row 0 at the top, a pad is 10 * (8 - row) + column + 1, so pad (2, 3) is 60 + 4 = 64.
    // The right column continues the row as a ninth place: 89 at the top, 19 at the bottom.
    const Control mk2[] = { { 0x90, 81 }, { 0x90, 88 }, { 0x90, 11 },  { 0x90, 18 }, { 0x90, 64 },
                            { 0x90, 89 }, { 0x90, 19 }, { 0xB0, 104 }, { 0xB0, 111 } };
    // The Pro, Pro MK3, X and Mini MK3: the edge buttons are controllers, the top row from 91.
    const Control programmer[] = { { 0x90, 81 }, { 0x90, 88 }, { 0x90, 11 },
                                   { 0x90, 18 }, { 0x90, 64 }, { 0xB0, 89 },
                                   { 0xB0, 19 }, { 0xB0, 91 }, { 0xB0, 98 } };
    // The cases below keep only a pointer to their table, which no longer knows its length, so a
    // table shorter than the probes must stop the test here.
    ASSERT_TRUE(std::size(original) == std::size(probes) && std::size(mk2) == std::size(probes) &&
                std::size(programmer) == std::size(probes));
    const struct
    {
        Family family;
        const Control* expected;
    } cases[] = {
        { Family::original, original }, { Family::mk2, mk2 },      { Family::pro, programmer },
        { Family::proMk3, programmer }, { Family::x, programmer }, { Family::miniMk3, programmer },
    };
    ASSERT_EQ(std::size(cases), std::size(allFamilies));

    for (const auto& c : cases)
        for (std::size_t i = 0; i < std::size(probes); ++i)
        {
            const auto [status, number] = c.expected[i];
            // The third byte has to come through unchanged; controlMessage does not translate it
            // as a colour.
            const auto message = controlMessage(c.family, probes[i], 0x2A);
            EXPECT_EQ(message,
                      (LaunchpadMessage{ (std::uint8_t) status, (std::uint8_t) number, 0x2A }))
                << nameOf(c.family) << " probe " << i;

            // Decodes the bytes of the table, not those of the message just built, so an error
            // made alike in both directions still shows.
            const auto input =
                read(c.family, { (std::uint8_t) status, (std::uint8_t) number, 0x2A });
            // An assertion that ends the test, because the next line dereferences the optional.
            ASSERT_TRUE(input) << nameOf(c.family) << " probe " << i;
            EXPECT_EQ(input->control, probes[i]) << nameOf(c.family) << " probe " << i;
        }
}

TEST(LaunchpadFamily, ColourVelocities)
{
    const struct
    {
        Family family;
        int off, green, red, yellow;
    } cases[] = {
        { Family::original, 0x00, 0x3C, 0x0F, 0x3F },
        { Family::mk2, 0, 21, 5, 13 },
        { Family::pro, 0, 21, 5, 13 },
        { Family::proMk3, 0, 21, 5, 13 },
        { Family::x, 0, 21, 5, 13 },
        { Family::miniMk3, 0, 21, 5, 13 },
    };
    ASSERT_EQ(std::size(cases), std::size(allFamilies));

    for (const auto& c : cases)
    {
        EXPECT_EQ(launchpadVelocity(LedColours::off, c.family), c.off) << nameOf(c.family);
        EXPECT_EQ(launchpadVelocity(LedColours::green, c.family), c.green) << nameOf(c.family);
        EXPECT_EQ(launchpadVelocity(LedColours::red, c.family), c.red) << nameOf(c.family);
        EXPECT_EQ(launchpadVelocity(LedColours::yellow, c.family), c.yellow) << nameOf(c.family);
        // The colours run from 0 to 3, so -1 and 4 are the nearest values outside. The huge one
        // would read far out of bounds if it were used as a table index unchecked.
        for (const LedColour outside : { -1, 4, 1 << 30 })
            EXPECT_EQ(launchpadVelocity(outside, c.family), 0)
                << nameOf(c.family) << " colour " << outside;
    }
}

// A press passes the device's velocity; a release reads as velocity 0, whether Note On with
// velocity 0 or, after the original, Note Off with any velocity.
TEST(LaunchpadFamily, PressesAndReleases)
{
    for (const auto family : allFamilies)
        for (const auto control : { pad(3, 4), rightButton(5), topButton(6) })
        {
            // Encoded only to learn the status and number this family uses for the control; its
            // velocity is not used.
            const auto on = controlMessage(family, control, 0);
            const auto where = testing::Message() << nameOf(family) << " control "
                                                  << (int) on.status << " " << (int) on.data1;
            for (const int velocity : { 0x01, 0x45, 0x7F, 0x00 })
            {
                const auto input = read(family, { on.status, on.data1, (std::uint8_t) velocity });
                ASSERT_TRUE(input) << where;
                EXPECT_EQ(input->control, control) << where;
                EXPECT_EQ(input->velocity, velocity) << where;
            }

            // Only controls sent as Notes have a Note Off. On the MK2 that includes the right
            // column, while on the Pro, Pro MK3, X and Mini MK3 only the pad goes on.
            if (on.status != noteOnStatus)
                continue;
            // The velocity 0x40 shows that a Note Off's own velocity is discarded and not passed
            // on.
            for (const int velocity : { 0x00, 0x40 })
            {
                const auto input = read(family, { 0x80, on.data1, (std::uint8_t) velocity });
                // The original family's releases are Note On with velocity 0, checked above, so a
                // Note Off has to be refused here.
                if (family == Family::original)
                {
                    EXPECT_FALSE(input) << where << " Note Off";
                    continue;
                }
                ASSERT_TRUE(input) << where << " Note Off";
                EXPECT_EQ(input->control, control) << where;
                EXPECT_EQ(input->velocity, 0) << where << " Note Off";
            }
        }
}

// Key 0x51 (81) is a pad in every family: row 5, column 1 on the original, the top-left pad on the
// others. Messages with it are therefore refused for their status, length or a set bit 7, not for
// the number. Masking bit 7 away would be wrong: 0xD1 would turn into the valid key 0x51. Note 91
// is no key anywhere: column 11 on the original, and on later families at most a controller.
TEST(LaunchpadFamily, MessagesOfNoControlReadAsNothing)
{
    const struct
    {
        std::vector<std::uint8_t> bytes;
        const char* what;
    } cases[] = {
        { { 0xA0, 0x51, 0x40 }, "polyphonic aftertouch on a pad" },
        { { 0xD0, 0x40 }, "channel pressure" },
        { { 0xD0, 0x40, 0x00 }, "channel pressure, padded" },
        { { 0xF8 }, "clock" },
        { { 0xFE }, "active sensing" },
        { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x10, 0x2D, 0x00, 0xF7 }, "mode report" },
        { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x11, 0x00, 0x00, 0xF7 }, "layout report" },
        { { 0x91, 0x51, 0x7F }, "Note On, channel 1" },
        { { 0x81, 0x51, 0x00 }, "Note Off, channel 1" },
        { { 0xB1, 0x5B, 0x7F }, "top-row controller, channel 1" },
        { { 0xB0, 0x00, 0x00 }, "controller 0" },
        { { 0xB0, 0x5A, 0x7F }, "controller 90 (Pro MK3 Shift)" },
        { { 0xB0, 0x0A, 0x7F }, "controller 10 (Pro left column)" },
        { { 0xB0, 0x65, 0x7F }, "controller 101 (Pro MK3 upper bottom row)" },
        { { 0x90, 0x5B, 0x7F }, "Note 91" },
        { { 0xC0, 0x05 }, "program change" },
        { { 0xE0, 0x00, 0x40 }, "pitch bend" },
        { { 0x90, 0x51 }, "2-byte Note On" },
        { { 0x90, 0xD1, 0x7F }, "key byte with bit 7 set" },
        { { 0x90, 0x51, 0xFF }, "velocity byte with bit 7 set" },
        { {}, "empty" },
    };

    for (const auto family : allFamilies)
        for (const auto& c : cases)
            EXPECT_FALSE(read(family, c.bytes)) << nameOf(family) << ": " << c.what;
}

// The lists are compared whole, so the order of the messages counts as well as their bytes; the
// Pro's two enter messages must not be swapped. The original has nothing to send and no delay.
TEST(LaunchpadFamily, ModeMessages)
{
    const struct
    {
        Family family;
        std::vector<MidiBytes> enter;
        int delayMs;
        std::vector<MidiBytes> leave;
    } cases[] = {
        { Family::original, {}, 0, {} },
        // The Session layout; no mode to leave.
        { Family::mk2, { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x18, 0x22, 0x00, 0xF7 } }, 100, {} },
        // Standalone mode, then the Programmer layout; back to the Note layout.
        { Family::pro,
          { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x10, 0x21, 0x01, 0xF7 },
            { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x10, 0x2C, 0x03, 0xF7 } },
          100,
          { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x10, 0x2C, 0x00, 0xF7 } } },
        { Family::proMk3,
          { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x0E, 0x01, 0xF7 } },
          100,
          { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x0E, 0x00, 0xF7 } } },
        { Family::x,
          { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x01, 0xF7 } },
          100,
          { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x00, 0xF7 } } },
        { Family::miniMk3,
          { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x01, 0xF7 } },
          100,
          { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x00, 0xF7 } } },
    };
    ASSERT_EQ(std::size(cases), std::size(allFamilies));

    for (const auto& c : cases)
    {
        EXPECT_EQ(enterMessages(c.family), c.enter) << nameOf(c.family);
        EXPECT_EQ(firstLedDelayMs(c.family), c.delayMs) << nameOf(c.family);
        EXPECT_EQ(leaveMessages(c.family), c.leave) << nameOf(c.family);
    }
}

// Only the families with a single clear command are listed; the others are checked in the next
// test. No size check covers the two tables together, so a new family has to be added to one of
// them by hand.
TEST(LaunchpadFamily, ClearingWithOneCommand)
{
    const struct
    {
        Family family;
        std::vector<MidiBytes> clear;
    } cases[] = {
        { Family::original, { { 0xB0, 0x00, 0x00 } } },
        { Family::mk2, { { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x18, 0x0E, 0x00, 0xF7 } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ(clearMessages(c.family), c.clear) << nameOf(c.family);
}

// Without a command for all LEDs, one batched message sets each LED the device has to off:
// header, command, then per LED "<LED> 00" (the Pro's 0A) or "00 <LED> 00" (colour specs, 03).
TEST(LaunchpadFamily, ClearingWithOneMessageThatSetsEachLed)
{
    std::set<int> xLeds, proLeds;
    for (int row = 1; row <= 9; ++row)
        for (int column = 1; column <= 9; ++column)
            xLeds.insert(10 * row + column);
    // The Pro: the bottom row 1-8, the left column 10-80, the grid with the right column 19-89,
    // the top row 91-98 and the side LED 99.
    for (int row = 1; row <= 8; ++row)
        for (int column = 0; column <= 9; ++column)
            proLeds.insert(10 * row + column);
    // Adds the bottom row and the top row in one go: i = 1 gives LEDs 1 and 91. LED 90 is left
    // out, as the Pro has none.
    for (int i = 1; i <= 8; ++i)
        proLeds.insert({ i, 90 + i });
    proLeds.insert(99);
    // The Pro MK3: the Pro's, with Shift (90) and the upper bottom row 101-108.
    auto proMk3Leds = proLeds;
    proMk3Leds.insert(90);
    for (int i = 1; i <= 8; ++i)
        proMk3Leds.insert(100 + i);
    // Counts worked out apart from the loops: 9 * 9 = 81 for the X, 8 * 10 + 2 * 8 + 1 = 97 for
    // the Pro, and 97 + 1 + 8 = 106 for the Pro MK3.
    ASSERT_EQ(xLeds.size(), 81u);
    ASSERT_EQ(proLeds.size(), 97u);
    ASSERT_EQ(proMk3Leds.size(), 106u);

    const struct
    {
        Family family;
        std::uint8_t deviceId, command;
        // Whether a type byte precedes each LED number, which makes a spec three bytes long
        // instead of two.
        bool specType;
        std::set<int> leds;
    } cases[] = {
        { Family::pro, 0x10, 0x0A, false, proLeds },
        { Family::proMk3, 0x0E, 0x03, true, proMk3Leds },
        { Family::x, 0x0C, 0x03, true, xLeds },
        { Family::miniMk3, 0x0D, 0x03, true, xLeds },
    };

    for (const auto& c : cases)
    {
        const auto messages = clearMessages(c.family);
        ASSERT_EQ(messages.size(), 1u) << nameOf(c.family);
        const auto& m = messages[0];
        const MidiBytes header{ 0xF0, 0x00, 0x20, 0x29, 0x02, c.deviceId, c.command };
        const std::size_t bytesPerLed = c.specType ? 3 : 2;
        // Seven header bytes, the specs and the end byte: 7 + 2 * 97 + 1 = 202 for the Pro. It
        // must hold before the lines below index into the message.
        ASSERT_EQ(m.size(), header.size() + bytesPerLed * c.leds.size() + 1) << nameOf(c.family);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), m.begin())) << nameOf(c.family);
        EXPECT_EQ(m.back(), 0xF7) << nameOf(c.family);

        // The set hides duplicates, but the size check above allows just as many specs as there
        // are LEDs. Equal sets therefore mean that each LED is named exactly once.
        std::set<int> cleared;
        // The strict bound keeps the end byte from being read as a spec. On the Pro the last spec
        // starts at 199, and 199 + 2 is below 202; the next start, 201, fails.
        for (auto i = header.size(); i + bytesPerLed < m.size(); i += bytesPerLed)
        {
            if (c.specType)
            {
                EXPECT_EQ(m[i], 0x00) << nameOf(c.family) << " spec type at " << i;
            }
            // In both formats the colour is the last byte of a spec and the LED the one before it,
            // so counting back from the spec's end serves both.
            EXPECT_EQ(m[i + bytesPerLed - 1], 0x00) << nameOf(c.family) << " colour at " << i;
            cleared.insert(m[i + bytesPerLed - 2]);
        }
        EXPECT_EQ(cleared, c.leds) << nameOf(c.family);
    }
}

TEST(LaunchpadFamily, BatchedLedsFillOneMessageUpToItsLimit)
{
    // Numbers the LEDs from 0 without regard to where they sit on a device. The highest count used
    // is 107, so each number still fits a 7-bit data byte.
    const auto leds = [](int count)
    {
        std::vector<LaunchpadMessage> messages;
        for (int i = 0; i < count; ++i)
            messages.push_back({ 0x90, (std::uint8_t) i, (std::uint8_t)(i % 4) });
        return messages;
    };

    const struct
    {
        Family family;
        // The most LEDs one message may carry. For the Pro, Pro MK3, X and Mini MK3 it equals the
        // number of LEDs cleared in the test above.
        int limit, bytesPerLed;
    } cases[] = {
        { Family::mk2, 80, 2 }, { Family::pro, 97, 2 },     { Family::proMk3, 106, 3 },
        { Family::x, 81, 3 },   { Family::miniMk3, 81, 3 },
    };

    for (const auto& c : cases)
    {
        const auto one = batchedLeds(c.family, leds(c.limit));
        ASSERT_EQ(one.size(), 1u) << nameOf(c.family);
        // The 8 is the seven header bytes plus the end byte, so a full message for the X has 8 + 3
        // * 81 = 251 bytes.
        EXPECT_EQ(one[0].size(), 8u + (std::size_t)(c.bytesPerLed * c.limit)) << nameOf(c.family);

        // One LED over the limit must start a second message, neither dropped nor squeezed into
        // the first.
        const auto two = batchedLeds(c.family, leds(c.limit + 1));
        ASSERT_EQ(two.size(), 2u) << nameOf(c.family);
        // The last LED alone in the second message: header, command, LED, colour, end.
        EXPECT_EQ(two[1].size(), 8u + (std::size_t) c.bytesPerLed) << nameOf(c.family);
        // Counted from the end: end byte, colour, LED. Numbering starts at 0, so the LED left over
        // carries the limit itself as its number, 80 on the MK2.
        EXPECT_EQ(two[1][two[1].size() - 3], c.limit) << nameOf(c.family);

        // Without LEDs there must be no message at all, not one with a header and no specs.
        EXPECT_TRUE(batchedLeds(c.family, {}).empty()) << nameOf(c.family);
    }

    // The original family has no batched message: each LED stays a short message.
    EXPECT_EQ(batchedLeds(Family::original, { { 0x90, 0x12, 0x3C }, { 0xB0, 0x68, 0x0F } }),
              (std::vector<MidiBytes>{ { 0x90, 0x12, 0x3C }, { 0xB0, 0x68, 0x0F } }));
}
} // namespace
