#!/usr/bin/env python3
"""Draws the program's icons: the tray icons (assets/tray/tray.ico, tray_unread.ico) and the
program icon of the Windows resources (host/win32/resources/app.ico). Each .ico holds 32-bit
BGRA images with their alpha; the drawing is a speech bubble on a teal disc, and the unread tray
icon adds a red dot at the top right. Run from the repository root."""
import math
import struct

TEAL = (0x1E, 0x88, 0x7A)
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xE5, 0x39, 0x35)


def coverage(size, inside):
    """Anti-aliased coverage of a shape, 4x4 samples per pixel."""
    grid = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = 0
            for sy in range(4):
                for sx in range(4):
                    u = (x + (sx + 0.5) / 4) / size
                    v = (y + (sy + 0.5) / 4) / size
                    hits += inside(u, v)
            row.append(hits / 16)
        grid.append(row)
    return grid


def disc(cx, cy, r):
    return lambda u, v: (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def bubble(u, v):
    # A rounded body with a small tail at the lower left.
    body = ((u - 0.5) / 0.27) ** 2 + ((v - 0.46) / 0.21) ** 2 <= 1
    tail = 0.3 <= u <= 0.42 and 0.58 <= v <= 0.74 and (v - 0.58) <= (0.42 - u) * 1.3
    return body or tail


def draw(size, unread):
    layers = [(coverage(size, disc(0.5, 0.5, 0.48)), TEAL), (coverage(size, bubble), WHITE)]
    if unread:
        layers.append((coverage(size, disc(0.78, 0.22, 0.2)), WHITE))
        layers.append((coverage(size, disc(0.78, 0.22, 0.16)), RED))
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = 0.0
            a = 0.0
            for cov, colour in layers:
                c = cov[y][x]
                if c <= 0:
                    continue
                r = colour[0] * c + r * (1 - c)
                g = colour[1] * c + g * (1 - c)
                b = colour[2] * c + b * (1 - c)
                a = c + a * (1 - c)
            if a > 0:
                r, g, b = r / a, g / a, b / a
            row.append((int(round(b)), int(round(g)), int(round(r)), int(round(a * 255))))
        pixels.append(row)
    return pixels


def dib(size, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    data = b"".join(bytes(p) for row in reversed(pixels) for p in row)
    mask_row = ((size + 31) // 32) * 4
    return header + data + b"\0" * (mask_row * size)


def ico(sizes, unread):
    images = [dib(s, draw(s, unread)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


if __name__ == "__main__":
    import os
    os.makedirs("assets/tray", exist_ok=True)
    os.makedirs("host/win32/resources", exist_ok=True)
    open("assets/tray/tray.ico", "wb").write(ico([16, 24, 32, 48], False))
    open("assets/tray/tray_unread.ico", "wb").write(ico([16, 24, 32, 48], True))
    open("host/win32/resources/app.ico", "wb").write(ico([16, 24, 32, 48, 64, 128, 256], False))
