#pragma once

// What the square windows of the datagram-to-pixel benchmark (bench/led_latency.py) read from a
// datagram, and where they show it: 16 x 16 squares where the program shows its grid tiles.

#include <cstddef>
#include <cstdint>
#include <optional>

struct SquareNoteOn
{
    static constexpr int left = 207, top = 114, size = 40; // square (0, 0), in the window

    int x, y;
    int colour; // 0 off, 1 green, 2 red, 3 yellow, as the LED tiles show the velocity

    /** The square that a 16-byte "/midi1" message with one 'm' argument sets (a Note On on
        channel y, key x < 16), or nothing for any other datagram. */
    static std::optional<SquareNoteOn> read(const std::uint8_t* datagram, std::size_t bytes)
    {
        if (bytes != 16 || datagram[8] != ',' || datagram[9] != 'm' ||
            (datagram[12] & 0xF0) != 0x90 || datagram[13] >= 16)
            return std::nullopt;
        const int velocity = datagram[14];
        return SquareNoteOn{ datagram[13], datagram[12] & 0x0F,
                             velocity == 0   ? 0
                             : velocity < 64 ? 1
                             : velocity < 96 ? 2
                                             : 3 };
    }
};
