#!/usr/bin/env python3
"""Writes imgscale.png, the window's 16 x 16 icon: a small picture (sky, sun,
hill) in a dark frame with a corner arrow pointing outward, for "enlarge".
Pure Python (zlib only), so the icon can be remade anywhere: python3 make_icon.py"""
import struct
import zlib

SIZE = 16


def pixel(x, y):
    if x in (0, 15) or y in (0, 15):
        return (40, 60, 90, 255)                      # frame
    if x >= 10 and y <= 5 and (x - 10) == (5 - y) or (y == 1 and x >= 11) or (x == 14 and y <= 4):
        return (230, 60, 40, 255)                     # outward arrow in the top-right corner
    if (x - 5) ** 2 + (y - 5) ** 2 <= 4:
        return (250, 210, 60, 255)                    # sun
    if y >= 11 - (abs(x - 8) // 3):
        return (60, 150, 70, 255)                     # hill
    return (150 + 5 * y, 200 + 3 * y, 250, 255)       # sky, lighter towards the horizon


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b"".join(b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows, 9))
       + chunk(b"IEND", b""))
with open("imgscale.png", "wb") as out:
    out.write(png)
