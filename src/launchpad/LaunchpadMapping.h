#pragma once

#include "engine/LedColour.h"
#include "launchpad/LaunchpadFamily.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/** The mapping between the matrix and up to four Launchpads, as pure functions.

    Slot s (0-3) shows one quarter of the grid: columns 0-7 or 8-15 by s % 2, rows 0-7 or 8-15
    by s / 2. The left-hand slots also show extra column 16, the right-hand ones extra column 17,
    and only the upper two show the extra row; the Shift button is shown by none. A rotation is
    the index of the slot's rotation box: 0, 90, 180 or 270 degrees, clockwise.

    The geometry works in the controls of the upright device (LaunchpadFamily.h); each slot's
    family numbers them. In the original family, on channel 0 in both directions: grid pad
    (row r, column c), both 0-7, is Note key 16 r + c; right-column button r is Note key
    16 r + 8; top-row button e is Controller 104 + e. Every function taking no family speaks
    the original. Every function here keeps no state and may run on any thread. */
namespace LaunchpadMapping
{
constexpr int numSlots = 4;
constexpr int numRotations = 4;
constexpr int launchpadControllerIndex = 1;

/** Where an LED goes: the slot that shows the cell and the message that lights it there. */
struct LedTarget
{
    int slot;
    LaunchpadMessage message;
};

/** A matrix button event towards the sequencer: Note On 0x90 | channel, key, velocity. */
struct ButtonEvent
{
    int channel;
    int key;
    int velocity;

    bool operator==(const ButtonEvent& other) const
    {
        return channel == other.channel && key == other.key && velocity == other.velocity;
    }
    bool operator!=(const ButtonEvent& other) const { return !(*this == other); }
};

/** The rotation index of each slot; anything outside 0-3 (an empty rotation box) means the
    slot shows nothing. */
using Rotations = std::array<int, numSlots>;

/** The family of each slot's device. */
using Families = std::array<LaunchpadFamily, numSlots>;
constexpr Families originalFamilies{ LaunchpadFamily::original, LaunchpadFamily::original,
                                     LaunchpadFamily::original, LaunchpadFamily::original };

/** The colour of matrix cell (x, y), as the matrix shows it now. */
using CellColours = std::function<LedColour(int x, int y)>;

/** Only the controller type "Novation Launchpad" lets LEDs and pad messages through. */
constexpr bool isLaunchpadSelected(int controllerIndex)
{
    return controllerIndex == launchpadControllerIndex;
}

/** Grid cell (x, y), both 0-15, in the family of the slot that shows it. Nothing for a
    coordinate outside that range or when the slot showing the cell has no valid rotation. */
std::optional<LedTarget> gridLed(int x, int y, LedColour colour, const Rotations& rotations,
                                 const Families& families = originalFamilies);

/** Extra-column cell (16 + which, y), which 0 or 1, y 0-15. Nothing for a coordinate outside
    those ranges or when the slot showing the cell has no valid rotation. */
std::optional<LedTarget> extraColumnLed(int which, int y, LedColour colour,
                                        const Rotations& rotations,
                                        const Families& families = originalFamilies);

/** Extra-row cell (x, 16), x 0-15; always slot 0 or 1. Nothing for x outside 0-15 or when the
    slot has no valid rotation. */
std::optional<LedTarget> extraRowLed(int x, LedColour colour, const Rotations& rotations,
                                     const Families& families = originalFamilies);

/** Every cell that slot shows, in colours, as the family sends them together (batchedLeds):
    one System Exclusive message where the family has a batched LED message, otherwise one
    short message per cell. Empty for a slot outside 0-3 or a rotation outside 0-3. For a
    device reconnected, after its clearMessages. */
std::vector<MidiBytes> quadrantFrame(int slot, int rotation, const CellColours& colours,
                                     LaunchpadFamily family = LaunchpadFamily::original);

/** The button event of one message from slot's device of family, turned by rotation: a press
    or release of a control as controlInput reads it, with its velocity. In the original family
    only Note On on channel 0 (status exactly 0x90, any velocity) of a grid pad or a
    right-column button and Control Change on channel 0 of a top-row button produce one, data2
    passed on as the velocity. Everything else is dropped: what controlInput refuses, a slot
    outside 0-3, a rotation outside 0-3, and the edge buttons of slots 2 and 3 that stand where
    the upper slots show the extra row. Called on the slot's MIDI input thread. */
std::optional<ButtonEvent> padEvent(int slot, int rotation, const std::uint8_t* data, int size,
                                    LaunchpadFamily family = LaunchpadFamily::original);
} // namespace LaunchpadMapping
