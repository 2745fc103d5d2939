#!/usr/bin/env python3
"""Draws the LED image strip: four 40 x 40 tiles side by side (off, green, red,
yellow), each framed by four one-pixel grey rings around a 32 x 32 fill.

Usage: make_led_strip.py [output.png]   (default: led_strip.png beside this script)
Only the standard library is used, so the output is the same on every machine.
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


def tile_pixel(tile, x, y):
    ring = min(x, y, TILE - 1 - x, TILE - 1 - y)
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


def strip_png():
    return rgba_png(TILE * TILES, TILE, lambda x, y: tile_pixel(x // TILE, x % TILE, y))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "led_strip.png")
    with open(out, "wb") as f:
        f.write(strip_png())
