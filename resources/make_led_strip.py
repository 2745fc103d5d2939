#!/usr/bin/env python3
"""Draws the LED image strip: four 40 x 40 tiles side by side (off, green, red,
yellow), each framed by four one-pixel grey rings around a 32 x 32 fill. The same
picture is drawn at twice the resolution for scaled-up and high-density displays:
four 80 x 80 tiles, two-pixel rings, a 64 x 64 fill.

Usage: make_led_strip.py [output folder]   (default: this script's folder)
Writes led_strip.png and led_strip@2x.png. Only the standard library is used, so the
output is the same on every machine.
"""
import os
import struct
import sys
import zlib

TILE = 40
TILES = 4
# Outer ring first.
RINGS = [(121, 121, 121), (66, 66, 66), (192, 192, 192), (214, 214, 214)]
FILLS = [(66, 66, 66), (30, 253, 0), (248, 32, 27), (250, 255, 13)]
# Pixels per logical pixel, and the file each strip is written to.
SCALES = {1: "led_strip.png", 2: "led_strip@2x.png"}


def tile_pixel(tile, x, y, scale=1):
    side = TILE * scale
    ring = min(x, y, side - 1 - x, side - 1 - y) // scale
    r, g, b = RINGS[ring] if ring < len(RINGS) else FILLS[tile]
    return bytes((r, g, b, 255))


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def rgba_png(width, height, pixel):
    """An 8-bit RGBA PNG file of width x height pixels; pixel(x, y) gives each as 4 bytes."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type None
        for x in range(width):
            rows += pixel(x, y)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + png_chunk(b"IEND", b""))


def strip_png(scale=1):
    side = TILE * scale
    return rgba_png(side * TILES, side, lambda x, y: tile_pixel(x // side, x % side, y, scale))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for scale, name in SCALES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(strip_png(scale))
