#!/usr/bin/env python3
"""Writes the picture loader's seeds: small pictures of each format and kind
the tool reads, drawn here (PIL, from Debian's python3-pil)."""

import io
import os
import random
import sys
import zlib

from PIL import Image

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "picture_loader")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
import pictures  # noqa: E402  the end-to-end suite's writers of BMP, GIF and EXIF bytes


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


def profile():
    """An sRGB profile as LittleCMS writes one, which the fuzzer bends."""
    from PIL import ImageCms
    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def texts():
    from PIL import PngImagePlugin
    info = PngImagePlugin.PngInfo()
    info.add_text("Comment", "a few words")
    info.add_text("Note", "packed words " * 8, zip=True)
    info.add_itxt("Title", "a title", lang="en", tkey="Title")
    return info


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
        "profile.png": encoded(drawn("RGB"), format="PNG", icc_profile=profile()),
        "profile.jpg": encoded(drawn("RGB", (17, 11)), format="JPEG", quality=80, icc_profile=profile()),
        "texts.png": encoded(drawn("RGBA"), format="PNG", pnginfo=texts()),
    }
    seeds.update(made_by_hand())
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


def made_by_hand():
    """The forms Pillow does not write: BMP headers and bit fields, a GIF of
    several images with their disposals, EXIF orientations."""
    rng = random.Random(4)
    rgb = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(6 * 5)]
    palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(16)]
    indices = [rng.randrange(16) for _ in range(30)]
    photo = Image.new("RGB", (6, 5))
    photo.putdata(rgb)
    tiles = [{"left": 0, "top": 0, "width": 3, "height": 4, "indices": indices[:12], "colours": palette,
              "disposal": 2},
             {"left": 3, "top": 0, "width": 4, "height": 4, "indices": indices[:16], "colours": palette[::-1],
              "transparent": 3, "delay": 5},
             {"width": 2, "height": 2, "indices": [1, 2, 3, 4]}]
    return {
        "top-down.bmp": pictures.bmp(rgb, 6, 5, top_down=True),
        "os2.bmp": pictures.bmp(indices, 6, 5, bits=8, header=12, palette=palette),
        "fields565.bmp": pictures.bmp(rgb, 6, 5, bits=16, compression=3, masks=(0xF800, 0x07E0, 0x001F)),
        "v5-alpha.bmp": pictures.bmp([p + (rng.randrange(256),) for p in rgb], 6, 5, bits=32, header=124,
                                     compression=3, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
        "tiles.gif": pictures.gif(6, 4, tiles, palette, loop=True),
        "exif.png": pictures.png_with(encoded(photo, format="PNG"), (b"eXIf", pictures.exif(6))),
        "exif.jpg": pictures.jpeg_with(encoded(photo, format="JPEG"), (0xE1, b"Exif\0\0" + pictures.exif(5, True))),
    }


if __name__ == "__main__":
    main()
