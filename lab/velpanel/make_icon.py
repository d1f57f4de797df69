#!/usr/bin/env python3
"""Writes velpanel's icon: a meter's dial with its needle over a green
reading bar, at 16, 32 and 48 pixels, drawn from these lines alone so that
every build gives the same bytes.

    make_icon.py OUTPUT.ico
"""
import math
import struct
import sys


def pixel(size, x, y):
    """The colour (B, G, R, A) of one pixel of the icon at `size`."""
    cx = cy = (size - 1) / 2
    r = math.hypot(x - cx, y - cy) / (size / 2)
    if r > 0.98:
        return (0, 0, 0, 0)
    if r > 0.86:
        return (120, 60, 20, 255)          # the dial's rim, dark blue
    # The needle, from the centre up and to the right.
    angle = math.radians(60)
    dx, dy = math.cos(angle), -math.sin(angle)
    px, py = (x - cx) / (size / 2), (y - cy) / (size / 2)
    along = px * dx + py * dy
    across = abs(px * dy - py * dx)
    if 0 <= along <= 0.78 and across < max(0.07, 1.2 / size):
        return (30, 30, 200, 255)          # red needle
    if py > 0.35 and abs(px) < 0.55:
        return (60, 170, 60, 255)          # green bar
    return (250, 245, 235, 255)            # the dial's face


def image(size):
    rows = b""
    for y in reversed(range(size)):        # bottom-up, as bitmaps are
        rows += b"".join(bytes(pixel(size, x, y)) for x in range(size))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(rows) + mask_row * size, 0, 0, 0, 0)
    return header + rows + b"\0" * (mask_row * size)


def main():
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


main()
