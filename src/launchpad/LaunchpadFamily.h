#pragma once

#include "engine/LedColour.h"

#include <cstdint>
#include <optional>
#include <vector>

/** What differs between the Launchpad models, as one table row per family: which message
    addresses each control, the colour velocities, how a press and a release read, the mode
    messages and the batched LED message. The geometry (slots and rotations) is the same for all
    and lives in LaunchpadMapping.h.

    Controls are given as on the upright device: a grid pad by its row (0 = top) and column
    (0 = left), both 0-7; a right-column button by its row; a top-row button by its column.
    Every function here keeps no state and may run on any thread. */
namespace LaunchpadMapping
{
constexpr std::uint8_t noteOffStatus = 0x80;
constexpr std::uint8_t noteOnStatus = 0x90;
constexpr std::uint8_t controlChangeStatus = 0xB0;

// The original numbering: grid pad (r, c) is key 16 r + c, right-column button r key 16 r + 8,
// top-row button e controller 104 + e.
constexpr int keysPerDeviceRow = 16;
constexpr int rightColumnKeyOffset = 8;
constexpr int firstTopRowController = 104;

constexpr std::uint8_t sysexStart = 0xF0;
constexpr std::uint8_t sysexEnd = 0xF7;
constexpr std::uint8_t novationManufacturerId[] = { 0x00, 0x20, 0x29 };

/** One 3-byte message to or from a device. */
struct LaunchpadMessage
{
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;

    bool operator==(const LaunchpadMessage& other) const
    {
        return status == other.status && data1 == other.data1 && data2 == other.data2;
    }
    bool operator!=(const LaunchpadMessage& other) const { return !(*this == other); }
};

/** The original family's reset, controller 0 with value 0: all LEDs off. */
constexpr LaunchpadMessage controllerReset{ controlChangeStatus, 0x00, 0x00 };

/** One complete MIDI message: a short message, or System Exclusive from F0 to F7. */
using MidiBytes = std::vector<std::uint8_t>;

/** The protocols the models speak. The original is the first Launchpad's, which the Launchpad S
    and the Launchpad Mini (MK1, MK2) share; every model since has a family of its own. */
enum class LaunchpadFamily
{
    original,
    mk2,
    pro,
    proMk3,
    x,
    miniMk3
};

constexpr LaunchpadFamily allFamilies[] = { LaunchpadFamily::original, LaunchpadFamily::mk2,
                                            LaunchpadFamily::pro,      LaunchpadFamily::proMk3,
                                            LaunchpadFamily::x,        LaunchpadFamily::miniMk3 };

enum class ControlKind
{
    gridPad,
    rightColumn,
    topRow
};

/** A control of the upright device: row and column of a grid pad; row of a right-column
    button (column 0); column of a top-row button (row 0). */
struct DeviceControl
{
    ControlKind kind;
    int row;
    int column;

    bool operator==(const DeviceControl& other) const
    {
        return kind == other.kind && row == other.row && column == other.column;
    }
};

/** A press (velocity above 0) or a release (velocity 0) of one control. */
struct ControlInput
{
    DeviceControl control;
    int velocity;
};

/** The message that sets the control's LED to value, which is also the message the device
    sends for the control (with its own value). A control outside the ranges above gives a
    number that addresses something else or nothing: callers pass only valid controls. */
LaunchpadMessage controlMessage(LaunchpadFamily family, DeviceControl control, std::uint8_t value);

/** Reads one message from a device. A press is a control's message with a value above 0;
    a release is its message with value 0 or, in every family but the original, a Note Off
    (any velocity) on a control addressed by Note, which reads as velocity 0. The original
    family passes the device's value unchanged and ignores Note Off, as the original device
    never sends it. Everything else gives nothing: aftertouch, channel pressure, clock, System
    Exclusive, other channels, numbers of no control, messages shorter than 3 bytes (never read
    past size) and data bytes with bit 7 set. */
std::optional<ControlInput> controlInput(LaunchpadFamily family, const std::uint8_t* data,
                                         int size);

/** The velocity that shows colour on the family's devices, static (not flashing or pulsing).
    The original: green 60, red 15, yellow 63. Every later family: palette index green 21,
    red 5, yellow 13. Off and any value outside 0-3 give 0 (LED off). */
int launchpadVelocity(LedColour colour, LaunchpadFamily family = LaunchpadFamily::original);

/** What to send when a device of the family opens, before anything else: the message(s) that
    put it in the mode where its controls are numbered as here. Empty for the original. */
std::vector<MidiBytes> enterMessages(LaunchpadFamily family);

/** How long, in milliseconds, to wait after the enter messages before anything else: the
    clear and the first LED. 0 for the original. */
int firstLedDelayMs(LaunchpadFamily family);

/** The message that switches every LED of the device off, one for every family: the
    controller reset for the original, the all-LEDs command for the MK2, one batched LED
    message for the others. */
std::vector<MidiBytes> clearMessages(LaunchpadFamily family);

/** What to send, after clearing, to hand the device back to its own modes and menus. Empty
    where nothing is needed. */
std::vector<MidiBytes> leaveMessages(LaunchpadFamily family);

/** The LED messages given (each from controlMessage) as the family sends them together: one
    batched System Exclusive message where the family has one (more only past the number of
    LEDs that one such message holds), otherwise the short messages themselves, in order. */
std::vector<MidiBytes> batchedLeds(LaunchpadFamily family,
                                   const std::vector<LaunchpadMessage>& leds);
} // namespace LaunchpadMapping
