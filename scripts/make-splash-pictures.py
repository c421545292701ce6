#!/usr/bin/env python3
"""Writes the two pictures of the splash screen, resources/Splash/ScreenBackground.png
(600 x 370) and resources/Splash/Progress.png (19 x 15).

The background is word-free: a dark gradient with a record's grooves lit from the
right, framed in the splash window's border colour; the lower band stays plain for the
status line, the progress bar and the version. The progress picture is an amber bar
drawn as a border image: 9-pixel rounded end caps left and right of a one-pixel middle
column that is stretched to the bar's width.

Plain Python (zlib and struct only). The output is the same on every run, so the files
can always be made again.
"""
import math
import os
import struct
import zlib


def png(path, width, height, rows):
    """rows: one bytes object of width * 4 RGBA bytes per line."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def clamp(v):
    return max(0, min(255, int(round(v))))


def background(width=600, height=370):
    top, bottom = (0x2A, 0x2A, 0x33), (0x13, 0x13, 0x17)
    frame = (0x32, 0x30, 0x2B)
    amber = (0xEF, 0xB0, 0x3D)
    cx, cy = 468.0, 150.0
    seed = 12345
    rows = []
    for y in range(height):
        row = bytearray()
        base = mix(top, bottom, (y / (height - 1)) ** 0.8)
        for x in range(width):
            if x < 2 or y < 2 or x >= width - 2 or y >= height - 2:
                row += bytes((*frame, 255))
                continue
            r = math.hypot(x - cx, y - cy)
            colour = base
            # The record: grooves between the label and the rim, fading toward the rim
            # and kept out of the lower band.
            if 34.0 < r < 236.0:
                fade = min(1.0, (r - 34.0) / 12.0) * min(1.0, (236.0 - r) / 20.0)
                fade *= max(0.0, min(1.0, (286.0 - y) / 40.0))
                groove = 0.5 + 0.5 * math.cos(r * 2.0 * math.pi / 5.0)
                angle = math.atan2(y - cy, x - cx)
                sheen = 0.5 + 0.5 * math.cos(2.0 * (angle + 0.6))
                lift = (4.0 + 10.0 * sheen) * groove * fade
                colour = tuple(c + lift for c in colour)
            # The label: a faint amber disc.
            if r <= 34.0:
                edge = max(0.0, min(1.0, 34.0 - r))
                colour = mix(colour, amber, 0.18 * edge * (0.6 + 0.4 * (1.0 - r / 34.0)))
            # A warm glow from the right edge.
            glow = max(0.0, 1.0 - math.hypot((x - 640.0) / 420.0, (y - 120.0) / 260.0))
            colour = mix(colour, amber, 0.07 * glow * glow)
            # A little ordered noise keeps the gradient free of bands.
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            noise = ((seed >> 16) & 3) - 1.5
            row += bytes((clamp(colour[0] + noise), clamp(colour[1] + noise), clamp(colour[2] + noise), 255))
        rows.append(bytes(row))
    return width, height, rows


def progress(width=19, height=15, cap=9):
    light, dark = (0xFF, 0xCE, 0x6A), (0xC2, 0x78, 0x14)
    rows = []
    radius = height / 2.0
    for y in range(height):
        row = bytearray()
        colour = mix(light, dark, y / (height - 1))
        for x in range(width):
            # Coverage of the pixel by a capsule that fills the picture: the caps are
            # half discs of the bar's height, the middle column a plain stripe.
            samples = 0
            for sy in range(4):
                for sx in range(4):
                    px, py = x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0
                    if px < cap:
                        inside = math.hypot(px - radius, py - radius) <= radius - 0.25 or px >= radius
                    elif px >= width - cap:
                        inside = math.hypot(px - (width - radius), py - radius) <= radius - 0.25 or px <= width - radius
                    else:
                        inside = True
                    inside = inside and 0.5 <= py <= height - 0.5
                    samples += inside
            alpha = samples / 16.0
            shine = 1.0 + (0.25 if y == 2 else 0.0)
            row += bytes((clamp(colour[0] * shine), clamp(colour[1] * shine), clamp(colour[2] * shine), clamp(255 * alpha)))
        rows.append(bytes(row))
    return width, height, rows


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Splash")
    os.makedirs(folder, exist_ok=True)
    png(os.path.join(folder, "ScreenBackground.png"), *background())
    png(os.path.join(folder, "Progress.png"), *progress())


if __name__ == "__main__":
    main()
