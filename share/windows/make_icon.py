#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Draws Gearflip's program icon, gearflip.ico beside this script: a switch
# in the PC text palette (light grey track, yellow knob, on blue), at the
# sizes Explorer and the console's title bar ask for. The .ico is kept in
# the tree, so the build needs no Python; run this again after a change.
#
# Usage: share/windows/make_icon.py
import os
import struct
import zlib

BLUE = (0x00, 0x00, 0xAA)
GREY = (0xAA, 0xAA, 0xAA)
YELLOW = (0xFF, 0xFF, 0x55)
BLACK = (0x00, 0x00, 0x00)


def pixel(size, x, y):
    """The colour and opacity of one pixel, (0, 0) at the top left."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # A square with rounded corners.
    r = 0.18
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return BLACK, 0
    if u < 0.06 or u > 0.94 or v < 0.06 or v > 0.94:
        return BLACK, 255  # the frame
    # The track across the middle and the knob at its right end.
    if 0.56 <= u <= 0.86 and 0.30 <= v <= 0.70:
        return YELLOW, 255
    if 0.14 <= u <= 0.86 and 0.40 <= v <= 0.60:
        return GREY, 255
    return BLUE, 255


def image(size):
    """One icon image: a 32-bit DIB, bottom row first, and its AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray()
        bits = bytearray(mask_stride)
        for x in range(size):
            (r, g, b), a = pixel(size, x, y)
            row += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(bits))
    return header + b"".join(rows) + b"".join(mask_rows)


def png(size):
    """One icon image as a PNG: 8-bit RGBA, no ancillary chunk, so no time."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # no filter
        for x in range(size):
            (r, g, b), a = pixel(size, x, y)
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    sizes = [16, 24, 32, 48, 256]
    images = [png(s) if s == 256 else image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        # The directory's width and height are one byte: 0 stands for 256.
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gearflip.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
