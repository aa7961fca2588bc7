#!/usr/bin/env python3
"""Writes the bundled examples: default.pal, a 256-colour JASC-PAL palette (a
6x6x6 colour cube and a 40-step grey ramp); vexa.bin, a placeholder template
that is plainly a sample and not firmware for any device; and sunset.png, a
small drawn picture (an evening sky, a sun, hills and one small red light) for
trying the picture verbs."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def palette():
    levels = [0, 51, 102, 153, 204, 255]
    colours = [(r, g, b) for r in levels for g in levels for b in levels]
    colours += [(round(i * 255 / 39),) * 3 for i in range(40)]
    assert len(colours) == 256
    lines = ["JASC-PAL", "0100", "256"] + ["%d %d %d" % c for c in colours]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def template():
    text = b"SOVRELIN SAMPLE TEMPLATE - NOT DEVICE FIRMWARE - FOR TRYING THE CONVERTER ONLY\n"
    return text + bytes(range(128 - len(text)))


def sunset_pixel(x, y, width, height):
    # The sky: deep blue at the top to orange at the horizon.
    horizon = 0.62 * height
    t = min(y / horizon, 1.0)
    sky = (round(20 + 225 * t ** 1.6), round(30 + 110 * t ** 2.2), round(90 + 10 * t - 60 * t ** 3))
    # The sun, with a soft rim, low over the hills.
    distance = math.hypot(x - 0.68 * width, y - 0.55 * height) / (0.11 * height)
    if distance < 1.6:
        glow = 1.0 if distance < 1.0 else (1.6 - distance) / 0.6
        sun = (255, 236, 170)
        sky = tuple(round(s + (c - s) * glow) for s, c in zip(sky, sun))
    # Two rows of hills, the nearer one darker.
    far = 0.66 * height + 0.06 * height * math.sin(x / width * 7.0 + 1.0)
    near = 0.78 * height + 0.08 * height * math.sin(x / width * 4.0 + 2.5)
    if y >= near:
        depth = (y - near) / (height - near + 1)
        colour = (round(22 + 20 * depth), round(52 + 30 * depth), round(30 + 6 * depth))
    elif y >= far:
        colour = (62, 70, 92)
    else:
        colour = sky
    # A small warning light on the near hill: a colour unlike any other here.
    if 0.20 * width <= x < 0.20 * width + 4 and 0.86 * height <= y < 0.86 * height + 4:
        colour = (235, 0, 40)
    return colour


def sunset(width=160, height=100):
    rows = b"".join(b"\0" + bytes(v for x in range(width) for v in sunset_pixel(x, y, width, height))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    with open(os.path.join(HERE, "default.pal"), "wb") as f:
        f.write(palette())
    with open(os.path.join(HERE, "vexa.bin"), "wb") as f:
        f.write(template())
    with open(os.path.join(HERE, "sunset.png"), "wb") as f:
        f.write(sunset())


if __name__ == "__main__":
    main()
