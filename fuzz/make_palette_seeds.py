#!/usr/bin/env python3
"""Writes the palette readers' seeds: each binary format as the programs that
write it lay it out (Photoshop's colour tables and swatches, Illustrator's
swatch exchange with groups and colour models, RIFF palettes with chunks of
their own), and the text formats, each file's first byte naming the reader
the fuzz target gives it."""

import os
import struct
import sys
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "palette_formats")
# The order of the format table: the first byte of a seed names its reader.
ORDER = ["jasc", "gpl", "paintnet", "hex", "ase", "aco", "png", "riff", "act"]
COLOURS = [(255, 0, 0), (0, 128, 255), (18, 52, 86), (250, 250, 250), (0, 0, 0)]


def be(value, size):
    return value.to_bytes(size, "big")


def utf16(text):
    return text.encode("utf-16-be") + b"\0\0"


def ase_block(kind, body):
    return be(kind, 2) + be(len(body), 4) + body


def ase_colour(name, model, values, kind=2):
    return ase_block(1, be(len(name) + 1, 2) + utf16(name) + model + struct.pack(">" + "f" * len(values), *values) +
                     be(kind, 2))


def ase(blocks):
    return b"ASEF" + be(1, 2) + be(0, 2) + be(len(blocks), 4) + b"".join(blocks)


def aco(version, entries):
    out = be(version, 2) + be(len(entries), 2)
    for space, values, name in entries:
        out += be(space, 2) + b"".join(be(v, 2) for v in values)
        if version == 2:
            out += be(len(name) + 1, 4) + utf16(name)
    return out


def riff(colours, extra=b""):
    data = be(0x0300, 2)[::-1] + len(colours).to_bytes(2, "little") + b"".join(bytes(c) + b"\0" for c in colours)
    chunk = b"data" + len(data).to_bytes(4, "little") + data
    body = b"PAL " + extra + chunk
    return b"RIFF" + len(body).to_bytes(4, "little") + body


def png_strip(colours):
    rows = b"\0" + b"".join(bytes(c) for c in colours)

    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    header = be(len(colours), 4) + be(1, 4) + bytes([8, 2, 0, 0, 0])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"tEXt", b"Software\0sovrelin-tool import") +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


SEEDS = {
    "act": {"table.act": b"".join(bytes(c) for c in COLOURS) + bytes(768 - 15),
            "counted.act": b"".join(bytes(c) for c in COLOURS) + bytes(768 - 15) + be(5, 2) + be(0xFFFF, 2),
            "bom-like.act": bytes([255, 254, 0]) + bytes(765)},
    "riff": {"plain.riff": riff(COLOURS),
             "listed.riff": riff(COLOURS, b"LIST" + (12).to_bytes(4, "little") + b"INFOISFT" + bytes(4))},
    "ase": {"rgb.ase": ase([ase_colour("R=255 G=0 B=0", b"RGB ", (1.0, 0.0, 0.0)),
                            ase_colour("Sky", b"RGB ", (0.0, 0.5, 1.0))]),
            "groups.ase": ase([ase_block(0xC001, be(7, 2) + utf16("Garden")),
                               ase_colour("Leaf", b"RGB ", (0.1, 0.6, 0.2)), ase_block(0xC002, b""),
                               ase_block(0xC001, be(4, 2) + utf16("Ink")),
                               ase_colour("Cyan", b"CMYK", (1.0, 0.0, 0.0, 0.0), 1),
                               ase_colour("Grey", b"Gray", (0.5,), 0), ase_colour("Lab", b"LAB ", (0.5, 20.0, -30.0)),
                               ase_block(0xC002, b"")])},
    "aco": {"v1.aco": aco(1, [(0, (65535, 0, 0, 0), ""), (1, (30000, 65535, 65535, 0), ""), (8, (5000, 0, 0, 0), "")]),
            "v1v2.aco": aco(1, [(0, (65535, 0, 0, 0), ""), (2, (0, 65535, 65535, 0), "")]) +
            aco(2, [(0, (65535, 0, 0, 0), "Red"), (2, (0, 65535, 65535, 0), "Ink")]),
            "lab.aco": aco(2, [(7, (5000, 2000, (-3000) & 0xFFFF, 0), "Lab")])},
    "png": {"strip.png": png_strip(COLOURS)},
    "gpl": {"named.gpl": b"GIMP Palette\nName: Garden\nColumns: 4\n#\n 10  80  20\tLeaf green\n200 180 40\tPetal\n"},
    "paintnet": {"colours.txt": b"; paint.net Palette File\r\nFFFF0000\r\nFF0080FF\r\n"},
    "hex": {"list.hex": b"#ff0000\n0080ff\n123456\n"},
    "jasc": {"marked.pal": b"JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 128 255\r\n"
                           b"# sovrelin-tool import 0000000000000000\r\n"},
}


def main():
    os.makedirs(HERE, exist_ok=True)
    for kind, files in SEEDS.items():
        for name, data in files.items():
            with open(os.path.join(HERE, name), "wb") as f:
                f.write(bytes([ORDER.index(kind)]) + data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
