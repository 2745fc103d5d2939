/*
 * Fetches an area of an X window from the server as one image, then repacks each pixel to 0xRRGGBB
 * through the image's own colour masks.
 */
#include "support/WindowPixel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
/** A channel of a pixel, scaled to 0-255. */
uint32_t channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask has no set bit, so the loop below would never end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while ((mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    // Multiplying first keeps the precision: pixel 0x8000 with mask 0xF800 gives shift 11 and mask
    // 31, so 16 * 255 / 31 = 131.
    return (uint32_t) (((pixel >> shift) & mask) * 255 / mask);
}
} // namespace

std::optional<std::vector<uint32_t>> readWindowPixels(unsigned long windowId, int x, int y,
                                                      int width, int height)
{
    // Opened on the first call and reused; a failed open is remembered too, so later calls also
    // return nothing.
    static Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || windowId == 0)
        return std::nullopt;

    XImage* image = XGetImage(display, (Window) windowId, x, y, (unsigned) width, (unsigned) height,
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;

    std::vector<uint32_t> pixels;
    pixels.reserve((size_t) (width * height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const auto pixel = XGetPixel(image, column, row);
            pixels.push_back((channel(pixel, image->red_mask) << 16) |
                             (channel(pixel, image->green_mask) << 8) |
                             channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return pixels;
}

std::optional<uint32_t> readWindowPixel(unsigned long windowId, int x, int y)
{
    const auto pixels = readWindowPixels(windowId, x, y, 1, 1);
    return pixels ? std::optional<uint32_t>(pixels->front()) : std::nullopt;
}
