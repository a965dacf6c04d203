#!/usr/bin/env python3
"""Draws the app's two pictures, assets/icon96.png and assets/library-icon.png.

Pure Python (zlib only). Shapes are sampled 4 x 4 per pixel for smooth edges. Run from anywhere:
    python3 scripts/draw_assets.py
"""
import math
import os
import struct
import zlib

SUPERSAMPLE = 4


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def fill(self, inside, colour, alpha=1.0):
        """Paints colour over every pixel in proportion to how much of it `inside(x, y)` covers."""
        r, g, b = hex_rgb(colour)
        step = 1.0 / SUPERSAMPLE
        for y in range(self.height):
            for x in range(self.width):
                hits = sum(inside(x + (i + 0.5) * step, y + (j + 0.5) * step)
                           for i in range(SUPERSAMPLE) for j in range(SUPERSAMPLE))
                if hits:
                    self.blend(x, y, (r, g, b), alpha * hits / SUPERSAMPLE ** 2)

    def blend(self, x, y, rgb, coverage):
        br, bg, bb, ba = self.pixels[y][x]
        ba /= 255.0
        out_a = coverage + ba * (1 - coverage)
        mix = lambda top, bottom: (top * coverage + bottom * ba * (1 - coverage)) / out_a
        self.pixels[y][x] = (round(mix(rgb[0], br)), round(mix(rgb[1], bg)), round(mix(rgb[2], bb)),
                             round(out_a * 255))

    def save(self, path):
        rows = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in self.pixels)
        chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                    chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def draw_icon(path):
    """A dark tile with a short burst of bars that runs on, drawn out, to the right."""
    c = Canvas(96, 96)
    c.fill(rounded_rect(2, 2, 94, 94, 18), "#347078")
    c.fill(rounded_rect(4, 4, 92, 92, 16), "#10282f")
    centre = 48
    # A sharp attack, then the same decay spread over twice the width.
    for i in range(15):
        x = 14 + i * 4.6
        envelope = math.exp(-i / 5.0) if i > 1 else (0.55 + 0.45 * i)
        half = 3 + 27 * envelope * (0.75 + 0.25 * math.cos(i * 1.7))
        colour = "#55e4ed" if i < 5 else "#79aebb"
        c.fill(rounded_rect(x, centre - half, x + 2.6, centre + half, 1.3), colour)
    # The stretch arrow under the bars.
    c.fill(lambda x, y: 20 <= x <= 70 and 78 <= y <= 80.5, "#9bb5bd")
    c.fill(lambda x, y: 70 <= x <= 78 and abs(y - 79.25) <= (78 - x) * 0.55, "#9bb5bd")
    c.save(path)


def draw_library_icon(path):
    """Three stacked sample cards, the front one with a waveform; wide, so the app shrinks it by six."""
    c = Canvas(256, 192)
    c.fill(rounded_rect(60, 12, 236, 108, 14), "#39717a")
    c.fill(rounded_rect(40, 36, 216, 132, 14), "#79aebb")
    c.fill(rounded_rect(20, 60, 196, 180, 16), "#edf7f6")
    c.fill(rounded_rect(30, 70, 186, 170, 11), "#10282f")
    for i in range(13):
        x = 42 + i * 11
        half = 6 + 30 * abs(math.sin(i * 0.9 + 0.4)) * math.exp(-i / 9.0)
        c.fill(rounded_rect(x, 120 - half, x + 6, 120 + half, 3), "#55e4ed")
    c.save(path)


if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
    os.makedirs(folder, exist_ok=True)
    draw_icon(os.path.join(folder, "icon96.png"))
    draw_library_icon(os.path.join(folder, "library-icon.png"))
