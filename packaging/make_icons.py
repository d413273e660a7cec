#!/usr/bin/env python3
"""Draws the icons: a small picture (sky, sun, dipping hills, dark frame, an
outward arrow in the top-right corner, for "enlarge") as a scalable SVG and
as PNGs of any size.

    python3 make_icons.py OUTDIR SIZE...

writes OUTDIR/imgscale.svg and OUTDIR/imgscale-SIZE.png for each SIZE. The
drawing is one list of shapes on a 16 x 16 canvas; the SVG states them, the
PNGs sample them 4 x 4 times per pixel. The 16 x 16 PNG is placed by hand,
pixel by pixel, since sampling cannot match it for sharpness at that size;
it is also the window's own icon, ui/imgscale.png (remade with
`python3 packaging/make_icons.py OUTDIR 16` and copied there).
Pure Python (zlib only), so the icons can be remade anywhere."""
import math
import os
import struct
import sys
import zlib

CANVAS = 16
SAMPLES = 4                        # per pixel and axis

FRAME = (40, 60, 90)
ARROW = (230, 60, 40)
SUN = (250, 210, 60)
HILLS = (60, 150, 70)
# The sky brightens linearly downwards between these two heights.
SKY_TOP, SKY_TOP_COLOR = 1.0, (152.5, 201.5, 250)
SKY_BOTTOM, SKY_BOTTOM_COLOR = 15.0, (222.5, 243.5, 250)

SUN_CENTRE, SUN_RADIUS = (5.5, 5.5), 2.4
HILL_OUTLINE = [(1, 9), (5, 10), (8.5, 11), (12, 10), (15, 9), (15, 15), (1, 15)]
ARROW_WIDTH = 1.2
ARROW_STROKES = [((10.5, 5.5), (14.5, 1.5)), ((11, 1.5), (14.5, 1.5)), ((14.5, 1.5), (14.5, 5))]
# Bounds that let most points skip the exact tests.
ARROW_LEFT = min(x for stroke in ARROW_STROKES for x, _ in stroke) - ARROW_WIDTH / 2
ARROW_BOTTOM = max(y for stroke in ARROW_STROKES for _, y in stroke) + ARROW_WIDTH / 2
HILL_TOP = min(y for _, y in HILL_OUTLINE)


def sky(y):
    t = min(max((y - SKY_TOP) / (SKY_BOTTOM - SKY_TOP), 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(SKY_TOP_COLOR, SKY_BOTTOM_COLOR))


def inside_polygon(x, y, points):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def distance_to_segment(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = min(max(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0), 1.0)
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def colour_at(x, y):
    """The colour of canvas point (x, y); later shapes lie on top."""
    if not (1 <= x <= 15 and 1 <= y <= 15):
        return FRAME
    if x >= ARROW_LEFT and y <= ARROW_BOTTOM and any(
            distance_to_segment(x, y, a, b) <= ARROW_WIDTH / 2 for a, b in ARROW_STROKES):
        return ARROW
    if (x - SUN_CENTRE[0]) ** 2 + (y - SUN_CENTRE[1]) ** 2 <= SUN_RADIUS ** 2:
        return SUN
    if y >= HILL_TOP and inside_polygon(x, y, HILL_OUTLINE):
        return HILLS
    return sky(y)


# The hand-placed 16 x 16 icon: RGBA of pixel (x, y).
def small_pixel(x, y):
    if x in (0, 15) or y in (0, 15):
        return FRAME + (255,)
    if x >= 10 and y <= 5 and (x - 10) == (5 - y) or (y == 1 and x >= 11) or (x == 14 and y <= 4):
        return ARROW + (255,)                          # outward arrow in the top-right corner
    if (x - 5) ** 2 + (y - 5) ** 2 <= 4:
        return SUN + (255,)
    if y >= 11 - (abs(x - 8) // 3):
        return HILLS + (255,)
    return (150 + 5 * y, 200 + 3 * y, 250, 255)       # sky, lighter towards the horizon


def encode_png(size, rows):
    """A size x size RGBA PNG of `rows` (each led by its filter byte)."""
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def png(size):
    if size == CANVAS:
        return encode_png(size, b"".join(b"\x00" + bytes(c for x in range(size) for c in small_pixel(x, y))
                                         for y in range(size)))
    step = CANVAS / size
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    rows = bytearray()
    for py in range(size):
        rows.append(0)                                   # filter type: none
        for px in range(size):
            r = g = b = 0.0
            for oy in offsets:
                for ox in offsets:
                    cr, cg, cb = colour_at((px + ox) * step, (py + oy) * step)
                    r, g, b = r + cr, g + cg, b + cb
            rows += bytes((round(r / SAMPLES ** 2), round(g / SAMPLES ** 2), round(b / SAMPLES ** 2), 255))
    return encode_png(size, rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def hex_colour(colour):
    return "#%02x%02x%02x" % tuple(round(c) for c in colour)


def svg():
    points = " ".join(f"{x:g},{y:g}" for x, y in HILL_OUTLINE)
    strokes = "".join(f'<line x1="{a[0]:g}" y1="{a[1]:g}" x2="{b[0]:g}" y2="{b[1]:g}"/>' for a, b in ARROW_STROKES)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{CANVAS}" height="{CANVAS}" viewBox="0 0 {CANVAS} {CANVAS}">
<defs><linearGradient id="sky" gradientUnits="userSpaceOnUse" x1="0" y1="{SKY_TOP:g}" x2="0" y2="{SKY_BOTTOM:g}">
<stop offset="0" stop-color="{hex_colour(SKY_TOP_COLOR)}"/><stop offset="1" stop-color="{hex_colour(SKY_BOTTOM_COLOR)}"/>
</linearGradient></defs>
<rect width="{CANVAS}" height="{CANVAS}" fill="{hex_colour(FRAME)}"/>
<rect x="1" y="1" width="14" height="14" fill="url(#sky)"/>
<polygon points="{points}" fill="{hex_colour(HILLS)}"/>
<circle cx="{SUN_CENTRE[0]:g}" cy="{SUN_CENTRE[1]:g}" r="{SUN_RADIUS:g}" fill="{hex_colour(SUN)}"/>
<g stroke="{hex_colour(ARROW)}" stroke-width="{ARROW_WIDTH:g}" stroke-linecap="round">{strokes}</g>
</svg>
"""


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: make_icons.py OUTDIR SIZE...")
    outdir, sizes = argv[0], [int(s) for s in argv[1:]]
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "imgscale.svg"), "w", encoding="ascii") as out:
        out.write(svg())
    for size in sizes:
        with open(os.path.join(outdir, f"imgscale-{size}.png"), "wb") as out:
            out.write(png(size))


if __name__ == "__main__":
    main(sys.argv[1:])
