#!/usr/bin/env python3
"""Draws the three segments of the number cell's minus / value / plus strip (36 x 27, 64 x 27 and 35 x 27
points, drawn at two pixels a point) and writes them as base64 PNG text into frontend/number_cell_images.cpp.

    python3 tools/make-number-cell-images.py > frontend/number_cell_images.cpp
"""
import base64
import struct
import zlib

SCALE = 2
RADIUS = 7.0 * SCALE
BORDER = 1.0 * SCALE
SAMPLES = 4
TOP = (252, 252, 253)
BOTTOM = (218, 220, 226)
EDGE = (140, 144, 152)
GLYPH = (70, 72, 80)


def rounded_box_distance(x, y, left, right, width, height, radius):
    """Signed distance to a box whose left and/or right corners are rounded (negative inside)."""
    corner_x = None
    if left and x < radius:
        corner_x = radius
    elif right and x > width - radius:
        corner_x = width - radius
    corner_y = None
    if y < radius:
        corner_y = radius
    elif y > height - radius:
        corner_y = height - radius
    if corner_x is not None and corner_y is not None:
        return ((x - corner_x) ** 2 + (y - corner_y) ** 2) ** 0.5 - radius
    return max(-x, x - width, -y, y - height)


def inside_glyph(x, y, width, height, kind):
    cx, cy = width / 2.0, height / 2.0
    half_len, half_thick = 6.0 * SCALE, 1.5 * SCALE
    bar = abs(x - cx) <= half_len and abs(y - cy) <= half_thick
    if kind == "plus":
        bar = bar or (abs(x - cx) <= half_thick and abs(y - cy) <= half_len)
    return kind in ("plus", "minus") and bar


def draw(points_width, kind):
    width, height = points_width * SCALE, 27 * SCALE
    left = kind == "minus"
    right = kind == "plus"
    rows = []
    for py in range(height):
        row = bytearray()
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    d = rounded_box_distance(x, y, left, right, width, height, RADIUS)
                    if d > 0:
                        continue
                    t = y / height
                    colour = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
                    edge = d > -BORDER if kind != "blank" else (y < BORDER or y > height - BORDER)
                    if edge:
                        colour = list(EDGE)
                    elif inside_glyph(x, y, width, height, kind):
                        colour = list(GLYPH)
                    for i in range(3):
                        acc[i] += colour[i]
                    acc[3] += 1
            n = SAMPLES * SAMPLES
            if acc[3] == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                              round(255 * acc[3] / n)])
        rows.append(bytes(row))
    return png(width, height, rows)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def literal(name, data):
    text = base64.b64encode(data).decode()
    lines = [text[i:i + 100] for i in range(0, len(text), 100)]
    body = "\n".join('    "%s"' % line for line in lines)
    return "const char* const %s =\n%s;\n" % (name, body)


print("// The number cell's strip: minus, value and plus segments as base64 PNG text, drawn at two pixels a")
print("// point by tools/make-number-cell-images.py (run it again to change them).")
print('#include "frontend/table_view_cells.h"')
print()
print(literal("KPTableViewNumberCell::kMinusImageBase64", draw(36, "minus")))
print(literal("KPTableViewNumberCell::kBlankImageBase64", draw(64, "blank")))
print(literal("KPTableViewNumberCell::kPlusImageBase64", draw(35, "plus")), end="")
