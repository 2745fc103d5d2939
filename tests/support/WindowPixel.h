#pragma once

#include <cstdint>
#include <optional>
#include <vector>

/** The pixels of an area of the X window with this id as the X server holds them, row by row,
    each 0xRRGGBB, read with XGetImage over a connection of its own; nothing when they cannot
    be read. It does not involve the program's connection or message loop. Always from the
    same thread. */
std::optional<std::vector<uint32_t>> readWindowPixels(unsigned long windowId, int x, int y,
                                                      int width, int height);

/** One pixel, as readWindowPixels reads it. */
std::optional<uint32_t> readWindowPixel(unsigned long windowId, int x, int y);
