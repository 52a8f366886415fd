#!/usr/bin/env python3
"""Draws the widget window's lamp images: Green.png, Red.png and Black.png.

Each image is a glossy circular lamp: a lens shaded from a bright centre
towards its edge (lit from the upper left), a soft white highlight, a dark
grey rim, and full transparency outside the rim with an anti-aliased edge.

  Green.png, Red.png  348 x 348, 8-bit RGBA (PNG colour type 6)
  Black.png           450 x 450, 8-bit grey with alpha (PNG colour type 4)

Only Python's standard library is used (zlib and struct write the PNG), and
the output is the same byte for byte on every run, so the committed images
can be regenerated and compared:

  python3 demo/images/make_lamps.py [OUTPUT_DIR]   (default: this script's folder)
"""

import math
import os
import struct
import sys
import zlib

RIM_COLOUR = (58, 58, 58)
LENS_SHARE = 0.86  # lens radius as a share of the outer radius


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, size, colour_type, rows):
    """rows: one bytes object per image row, already in the colour type's layout."""
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 (none) on every row
    header = struct.pack(">IIBBBBB", size, size, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", header))
        out.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(png_chunk(b"IEND", b""))


def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def smoothstep(edge0, edge1, x):
    t = clamp01((x - edge0) / (edge1 - edge0))
    return t * t * (3.0 - 2.0 * t)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def lamp_pixel(x, y, size, base):
    """Colour (r, g, b in 0..255 as floats) and coverage (0..1) of one pixel."""
    centre = size / 2.0
    outer = size / 2.0 - 2.0
    lens = outer * LENS_SHARE
    dx, dy = x + 0.5 - centre, y + 0.5 - centre
    d = math.hypot(dx, dy)
    coverage = clamp01(outer + 0.5 - d)
    if coverage == 0.0:
        return (0.0, 0.0, 0.0), 0.0

    # The rim: a dark ring, a little lighter on its upper-left side like a bevel.
    bevel = -(dx + dy) / (outer * 1.4142)
    rim = mix(RIM_COLOUR, (110, 110, 110), clamp01(0.5 * bevel) * smoothstep(lens, outer, d))

    # The lens: brightest about a point up and to the left of the centre,
    # darkening towards the edge, with a faint glow reflected at the bottom.
    lx, ly = dx + 0.25 * lens, dy + 0.30 * lens
    shade = 1.0 - 0.62 * clamp01(math.hypot(lx, ly) / (1.45 * lens)) ** 1.6
    colour = tuple(c * shade for c in base)
    glow = smoothstep(0.45 * lens, lens, dy) * (1.0 - smoothstep(0.8 * lens, lens, d)) * 0.35
    colour = mix(colour, tuple(min(255.0, c * 1.25 + 40) for c in base), glow)

    # The highlight: a soft white ellipse in the upper part of the lens.
    hx = (dx + 0.18 * lens) / (0.55 * lens)
    hy = (dy + 0.45 * lens) / (0.36 * lens)
    h = 1.0 - math.hypot(hx, hy)
    colour = mix(colour, (255.0, 255.0, 255.0), 0.78 * smoothstep(0.0, 0.75, h))

    # Anti-aliased border between lens and rim.
    colour = mix(colour, rim, clamp01(d - lens + 0.5))
    return colour, coverage


def rgba_rows(size, base):
    for y in range(size):
        row = bytearray()
        for x in range(size):
            (r, g, b), a = lamp_pixel(x, y, size, base)
            row += bytes((round(r), round(g), round(b), round(255 * a)))
        yield bytes(row)


def grey_alpha_rows(size, level):
    for y in range(size):
        row = bytearray()
        for x in range(size):
            (r, g, b), a = lamp_pixel(x, y, size, (level, level, level))
            grey = 0.299 * r + 0.587 * g + 0.114 * b
            row += bytes((round(grey), round(255 * a)))
        yield bytes(row)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(out_dir, "Green.png"), 348, 6, rgba_rows(348, (40, 190, 55)))
    write_png(os.path.join(out_dir, "Red.png"), 348, 6, rgba_rows(348, (215, 30, 25)))
    write_png(os.path.join(out_dir, "Black.png"), 450, 4, grey_alpha_rows(450, 150))


if __name__ == "__main__":
    main()
