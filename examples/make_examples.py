#!/usr/bin/env python3
"""Writes the bundled examples: default.pal, a 256-colour JASC-PAL palette (a
6x6x6 colour cube and a 40-step grey ramp), and vexa.bin, a placeholder
template that is plainly a sample and not firmware for any device."""

import os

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


def main():
    with open(os.path.join(HERE, "default.pal"), "wb") as f:
        f.write(palette())
    with open(os.path.join(HERE, "vexa.bin"), "wb") as f:
        f.write(template())


if __name__ == "__main__":
    main()
