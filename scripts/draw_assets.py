#!/usr/bin/env python3
"""Draws the app's pictures into assets/: the icon as a scalable SVG and as 48, 96 and 256 pixel PNGs
(icon.svg, icon48.png, icon96.png, icon256.png), and library-icon.png.

Pure Python (zlib only). Each picture is a list of shapes in its own units; a PNG samples them 4 x 4
per pixel for smooth edges, the SVG writes them out as they are. Run from anywhere:
    python3 scripts/draw_assets.py
"""
import math
import os
import struct
import zlib

SUPERSAMPLE = 4
ICON_UNITS = 96  # the icon is drawn on a 96 x 96 grid and scaled to each size
ICON_SIZES = (48, 96, 256)


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


class RoundedRect:
    def __init__(self, left, top, right, bottom, radius, colour):
        self.left, self.top, self.right, self.bottom = left, top, right, bottom
        self.radius, self.colour = radius, colour

    def bounds(self):
        return self.left, self.top, self.right, self.bottom

    def inside(self, x, y):
        if not (self.left <= x <= self.right and self.top <= y <= self.bottom):
            return False
        cx = min(max(x, self.left + self.radius), self.right - self.radius)
        cy = min(max(y, self.top + self.radius), self.bottom - self.radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= self.radius ** 2

    def svg(self):
        return (f'<rect x="{self.left:g}" y="{self.top:g}" width="{self.right - self.left:g}" '
                f'height="{self.bottom - self.top:g}" rx="{self.radius:g}" fill="{self.colour}"/>')


class Triangle:
    def __init__(self, points, colour):
        self.points, self.colour = points, colour

    def bounds(self):
        xs, ys = zip(*self.points)
        return min(xs), min(ys), max(xs), max(ys)

    def inside(self, x, y):
        # Inside when the point is on the same side of all three edges.
        sides = []
        for (ax, ay), (bx, by) in zip(self.points, self.points[1:] + self.points[:1]):
            sides.append((bx - ax) * (y - ay) - (by - ay) * (x - ax))
        return all(s >= 0 for s in sides) or all(s <= 0 for s in sides)

    def svg(self):
        points = " ".join(f"{x:g},{y:g}" for x, y in self.points)
        return f'<polygon points="{points}" fill="{self.colour}"/>'


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def fill(self, shape, scale=1.0):
        """Paints the shape's colour over every pixel in proportion to how much of it the shape covers."""
        rgb = hex_rgb(shape.colour)
        left, top, right, bottom = shape.bounds()
        step = 1.0 / SUPERSAMPLE
        for y in range(max(0, math.floor(top * scale)), min(self.height, math.ceil(bottom * scale) + 1)):
            for x in range(max(0, math.floor(left * scale)), min(self.width, math.ceil(right * scale) + 1)):
                hits = sum(shape.inside((x + (i + 0.5) * step) / scale, (y + (j + 0.5) * step) / scale)
                           for i in range(SUPERSAMPLE) for j in range(SUPERSAMPLE))
                if hits:
                    self.blend(x, y, rgb, hits / SUPERSAMPLE ** 2)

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


def icon_shapes():
    """A dark tile with a short burst of bars that runs on, drawn out, to the right."""
    shapes = [RoundedRect(2, 2, 94, 94, 18, "#347078"), RoundedRect(4, 4, 92, 92, 16, "#10282f")]
    centre = 48
    # A sharp attack, then the same decay spread over twice the width.
    for i in range(15):
        x = 14 + i * 4.6
        envelope = math.exp(-i / 5.0) if i > 1 else (0.55 + 0.45 * i)
        half = 3 + 27 * envelope * (0.75 + 0.25 * math.cos(i * 1.7))
        colour = "#55e4ed" if i < 5 else "#79aebb"
        shapes.append(RoundedRect(x, centre - half, x + 2.6, centre + half, 1.3, colour))
    # The stretch arrow under the bars.
    shapes.append(RoundedRect(20, 78, 70, 80.5, 0, "#9bb5bd"))
    shapes.append(Triangle([(70, 74.85), (78, 79.25), (70, 83.65)], "#9bb5bd"))
    return shapes


def library_icon_shapes():
    """Three stacked sample cards, the front one with a waveform; wide, so the app shrinks it by six."""
    shapes = [
        RoundedRect(60, 12, 236, 108, 14, "#39717a"),
        RoundedRect(40, 36, 216, 132, 14, "#79aebb"),
        RoundedRect(20, 60, 196, 180, 16, "#edf7f6"),
        RoundedRect(30, 70, 186, 170, 11, "#10282f"),
    ]
    for i in range(13):
        x = 42 + i * 11
        half = 6 + 30 * abs(math.sin(i * 0.9 + 0.4)) * math.exp(-i / 9.0)
        shapes.append(RoundedRect(x, 120 - half, x + 6, 120 + half, 3, "#55e4ed"))
    return shapes


def save_png(shapes, width, height, path, scale=1.0):
    canvas = Canvas(width, height)
    for shape in shapes:
        canvas.fill(shape, scale)
    canvas.save(path)


def save_svg(shapes, size, path):
    body = "\n".join("  " + shape.svg() for shape in shapes)
    with open(path, "w", encoding="utf-8") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
                f'viewBox="0 0 {size} {size}">\n{body}\n</svg>\n')


if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
    os.makedirs(folder, exist_ok=True)
    icon = icon_shapes()
    save_svg(icon, ICON_UNITS, os.path.join(folder, "icon.svg"))
    for size in ICON_SIZES:
        save_png(icon, size, size, os.path.join(folder, f"icon{size}.png"), size / ICON_UNITS)
    save_png(library_icon_shapes(), 256, 192, os.path.join(folder, "library-icon.png"))
