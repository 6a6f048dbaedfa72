#!/usr/bin/env python3
"""Writes the bundled sample frame: a small outdoor-looking scene in the host's pixel format
with areas that leave the RGB range in each channel and direction:

- the sun, brighter than white (R, G, B above);
- a red ball, more saturated than RGB can hold (R above);
- a deep blue flower (B above);
- a magenta sign whose green falls below black (G below);
- a shadow pushed below black (R, G, B below);
- along the bottom, colour bars at 75 % (in range) and at 110 % (out of range).

Usage: make_sample_frame.py OUTPUT   (the frame file format is in standin_host/frame_file.h)
"""
import math
import struct
import sys

WIDTH, HEIGHT = 320, 180


def clamp16(v):
    return max(-32768, min(32767, int(round(v))))


def ycbcr_from_rgb(r, g, b):
    """RGB in 0..4096 to the host's Y, Cb, Cr with the filter's own weights."""
    y = 0.299 * r + 0.587 * g + 0.114 * b
    return y, (b - y) / 1.772, (r - y) / 1.402


def scene(x, y, noise):
    u, v = x / WIDTH, y / HEIGHT
    horizon = 0.62 + 0.04 * math.sin(6.0 * u)
    if v < horizon:  # sky: lighter towards the horizon
        t = v / horizon
        px = list(ycbcr_from_rgb(1500 + 1600 * t, 2300 + 1000 * t, 3500 + 300 * t))
    else:  # grass, darker towards the front
        t = (v - horizon) / (1 - horizon)
        px = list(ycbcr_from_rgb(900 - 400 * t, 1900 - 700 * t, 600 - 300 * t))

    def disc(cx, cy, radius):
        return math.hypot(x - cx, y - cy) / radius

    d = disc(250, 30, 22)  # sun with a halo that fades into the sky
    if d < 1.6:
        w = 1.0 if d < 1 else (1.6 - d) / 0.6
        px[0] += w * (4350 - px[0])
        px[1] *= 1 - w
        px[2] *= 1 - w
    if disc(80, 95, 20) < 1:  # red ball, shaded from the top left
        shade = 1.0 - 0.3 * max(0.0, disc(72, 88, 20))
        px = [1550 * shade, -620 * shade, 2150 * shade]
    if disc(170, 100, 14) < 1:  # deep blue flower
        px = [720, 2010, -280]
    if 120 < x < 145 and 40 < y < 70:  # magenta sign: green below black
        px = [1000, 800, 1200]
    if 200 < x < 300 and 112 < y < 128:  # a shadow below black
        px = [-70 + 20 * math.sin(x / 7.0), 0, 0]

    if y >= HEIGHT - 24:  # colour bars: white, yellow, cyan, green, magenta, red, blue
        bars = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1)]
        level = 0.75 if y < HEIGHT - 12 else 1.10
        r, g, b = (4096 * level * c for c in bars[x * len(bars) // WIDTH])
        px = list(ycbcr_from_rgb(r, g, b))
    else:
        px[0] += noise
    return px


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    seed = 12345
    out = bytearray(f"TAMBRIL-FRAME {WIDTH} {HEIGHT}\n".encode())
    for y in range(HEIGHT):
        for x in range(WIDTH):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            noise = (seed >> 16) % 25 - 12  # a little sensor noise
            out += struct.pack("<3h", *(clamp16(c) for c in scene(x, y, noise)))
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
