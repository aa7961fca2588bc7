#!/usr/bin/env python3
"""Writes the picture loader's seeds: small pictures of each format and kind
the tool reads, drawn here (PIL, from Debian's python3-pil)."""

import io
import os
import zlib

from PIL import Image

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "picture_loader")


def drawn(mode, size=(12, 9)):
    picture = Image.new("RGBA", size)
    picture.putdata([((x * 23) % 256, (y * 41) % 256, (x * y * 7) % 256, 255 if (x + y) % 3 else 90)
                     for y in range(size[1]) for x in range(size[0])])
    return picture.convert(mode)


def png16(width, height):
    rows = b"".join(b"\0" + b"".join(((x * 4099 + y * 311) % 65536).to_bytes(2, "big") * 3 for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([16, 2, 0, 0, 0])
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def encoded(picture, **options):
    out = io.BytesIO()
    picture.save(out, **options)
    return out.getvalue()


def main():
    os.makedirs(HERE, exist_ok=True)
    seeds = {
        "rgb.png": encoded(drawn("RGB"), format="PNG"),
        "rgba.png": encoded(drawn("RGBA"), format="PNG"),
        "grey.png": encoded(drawn("L"), format="PNG"),
        "grey-alpha.png": encoded(drawn("LA"), format="PNG"),
        "indexed.png": encoded(drawn("RGBA").convert("P"), format="PNG", transparency=3),
        "interlaced.png": encoded(drawn("RGB"), format="PNG", interlace=1),
        "rgb16.png": png16(7, 5),
        "baseline.jpg": encoded(drawn("RGB", (17, 11)), format="JPEG", quality=80),
        "progressive.jpg": encoded(drawn("RGB", (17, 11)), format="JPEG", quality=70, progressive=True),
        "grey.jpg": encoded(drawn("L", (9, 9)), format="JPEG"),
        "rgb.bmp": encoded(drawn("RGB"), format="BMP"),
        "indexed.bmp": encoded(drawn("P"), format="BMP"),
        "first-frame.gif": encoded(drawn("P"), format="GIF", transparency=2, save_all=True,
                                   append_images=[drawn("RGB").rotate(90).convert("P")]),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
