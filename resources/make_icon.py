#!/usr/bin/env python3
"""Draws the program's icon: a small picture of the matrix, a 6 x 6 grid of square LEDs lit
green, red or yellow or off, on a dark body with rounded corners and a transparent outside.
Each size is drawn at its own pixel grid (no scaling), so the LEDs stay sharp at 48 x 48.

Usage: make_icon.py FOLDER SIZE...
Writes FOLDER/icon_<size>.png for every SIZE, in pixels, 48 or more (the build draws the sizes
it installs). Only the standard library is used, so the output is the same on every machine.
"""
import os
import sys

from make_led_strip import FILLS, RINGS, rgba_png

SMALLEST = 48

# One letter per LED, top row first: . off, g green, r red, y yellow (the indices of FILLS).
# A yellow play position runs down the third column through a pattern of lit steps.
PATTERN = [
    "g.y..r",
    ".gy.g.",
    "..yg..",
    "r.y..g",
    ".gyr..",
    "g.y.g.",
]
COLOUR_INDEX = {".": 0, "g": 1, "r": 2, "y": 3}

BODY = (28, 28, 32)
SUBSAMPLES = 4  # per axis, for the anti-aliased rounded corners of the body


def geometry(size):
    """(body inset, corner radius, LED pitch, LED side, grid offset, LED ring width) in pixels;
    the proportions are those of the 48-pixel icon: inset 1, radius 6, pitch 7, side 5."""
    pitch = size * 7 // 48
    side = pitch * 5 // 7
    grid = pitch * (len(PATTERN) - 1) + side
    return size // 48, size // 8, pitch, side, (size - grid) // 2, size // 128


def body_coverage(size, x, y):
    """The share of pixel (x, y) that the rounded body covers, 0.0 to 1.0."""
    inset, radius = geometry(size)[:2]
    low, high = inset + radius, size - inset - radius
    inside = 0
    for sy in range(SUBSAMPLES):
        for sx in range(SUBSAMPLES):
            px, py = x + (sx + 0.5) / SUBSAMPLES, y + (sy + 0.5) / SUBSAMPLES
            if not (inset <= px < size - inset and inset <= py < size - inset):
                continue
            dx = max(low - px, 0, px - high)
            dy = max(low - py, 0, py - high)
            inside += dx * dx + dy * dy <= radius * radius
    return inside / (SUBSAMPLES * SUBSAMPLES)


def led_colour(size, x, y):
    """The colour of the LED that covers pixel (x, y), or None between and around the LEDs."""
    pitch, side, offset, ring = geometry(size)[2:]
    column, cx = divmod(x - offset, pitch)
    row, cy = divmod(y - offset, pitch)
    if not (0 <= column < len(PATTERN) and 0 <= row < len(PATTERN)) or cx >= side or cy >= side:
        return None
    if min(cx, cy, side - 1 - cx, side - 1 - cy) < ring:
        return RINGS[0]
    return FILLS[COLOUR_INDEX[PATTERN[row][column]]]


def icon_pixel(size, x, y):
    colour = led_colour(size, x, y)
    if colour is not None:
        return bytes(colour + (255,))
    return bytes(BODY + (round(255 * body_coverage(size, x, y)),))


def icon_png(size):
    return rgba_png(size, size, lambda x, y: icon_pixel(size, x, y))


if __name__ == "__main__":
    if len(sys.argv) < 3 or not all(a.isdigit() and int(a) >= SMALLEST for a in sys.argv[2:]):
        sys.exit(__doc__.split("\n\n")[1])
    folder = sys.argv[1]
    for size in map(int, sys.argv[2:]):
        with open(os.path.join(folder, "icon_%d.png" % size), "wb") as f:
            f.write(icon_png(size))
