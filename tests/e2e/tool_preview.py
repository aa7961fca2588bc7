"""End-to-end cases of sovrelin-tool: preview: pictures of every format read as the device shows them, one or many."""

import os
import random
import resource
import shutil
import subprocess
import time
import zlib
import pictures
from support import WAIT_LIMIT

from tool_cases import (WINE, SANITIZED, SOURCE_DIR, tool_jasc, random_image, entry, ToolCase, gimp, paint_net,
                        png_chunks, png16, PROFILES, photo)


class HeadCheck(ToolCase):
    def test_a_file_refused_by_its_first_bytes_is_named_by_its_kind_however_long(self):
        """The head check stops reading on purpose: that is never a read error."""
        self.write("img.bin", random_image(self.rng))
        self.write("big.gpl", gimp([(n % 256, 2, 3) for n in range(2000)]))
        self.write("big.txt", paint_net([(n % 256, 2, 3) for n in range(2000)]))
        self.assertGreater(len(self.read("big.gpl")), 4096 * 2)
        for args, name, title in ((["preview", "img.bin", "big.gpl", "out.png"], "big.gpl", b"GIMP palette"),
                                  (["from-image", "big.txt", "out.pal"], "big.txt", b"Paint.NET palette"),
                                  (["from-image", "big.gpl", "out.pal"], "big.gpl", b"GIMP palette")):
            with self.subTest(args=args):
                process = self.tool(*args)
                self.assertEqual(process.returncode, 2)
                usage = b"preview IMAGE PICTURE... OUT.png" if args[0] == "preview" else b"from-image PICTURE... OUT.pal"
                self.assertEqual(process.stderr, self.text(
                    b"sovrelin-tool: " + name.encode() + b" is a palette (format: " + title + b"), where " +
                    args[0].encode() + b" wants a picture: " + usage + b"\n"))


class Preview(ToolCase):
    """A picture through an image's palette: an indexed PNG of the entries the device shows."""

    def setUp(self):
        super().setUp()
        self.image = random_image(self.rng)
        self.write("image.bin", self.image)

    def save(self, picture, name, **options):
        picture.save(self.path(name), **options)

    def preview(self, picture, *options, out="out.png"):
        process = self.tool("preview", "image.bin", picture, out, *options)
        self.assertEqual(process.returncode, 0, process.stderr)
        return process

    def decoded(self, name="out.png"):
        from PIL import Image as PilImage
        picture = PilImage.open(self.path(name))
        picture.load()
        return picture

    def test_entry_colours_come_back_as_their_entries(self):
        from PIL import Image as PilImage
        for rotated in (False, True):
            with self.subTest(rotated=rotated):
                colours = [entry(self.image, n, rotated) for n in range(256)]
                indices = [self.rng.randrange(256) for _ in range(32 * 12)]
                picture = PilImage.new("RGB", (32, 12))
                picture.putdata([colours[i] for i in indices])
                self.save(picture, "entries.png")
                process = self.preview("entries.png", *(["--rotated"] if rotated else []))
                out = self.decoded()
                self.assertEqual((out.mode, out.size), ("P", (32, 12)))
                self.assertEqual(list(out.getdata()), [colours.index(colours[i]) for i in indices])
                palette = out.getpalette()
                self.assertEqual([tuple(palette[3 * n:3 * n + 3]) for n in range(256)], colours)
                self.assertEqual(png_chunks(self.read("out.png")),
                                 [b"IHDR", b"tEXt", b"PLTE"] + [b"IDAT"] * (len(png_chunks(self.read("out.png"))) - 4) +
                                 [b"IEND"])
                distinct = len(set(colours[i] for i in indices))
                used = len(set(colours.index(colours[i]) for i in indices))
                self.assertEqual(process.stdout, self.text(
                    b"entries.png: 32 x 12 pixels, %d distinct colours\n"
                    b"colour error through image.bin (CIEDE2000): mean 0.00, largest 0.00\n"
                    b"entries used: %d of 256\n" % (distinct, used)))

    def test_the_same_pixels_in_every_format_give_the_same_preview(self):
        from PIL import Image as PilImage
        width, height = 24, 10
        some = [tuple(self.rng.randrange(256) for _ in range(3)) for _ in range(40)]
        pixels = [self.rng.choice(some) for _ in range(width * height)]
        rgb = PilImage.new("RGB", (width, height))
        rgb.putdata(pixels)
        self.save(rgb, "rgb.png")
        self.save(rgb.convert("RGBA"), "rgba.png")
        self.write("rgb16.png", png16(pixels, width, height))
        self.save(rgb.quantize(colors=256, method=PilImage.Quantize.MAXCOVERAGE, dither=PilImage.Dither.NONE),
                  "indexed.png")
        self.save(rgb, "rgb.bmp")
        self.save(rgb.quantize(colors=256, method=PilImage.Quantize.MAXCOVERAGE, dither=PilImage.Dither.NONE),
                  "first.gif")
        self.assertEqual(list(PilImage.open(self.path("indexed.png")).convert("RGB").getdata()), pixels)
        greys = [self.rng.randrange(256) for _ in range(width * height)]
        grey = PilImage.new("L", (width, height))
        grey.putdata(greys)
        self.save(grey, "grey.png")
        self.save(grey.convert("LA"), "grey-alpha.png")
        grey16 = PilImage.new("I;16", (width, height))
        grey16.putdata([g * 257 for g in greys])
        self.save(grey16, "grey16.png")
        self.save(grey.convert("RGB"), "grey-rgb.png")
        for reference, others in (("rgb.png", ["rgba.png", "rgb16.png", "indexed.png", "rgb.bmp", "first.gif"]),
                                  ("grey-rgb.png", ["grey.png", "grey-alpha.png", "grey16.png"])):
            self.preview(reference, out="reference.png")
            expected = self.read("reference.png")
            for name in others:
                with self.subTest(picture=name):
                    self.preview(name, out="other.png")
                    self.assertEqual(self.read("other.png"), expected)

    def test_a_jpeg_gives_the_nearest_entries_of_its_pixels(self):
        from PIL import Image as PilImage
        shutil.copy(os.path.join(SOURCE_DIR, "examples", "default.pal"), self.path("cube.pal"))
        self.write("vexa.bin", b"")
        cube = self.convert("cube.pal", False)
        self.write("image.bin", cube)
        # Flat blocks of the cube's colours, 51 apart, which a good JPEG keeps within a few levels.
        blocks = [self.rng.randrange(216) for _ in range(8 * 4)]
        colours = [entry(cube, n) for n in range(256)]
        picture = PilImage.new("RGB", (64, 32))
        for b, n in enumerate(blocks):
            picture.paste(colours[n], ((b % 8) * 8, (b // 8) * 8, (b % 8) * 8 + 8, (b // 8) * 8 + 8))
        # The cube's greys are its entries 0, 43, 86, 129, 172 and 215.
        greys = [self.rng.randrange(6) * 43 for _ in range(8 * 4)]
        grey = PilImage.new("L", (64, 32))
        for b, n in enumerate(greys):
            grey.paste(entry(cube, n)[0], ((b % 8) * 8, (b // 8) * 8, (b % 8) * 8 + 8, (b // 8) * 8 + 8))
        # CMYK is stored with Adobe's inverted inks, as paint programs write it.
        for name, drawn, expected, options in (("baseline.jpg", picture, blocks, {}),
                                               ("progressive.jpg", picture, blocks, {"progressive": True}),
                                               ("cmyk.jpg", picture.convert("CMYK"), blocks, {}),
                                               ("grey.jpg", grey, greys, {})):
            with self.subTest(picture=name):
                self.save(drawn, name, quality=100, subsampling=0, **options)
                self.preview(name)
                out = list(self.decoded().getdata())
                for b, n in enumerate(expected):
                    self.assertEqual(out[((b // 8) * 8 + 4) * 64 + (b % 8) * 8 + 4], n, "block %d" % b)

    def test_transparency_over_the_background(self):
        from PIL import Image as PilImage
        image = bytearray(1024)
        image[256 + 3:256 + 6] = bytes([255, 255, 255])
        image[256 + 6:256 + 9] = bytes([10, 200, 30])
        self.write("image.bin", bytes(image))
        picture = PilImage.new("RGBA", (4, 1))
        picture.putdata([(10, 200, 30, 255), (10, 200, 30, 0), (99, 99, 99, 0), (255, 255, 255, 255)])
        self.save(picture, "clear.png")
        self.preview("clear.png")
        self.assertEqual(list(self.decoded().getdata()), [2, 0, 0, 1])
        for form in (["--background", "FFFFFF"], ["--background=#ffffff"]):
            with self.subTest(form=form):
                self.preview("clear.png", *form)
                self.assertEqual(list(self.decoded().getdata()), [2, 1, 1, 1])
        process = self.tool("preview", "image.bin", "clear.png", "out.png", "--background", "white")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"--background needs a colour as RRGGBB", process.stderr)

    def test_dithering_mixes_the_entries(self):
        from PIL import Image as PilImage
        ramp = PilImage.new("RGB", (128, 16))
        ramp.putdata([(x * 2, x * 2, x * 2) for _ in range(16) for x in range(128)])
        self.save(ramp, "ramp.png")
        image = bytearray(1024)
        image[256:256 + 9] = bytes([0, 0, 0, 128, 128, 128, 255, 255, 255])
        self.write("image.bin", bytes(image))
        self.preview("ramp.png", out="plain.png")
        process = self.preview("ramp.png", "--dither", out="dithered.png")
        self.assertIn(b", dithered (CIEDE2000)", process.stdout)
        plain, dithered = self.decoded("plain.png"), self.decoded("dithered.png")
        self.assertEqual((dithered.mode, dithered.size), ("P", (128, 16)))
        self.assertNotEqual(list(plain.getdata()), list(dithered.getdata()))
        self.assertEqual(set(dithered.getdata()) | {0, 1, 2}, {0, 1, 2})
        # Dithering keeps the ramp's light on average, where the plain remap bands it.
        row = list(dithered.getdata())[16 * 128 // 2:16 * 128 // 2 + 128]
        level = [(0, 128, 255)[i] for i in row]
        self.assertLess(abs(sum(level[:32]) / 32 - sum(x * 2 for x in range(32)) / 32), 12)

    def test_the_dither_modes(self):
        """none is the plain remap, diffusion what --dither alone is, and ordered holds still: a picture changed in
        one block changes its preview in that block alone, where diffusion carries the change on."""
        from PIL import Image as PilImage
        width, height = 96, 64
        soft = [(40 + x + (x * y) % 5, 30 + 2 * y, 90 + (x + y) // 2) for y in range(height) for x in range(width)]
        picture = PilImage.new("RGB", (width, height))
        picture.putdata(soft)
        self.save(picture, "soft.png")
        block = [(x, y) for y in range(20, 36) for x in range(40, 56)]
        for x, y in block:
            picture.putpixel((x, y), (250, 30, 30))
        self.save(picture, "changed.png")
        self.preview("soft.png", out="plain.png")
        shown = {}
        for options, told in (([], b""), (["--dither=none"], b""), (["--dither"], b", dithered"),
                              (["--dither=diffusion"], b", dithered"), (["--dither=ordered"], b", ordered dither"),
                              (["--dither=ordered", "--dither-strength", "0"], b", ordered dither"),
                              (["--dither", "--dither-strength=0"], b", dithered")):
            with self.subTest(options=options):
                out = "-".join(["out"] + [o.strip("-") for o in options]) + ".png"
                process = self.preview("soft.png", *options, out=out)
                self.assertIn(told + b" (CIEDE2000)", process.stdout)
                shown[" ".join(options)] = self.read(out)
        self.assertEqual(shown[""], self.read("plain.png"))
        self.assertEqual(shown["--dither=none"], shown[""])
        self.assertEqual(shown["--dither=diffusion"], shown["--dither"])
        self.assertNotEqual(shown["--dither=ordered"], shown[""])
        self.assertNotEqual(shown["--dither=ordered"], shown["--dither"])
        # No strength is no dither: every pixel its nearest entry.
        self.assertEqual(self.decoded("out-dither=ordered-dither-strength-0.png").tobytes(),
                         self.decoded("plain.png").tobytes())
        self.assertEqual(self.decoded("out-dither-dither-strength=0.png").tobytes(),
                         self.decoded("plain.png").tobytes())
        inside = {y * width + x for x, y in block}
        for option, stands_still in (("--dither=ordered", True), ("--dither", False)):
            with self.subTest(option=option):
                self.preview("changed.png", option, out="changed-out.png")
                before = self.decoded("out-" + option.strip("-") + ".png").tobytes()
                after = self.decoded("changed-out.png").tobytes()
                moved = sum(1 for p in range(width * height) if p not in inside and before[p] != after[p])
                self.assertEqual(moved == 0, stands_still, moved)

    def test_bad_pictures_are_refused_and_leave_no_file(self):
        from PIL import Image as PilImage
        good = PilImage.new("RGB", (40, 40), (9, 9, 9))
        self.save(good, "good.png")
        data = self.read("good.png")
        import zlib
        huge = bytearray(data)
        huge[16:24] = (60000).to_bytes(4, "big") * 2
        huge[29:33] = zlib.crc32(bytes(huge[12:29])).to_bytes(4, "big")
        self.write("empty.png", b"")
        self.write("cut.png", data[:50])
        idat = 33 + int.from_bytes(data[33:37], "big") + 12 if data[37:41] != b"IDAT" else 33
        length = int.from_bytes(data[idat:idat + 4], "big")
        scrambled = bytes(b ^ 0x5A for b in data[idat + 10:idat + 8 + length])
        chunk = data[idat + 4:idat + 10] + scrambled
        self.write("corrupt.png", data[:idat + 4] + chunk + zlib.crc32(chunk).to_bytes(4, "big") +
                   data[idat + 12 + length:])
        self.write("bad-crc.png", data[:idat + 9] + bytes([data[idat + 9] ^ 1]) + data[idat + 10:])
        self.write("notes.txt", b"not a picture\n")
        self.write("huge.png", bytes(huge))
        huge[16:24] = (16384).to_bytes(4, "big") * 2
        huge[29:33] = zlib.crc32(bytes(huge[12:29])).to_bytes(4, "big")
        self.write("square.png", bytes(huge))
        self.save(good, "good.jpg", quality=90)
        jpeg = self.read("good.jpg")
        frame = jpeg.index(b"\xff\xc0")
        self.write("huge.jpg", jpeg[:frame + 5] + (60000).to_bytes(2, "big") * 2 + jpeg[frame + 9:])
        self.write("cut.jpg", jpeg[:len(jpeg) // 2])
        scan = jpeg.index(b"\xff\xda")
        scan += 2 + int.from_bytes(jpeg[scan + 2:scan + 4], "big")
        # Scrambled, but with no byte that would read as a marker.
        scrambled = bytes(b if b == 0xFF or b ^ 0x5A == 0xFF else b ^ 0x5A for b in jpeg[scan:-2])
        self.write("corrupt.jpg", jpeg[:scan] + scrambled + jpeg[-2:])
        cases = [("empty.png", b"the file is empty"),
                 ("cut.png", b"it is cut short: its PNG data ends early"),
                 ("corrupt.png", b"it is damaged (the decoder says: "),
                 ("bad-crc.png", b"it is damaged: the CRC of its IDAT chunk at byte "),
                 ("notes.txt", b"not a PNG, JPEG, BMP or GIF picture"),
                 ("huge.png", b"it is 60000 x 60000 pixels, more than the 16384 pixels a side that can be read"),
                 ("huge.jpg", b"it is 60000 x 60000 pixels, more than the 16384 pixels a side that can be read"),
                 ("square.png", b"it is 16384 x 16384 pixels, more than the 100 million pixels that can be read"),
                 ("cut.jpg", b"it is cut short: its JPEG data ends early"),
                 ("corrupt.jpg", b"it is damaged (the decoder says: Corrupt JPEG data: "),
                 ("missing.png", None)]
        # The address-space limit shows that a huge claimed size is refused
        # before anything is allocated for it.
        limits = [] if WINE or SANITIZED else [(resource.RLIMIT_AS, 1 << 30)]
        for name, reason in cases:
            with self.subTest(picture=name):
                before = self.files()
                process = self.tool("preview", "image.bin", name, "out.png", limits=limits)
                self.assertEqual(process.returncode, 2)
                self.assertEqual(process.stdout, b"")
                if reason is None:
                    self.assertEqual(process.stderr, self.text(b"sovrelin-tool: missing.png: no such file\n"))
                else:
                    self.assertTrue(process.stderr.startswith(b"sovrelin-tool: " + name.encode() +
                                                              b": cannot read the picture: " + reason),
                                    process.stderr)
                self.assertEqual(self.files(), before)


class PictureFormats(ToolCase):
    """Every format's decoder, against the pixels Pillow reads or the test composes."""

    def shown(self, name, colours, *options):
        """The pixels the tool read from the picture, through an image whose
        entries are exactly the given colours, so that each maps to itself."""
        from PIL import Image as PilImage
        colours = list(colours)
        assert len(colours) <= 256
        table = (colours + [colours[0]] * 256)[:256]
        self.write("exact.bin", bytes(256) + b"".join(bytes(c) for c in table))
        process = self.tool("preview", "exact.bin", name, "shown.png", *options)
        self.assertEqual(process.returncode, 0, process.stderr)
        out = PilImage.open(self.path("shown.png"))
        return [table[i] for i in out.getdata()], out.size, process.stdout

    def pillow(self, name):
        from PIL import Image as PilImage
        picture = PilImage.open(self.path(name)).convert("RGB")
        return list(picture.getdata())

    def refused(self, name, reason):
        before = self.files()
        process = self.tool("preview", "exact.bin", name, "out.png")
        self.assertEqual(process.returncode, 2, process.stdout)
        self.assertEqual(process.stdout, b"")
        self.assertTrue(process.stderr.startswith(self.text(
            b"sovrelin-tool: " + name.encode() + b": cannot read the picture: " + reason)), process.stderr)
        self.assertEqual(self.files(), before)

    def refuse_each(self, cases):
        """Each (name, bytes, reason) written and refused with the reason."""
        self.write("exact.bin", bytes(1024))
        for name, data, reason in cases:
            with self.subTest(name):
                self.write(name, data)
                self.refused(name, reason)

    def test_bmp_headers_depths_and_layouts(self):
        width, height = 7, 5
        some = self.colours(12)
        rgb = [self.rng.choice(some) for _ in range(width * height)]
        palette = self.colours(16)
        indices = [self.rng.randrange(16) for _ in range(width * height)]
        by_index = [palette[i] for i in indices]
        w = pictures.widened
        five = [(w(r >> 3, 5), w(g >> 3, 5), w(b >> 3, 5)) for r, g, b in rgb]
        six = [(w(r >> 3, 5), w(g >> 2, 6), w(b >> 3, 5)) for r, g, b in rgb]
        cases = [
            ("bottom-up 24-bit", pictures.bmp(rgb, width, height), rgb),
            ("top-down 24-bit", pictures.bmp(rgb, width, height, top_down=True), rgb),
            ("V3 header", pictures.bmp(rgb, width, height, header=56), rgb),
            ("V4 header", pictures.bmp(rgb, width, height, header=108), rgb),
            ("V5 header", pictures.bmp(rgb, width, height, header=124), rgb),
            ("52-byte header, 32-bit fields",
             pictures.bmp(rgb, width, height, bits=32, header=52, compression=3,
                          masks=(0xFF0000, 0xFF00, 0xFF)), rgb),
            ("32-bit fields in another order",
             pictures.bmp(rgb, width, height, bits=32, compression=3, masks=(0xFF, 0xFF00, 0xFF0000)), rgb),
            ("16-bit 5-5-5", pictures.bmp(rgb, width, height, bits=16), five),
            ("16-bit 5-6-5 fields",
             pictures.bmp(rgb, width, height, bits=16, compression=3, masks=(0xF800, 0x07E0, 0x001F)), six),
            ("8-bit", pictures.bmp(indices, width, height, bits=8, palette=palette), by_index),
            ("4-bit", pictures.bmp(indices, width, height, bits=4, palette=palette), by_index),
            ("4-bit top-down", pictures.bmp(indices, width, height, bits=4, palette=palette, top_down=True),
             by_index),
            ("OS/2 1.x 8-bit, whole palette",
             pictures.bmp(indices, width, height, bits=8, header=12, palette=palette + [(0, 0, 0)] * 240),
             by_index),
            ("OS/2 1.x 4-bit", pictures.bmp(indices, width, height, bits=4, header=12, palette=palette), by_index),
            ("1-bit", pictures.bmp([i % 2 for i in indices], width, height, bits=1, palette=palette[:2]),
             [palette[i % 2] for i in indices]),
            ("24-bit with a palette it does not use",
             pictures.bmp(rgb, width, height, palette=self.colours(16)), rgb),
            ("16-bit with a gap before its pixels",
             pictures.bmp(rgb, width, height, bits=16, gap=b"\xAA" * 37), five),
            # Entries past the palette's end are black, the same on every run.
            ("8-bit pixels past a 4-entry palette", pictures.bmp(indices, width, height, bits=8, palette=palette[:4]),
             [palette[i] if i < 4 else (0, 0, 0) for i in indices]),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                self.write("picture.bmp", data)
                colours = sorted(set(expected))
                shown, size, _ = self.shown("picture.bmp", colours)
                self.assertEqual(size, (width, height))
                self.assertEqual(shown, expected)
                first = self.read("shown.png")
                self.shown("picture.bmp", colours)
                self.assertEqual(self.read("shown.png"), first, "the same bytes on a second run")
                if what in ("bottom-up 24-bit", "top-down 24-bit", "V4 header", "V5 header", "8-bit", "4-bit",
                            "OS/2 1.x 8-bit, whole palette", "24-bit with a palette it does not use"):
                    self.assertEqual(self.pillow("picture.bmp"), expected, "as Pillow reads it")

    def test_bmp_refusals(self):
        width, height = 9, 6
        rgb = [tuple(self.rng.randrange(256) for _ in range(3)) for _ in range(width * height)]
        whole = pictures.bmp(rgb, width, height)
        rle = pictures.bmp([0] * (width * height), width, height, bits=8, palette=[(0, 0, 0)], compression=1)
        huge = bytearray(whole)
        huge[18:26] = pictures.le(16384, 4) + pictures.le(6000, 4)
        cases = [
            ("cut.bmp", whole[:len(whole) - 5], b"it is cut short: its pixels need 168 bytes after byte 54, "),
            ("header-only.bmp", whole[:54], b"it is cut short: its pixels need"),
            ("huge.bmp", bytes(huge), b"it is cut short: its pixels need 294912000 bytes"),
            ("rle8.bmp", rle, b"a BMP variant that cannot be read (RLE compression): save it uncompressed"),
            ("short-header.bmp", whole[:20], b"it is cut short: its BMP header ends early"),
            ("header-64.bmp", whole[:14] + pictures.le(64, 4) + whole[18:],
             b"a BMP variant that cannot be read (a header of 64 bytes)"),
        ]
        self.refuse_each(cases)

    def test_gif_frames_as_browsers_compose_them(self):
        width, height = 6, 4
        palette = self.colours(8)
        indices = [self.rng.randrange(8) for _ in range(width * height)]
        one = pictures.gif(width, height, [{"width": width, "height": height, "indices": indices}], palette)
        self.write("one.gif", one)
        shown, size, note = self.shown("one.gif", sorted(set(palette)))
        self.assertEqual((shown, size), ([palette[i] for i in indices], (width, height)))
        self.assertEqual(shown, self.pillow("one.gif"))
        self.assertNotIn(b"animated", note)
        # A plain-text extension before the image is passed over.
        at = 13 + 768
        self.write("text.gif", one[:at] + b"\x21\x01\x0c" + bytes(12) + b"\x05hello\x00" + one[at:])
        self.assertEqual(self.shown("text.gif", sorted(set(palette)))[0], shown)

        # A true-colour GIF: four images of their own tables with no delay
        # make one picture, the last laid over the first by their disposal.
        quarter = []
        expected = [(0, 0, 0)] * (width * height)
        for n, (left, top) in enumerate(((0, 0), (3, 0), (0, 2), (3, 2))):
            colours = self.colours(4)
            tile = [self.rng.randrange(4) for _ in range(6)]
            quarter.append({"left": left, "top": top, "width": 3, "height": 2, "indices": tile, "colours": colours,
                            "delay": 0, "disposal": 1})
            for k, index in enumerate(tile):
                expected[(top + k // 3) * width + left + k % 3] = colours[index]
        self.write("tiles.gif", pictures.gif(width, height, quarter))
        shown, _, note = self.shown("tiles.gif", sorted(set(expected)))
        self.assertEqual(shown, expected)
        self.assertNotIn(b"animated", note)

        # Transparency shows what lies under it; restore-to-background leaves
        # the background; an image past the screen is clipped; no clear code.
        under = [{"width": width, "height": height, "indices": [1] * (width * height), "disposal": 1}]
        over = {"left": 4, "top": 2, "width": 4, "height": 3, "indices": [0, 2, 0, 2] * 3, "transparent": 0,
                "clear": False}
        colours = [(0, 0, 0), (10, 200, 30), (250, 5, 70)] + [(0, 0, 0)] * 5
        self.write("layers.gif", pictures.gif(width, height, under + [over], colours))
        expected = [(10, 200, 30)] * (width * height)
        for y in range(2, 4):
            expected[y * width + 5] = (250, 5, 70)
        shown, _, _ = self.shown("layers.gif", sorted(set(expected)))
        self.assertEqual(shown, expected)
        gone = [dict(under[0], disposal=2, delay=0), dict(over, transparent=None, indices=[2] * 12)]
        self.write("gone.gif", pictures.gif(width, height, gone, colours))
        expected = [(250, 5, 70) if x >= 4 and y >= 2 else (0, 0, 0) for y in range(height) for x in range(width)]
        shown, _, _ = self.shown("gone.gif", [(0, 0, 0), (250, 5, 70)], "--background", "000000")
        self.assertEqual(shown, expected)

        # An animation into one file: its first frame, and the note says so.
        frames = [{"width": width, "height": height, "indices": indices, "delay": 10},
                  {"width": width, "height": height, "indices": [0] * (width * height), "delay": 10}]
        self.write("animated.gif", pictures.gif(width, height, frames, palette, loop=True))
        shown, _, note = self.shown("animated.gif", sorted(set(palette)))
        self.assertEqual(shown, [palette[i] for i in indices])
        self.assertIn(self.text(b"animated.gif: an animated GIF of 2 frames: only its first frame is read (preview it "
                                b"into a folder for every frame)\n"), note)

    def test_gif_animations_and_images_as_browsers_show_them(self):
        width, height = 6, 4
        palette = self.colours(8)
        first = [self.rng.randrange(8) for _ in range(width * height)]
        second = [{"left": 0, "top": 0, "width": 3, "height": 2, "indices": [7] * 6}]
        shown_first = [palette[i] for i in first]
        laid = list(shown_first)
        for k in range(6):
            laid[(k // 3) * width + k % 3] = palette[7]
        base = {"width": width, "height": height, "indices": first}
        cases = [
            # The first frame is what is on screen after the first delay: images
            # with no delay are laid into it, loop extension or none.
            ("loop, no delay", pictures.gif(width, height, [base] + second, palette, loop=True), laid, False),
            ("loop, delay 0", pictures.gif(width, height, [dict(base, delay=0), dict(second[0], delay=0)], palette,
                                           loop=True), laid, False),
            ("a later delay", pictures.gif(width, height, [base, dict(second[0], delay=20)], palette), laid, False),
            # A delay after the first image ends the first frame there.
            ("a first delay", pictures.gif(width, height, [dict(base, delay=20), second[0]], palette), shown_first,
             True),
            # Neither: the images make one picture, as the GIF standard means it.
            ("neither", pictures.gif(width, height, [base] + second, palette), laid, False),
            # An image of no width or height adds nothing and is no fault.
            ("empty image", pictures.gif(width, height, [base, {"width": 0, "height": 2, "indices": []},
                                                         {"width": 3, "height": 0, "indices": []}], palette),
             shown_first, False),
            # An image wholly past the screen adds nothing either.
            ("off screen", pictures.gif(width, height, [base, {"left": 40, "top": 1, "width": 2, "height": 2,
                                                               "indices": [3] * 4}], palette), shown_first, False),
        ]
        for what, data, expected, animated in cases:
            with self.subTest(what):
                self.write("g.gif", data)
                shown, size, note = self.shown("g.gif", sorted(set(palette)))
                self.assertEqual((shown, size), (expected, (width, height)))
                self.assertEqual(b"animated" in note, animated, note)
        # GIF87a has no extensions: its images make one picture.
        self.write("g.gif", b"GIF87a" + pictures.gif(width, height, [base] + second, palette)[6:])
        self.assertEqual(self.shown("g.gif", sorted(set(palette)))[0], laid)

    def test_every_frame_of_an_animation_into_a_folder(self):
        """Each frame as the screen shows it after its delay, numbered from 1 as wide as the count, and the pixels
        that changed from the frame before."""
        width, height = 6, 4
        palette = [(0, 0, 0)] + self.colours(7)
        first = [self.rng.randrange(1, 8) for _ in range(width * height)]
        images = [{"width": width, "height": height, "indices": first, "delay": 10},
                  # No delay: laid into the frame that the next image ends.
                  {"left": 0, "top": 0, "width": 3, "height": 2, "indices": [7] * 6, "delay": 0},
                  {"left": 3, "top": 2, "width": 3, "height": 2, "indices": [5] * 6, "delay": 10, "disposal": 2},
                  # The last image stays on screen: the last frame, delay or none.
                  {"left": 0, "top": 3, "width": 2, "height": 1, "indices": [6] * 2}]
        self.write("walk.gif", pictures.gif(width, height, images, palette, loop=True))
        one = [palette[i] for i in first]
        two = list(one)
        for k in range(6):
            two[(k // 3) * width + k % 3] = palette[7]
            two[(2 + k // 3) * width + 3 + k % 3] = palette[5]
        three = list(two)
        for k in range(6):
            three[(2 + k // 3) * width + 3 + k % 3] = (0, 0, 0)
        three[3 * width] = three[3 * width + 1] = palette[6]
        colours = sorted(set(palette))
        table = (colours + [colours[0]] * 256)[:256]
        self.write("exact.bin", bytes(256) + b"".join(bytes(c) for c in table))
        os.mkdir(self.path("out"))
        process = self.tool("preview", "exact.bin", "walk.gif", "out", "--dither=ordered")
        self.assertEqual(process.returncode, 0, process.stderr)
        from PIL import Image as PilImage
        for n, expected in ((1, one), (2, two), (3, three)):
            with self.subTest(frame=n):
                shown = PilImage.open(self.path("out/walk-%d.png" % n))
                self.assertEqual([table[i] for i in shown.getdata()], expected)
        changed = [sum(1 for a, b in zip(x, y) if a != b) for x, y in ((one, two), (two, three))]
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["walk-1.png", "walk-2.png", "walk-3.png"])
        self.assertIn(self.text(b"walk.gif: 6 x 4 pixels, 3 frames, "), process.stdout)
        self.assertIn(self.text(b"frames written: out/walk-1.png to out/walk-3.png\npixels changed from the frame "
                                b"before: 2: %d, 3: %d\npreviewed 1 of 1 picture\n" % tuple(changed)),
                      process.stdout)
        # Ten frames or more are numbered 01 on; a still picture whose name a frame would take is refused.
        tick = {"width": 1, "height": 1, "indices": [3], "delay": 5}
        self.write("ten.gif", pictures.gif(width, height, [dict(tick, left=n % width) for n in range(10)], palette))
        os.mkdir(self.path("more"))
        process = self.tool("preview", "exact.bin", "ten.gif", "more", "--suffix", "-s")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(sorted(os.listdir(self.path("more"))), ["ten-%02d-s.png" % n for n in range(1, 11)])
        # The clash: ten.gif's frame 3 and the still ten-03.png; the other picture is previewed.
        from PIL import Image as PilImage
        PilImage.new("RGB", (2, 2), colours[1]).save(self.path("ten-03.png"))
        os.mkdir(self.path("clash"))
        process = self.tool("preview", "exact.bin", "ten.gif", "ten-03.png", "clash")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"sovrelin-tool: ten.gif's frame 3 would be previewed as clash/ten-03.png, as another picture "
                      b"is: give them other names, or preview them apart", process.stderr)
        self.assertEqual(os.listdir(self.path("clash")), ["ten-03.png"])

        # from-image counts every frame, and its previews are those of the two steps.
        red, blue = (200, 20, 20), (20, 20, 200)
        halves = [{"width": width, "height": height, "indices": [1] * (width * height), "delay": 10},
                  {"width": width, "height": height, "indices": [2] * (width * height), "delay": 10}]
        self.write("flip.gif", pictures.gif(width, height, halves, [(0, 0, 0), red, blue] + [(0, 0, 0)] * 5))
        os.mkdir(self.path("one"))
        process = self.tool("from-image", "flip.gif", "walk.gif", "f.pal", "--colours", "16", "--preview", "one")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(self.text(b"flip.gif: an animated GIF of 2 frames, each counted as a share of the picture\n"),
                      process.stdout)
        made = self.read("f.pal").decode()
        self.assertIn("200 20 20", made)
        self.assertIn("20 20 200", made)
        self.write("vexa.bin", b"")
        self.convert("f.pal", False)
        os.mkdir(self.path("two"))
        process = self.tool("preview", "vexapal.bin", "flip.gif", "walk.gif", "two", "--entries", "16")
        self.assertEqual(process.returncode, 0, process.stderr)
        names = ["flip-1.png", "flip-2.png", "walk-1.png", "walk-2.png", "walk-3.png"]
        self.assertEqual(sorted(os.listdir(self.path("one"))), names)
        for name in names:
            self.assertEqual(self.read("one/" + name), self.read("two/" + name), name)

    def test_gif_lzw_with_a_full_table_is_read_on(self):
        """A table that fills to 4096 codes with no clear code after it."""
        width, height = 120, 100
        palette = self.colours(256)
        indices = [self.rng.randrange(256) for _ in range(width * height)]
        self.write("full.gif", pictures.gif(width, height, [{"width": width, "height": height,
                                                             "data": pictures.gif_lzw(indices)}], palette))
        self.assertEqual(self.pillow("full.gif"), [palette[i] for i in indices])
        colours = sorted(set(palette))
        shown, _, _ = self.shown("full.gif", colours)
        self.assertEqual(shown, [palette[i] for i in indices])

    def test_gif_work_is_bounded_by_what_it_shows(self):
        # 200 images of 16384 x 6103 on a 1 x 1 screen: refused from their
        # size before a pixel is decoded.
        self.write("exact.bin", bytes(256) + bytes([40, 50, 60]) * 256)
        image = {"width": 16384, "height": 6103, "data": pictures.gif_data([0] * 4)}
        self.write("huge.gif", pictures.gif(1, 1, [image] * 200, [(1, 2, 3), (4, 5, 6)]))
        started = time.monotonic()
        self.refused("huge.gif", b"its images hold 19,998,310,400 pixels to decode for its first frame, more than "
                                 b"the 400,000,000 that can be read")
        self.assertLess(time.monotonic() - started, WAIT_LIMIT)
        # An LZW code size past the standard's 8 is named.
        wide = pictures.gif(2, 1, [{"width": 2, "height": 1, "data": b"\x09\x02\x00\x02\x00"}], [(1, 2, 3)])
        self.write("wide.gif", wide)
        self.refused("wide.gif", b"a GIF variant that cannot be read (an LZW code size of 9 bits, above the GIF "
                                 b"standard's 8)")
        # A million tiny images: no record kept of each, so the memory is the
        # file's (17 MB) and the screen's; with a record each it took 104 MB.
        # The sanitizers and Wine reserve more address space than the limit allows.
        # Without the limit the case shows nothing, and under Wine it only loads the machine.
        if SANITIZED or WINE:
            return
        tiny = {"width": 1, "height": 1, "indices": [1]}
        self.write("tiny.gif", pictures.gif(1, 1, [tiny] * 1000000, [(1, 2, 3), (40, 50, 60)]))
        process = self.tool("preview", "exact.bin", "tiny.gif", "out.png", limits=[(resource.RLIMIT_AS, 80 << 20)])
        self.assertEqual(process.returncode, 0, process.stderr)

    def test_gif_images_of_no_size_add_nothing(self):
        from PIL import Image as PilImage
        self.write("exact.bin", bytes(256) + bytes(range(256)) * 3)
        palette = [(10, 20, 30), (200, 100, 50), (0, 0, 0), (255, 255, 255)]
        shown = {"width": 3, "height": 2, "indices": [1, 0, 1, 0, 1, 3]}
        self.write("plain.gif", pictures.gif(3, 2, [shown], palette))
        self.assertEqual(self.tool("preview", "exact.bin", "plain.gif", "plain.png").returncode, 0)
        expected = list(PilImage.open(self.path("plain.png")).getdata())
        empty = [{"width": 0, "height": 0, "data": b""}, {"width": 0, "height": 2, "data": b""},
                 {"width": 3, "height": 0, "data": b""}, {"left": 1, "width": 0, "height": 0, "indices": []},
                 {"width": 0, "height": 1, "indices": []}]
        for n, image in enumerate(empty):
            for before in (True, False):
                with self.subTest(image=n, before=before):
                    self.write("none.gif", pictures.gif(3, 2, [image, shown] if before else [shown, image], palette))
                    process = self.tool("preview", "exact.bin", "none.gif", "none.png", "--force")
                    self.assertEqual(process.returncode, 0, process.stderr)
                    self.assertEqual(list(PilImage.open(self.path("none.png")).getdata()), expected)

    def test_gif_refusals(self):
        palette = [(9, 9, 9)] * 4
        whole = pictures.gif(4, 3, [{"width": 4, "height": 3, "indices": [1] * 12}], palette)
        small = pictures.gif_table(palette, 8)[:12]
        past = b"GIF89a" + pictures.le(4, 2) + pictures.le(3, 2) + bytes([0xF1, 0, 0]) + small + \
            b"\x2C" + pictures.le(0, 2) * 2 + pictures.le(4, 2) + pictures.le(3, 2) + b"\0" + \
            pictures.gif_data([7] * 12) + b";"
        cases = [
            ("cut.gif", whole[:-3], b"it is cut short: its GIF data ends early"),
            ("no-trailer.gif", whole[:-1], b"it is cut short: its GIF data ends early"),
            ("empty.gif", whole[:13 + 768] + b";", b"it holds no image"),
            ("past-table.gif", past, b"it is damaged: a pixel's colour index lies past its colour table"),
            ("few-pixels.gif", whole[:13 + 768 + 10] + pictures.gif_data([1] * 5) + b";",
             b"it is cut short: its GIF data ends early"),
        ]
        self.refuse_each(cases)

    def test_png_variants_and_refusals(self):
        from PIL import Image as PilImage
        width, height = 9, 7
        some = self.colours(20)
        rgb = [self.rng.choice(some) for _ in range(width * height)]
        picture = PilImage.new("RGB", (width, height))
        picture.putdata(rgb)
        picture.save(self.path("interlaced.png"), interlace=1)
        self.write("wide.png", png16(rgb, width, height))
        for name in ("interlaced.png", "wide.png"):
            with self.subTest(name):
                self.assertEqual(self.shown(name, sorted(set(rgb)))[0], rgb)
        picture.save(self.path("plain.png"))
        plain = self.read("plain.png")
        ihdr = bytearray(plain[:33])
        ihdr[16:20] = bytes(4)
        ihdr[29:33] = zlib.crc32(bytes(ihdr[12:29])).to_bytes(4, "big")
        without_plte = plain[:25] + bytes([8, 3]) + plain[27:]
        without_plte = without_plte[:29] + zlib.crc32(without_plte[12:29]).to_bytes(4, "big") + without_plte[33:]
        cases = [("zero-width.png", bytes(ihdr) + plain[33:], b"it is damaged (the decoder says: "),
                 ("no-plte.png", without_plte, b"it is damaged (the decoder says: "),
                 ("no-iend.png", plain[:-12], b"it is cut short: its PNG data ends early")]
        self.refuse_each(cases)

    def test_memory_follows_the_picture_not_the_file(self):
        """A 16-bit RGBA PNG of 16384 x 6000 (98 million pixels, 1.1 MB) is
        previewed within 600 MiB of address space: decoded row by row to 3
        bytes a pixel. With too little, the reason says so; a file of no
        picture format, however long, is read no further than its first block."""
        if WINE or SANITIZED:
            self.skipTest("address-space limits need the native, unsanitized build")
        width, height = 16384, 6000
        row = b"\0" + bytes([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF]) * width
        compressor = zlib.compressobj(9)
        data = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()
        header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([16, 6, 0, 0, 0])
        self.write("big.png", b"\x89PNG\r\n\x1a\n" + pictures.png_chunk(b"IHDR", header) +
                   pictures.png_chunk(b"IDAT", data) + pictures.png_chunk(b"IEND", b""))
        self.write("exact.bin", bytes(256) + bytes([0x12, 0x56, 0x9A]) * 256)
        process = self.tool("preview", "exact.bin", "big.png", "big-out.png", limits=[(resource.RLIMIT_AS, 600 << 20)])
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertTrue(process.stdout.startswith(b"big.png: 16,384 x 6,000 pixels, 1 distinct colour\n"))
        process = self.tool("preview", "exact.bin", "big.png", "none.png", limits=[(resource.RLIMIT_AS, 250 << 20)])
        self.assertEqual((process.returncode, process.stderr), (2, b"sovrelin-tool: big.png: cannot read the picture: "
                                                                   b"not enough memory to decode it (16384 x 6000 "
                                                                   b"pixels)\n"))
        process = self.tool("preview", "exact.bin", "/dev/zero", "none.png", limits=[(resource.RLIMIT_AS, 200 << 20)])
        self.assertEqual((process.returncode, process.stderr),
                         (2, b"sovrelin-tool: /dev/zero: cannot read the picture: not a PNG, JPEG, BMP or GIF picture\n"))
        self.assertFalse(os.path.exists(self.path("none.png")))

    def test_memory_refusals_name_the_file_and_the_size(self):
        if WINE or SANITIZED:
            self.skipTest("address-space limits need the native, unsanitized build")
        from PIL import Image as PilImage
        self.write("exact.bin", bytes(256) + bytes([9, 9, 9]) * 256)
        # Each decoder's path: a picture of 16384 x 6100 in a small file.
        width, height = 16384, 6100
        self.write("big.gif", pictures.gif(width, height, [{"width": 1, "height": 1, "indices": [0]}], [(9, 9, 9)]))
        PilImage.new("L", (width, height), 9).save(self.path("big.jpg"), quality=50)
        for name in ("big.gif", "big.jpg"):
            with self.subTest(name):
                process = self.tool("preview", "exact.bin", name, "none.png", limits=[(resource.RLIMIT_AS, 150 << 20)])
                self.assertEqual((process.returncode, process.stderr), (2, (
                    b"sovrelin-tool: %s: cannot read the picture: not enough memory to decode it (16384 x 6100 "
                    b"pixels)\n" % name.encode())))
        self.assertFalse(os.path.exists(self.path("none.png")))

    def test_a_picture_is_read_only_as_far_as_its_format_needs(self):
        """Trailing bytes, an endless stream or a sparse 3 GB file cost nothing."""
        if WINE:
            self.skipTest("a FIFO and a sparse file are the Linux run's")
        from PIL import Image as PilImage
        self.write("exact.bin", bytes(256) + bytes([200, 30, 40]) * 256)
        picture = PilImage.new("RGB", (30, 20), (200, 30, 40))
        for kind in ("png", "jpg", "gif", "bmp"):
            with self.subTest(kind):
                picture.save(self.path("p." + kind), quality=95)
                os.mkfifo(self.path("stream"))
                feeder = subprocess.Popen(["sh", "-c", "cat p.%s /dev/zero > stream" % kind], cwd=self.dir,
                                          stderr=subprocess.DEVNULL)
                process = self.tool("preview", "exact.bin", "stream", "out.png",
                                    limits=[] if SANITIZED else [(resource.RLIMIT_AS, 300 << 20)])
                feeder.kill()
                feeder.wait()
                os.remove(self.path("stream"))
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertTrue(process.stdout.startswith(b"stream: 30 x 20 pixels, "), process.stdout)
        with open(self.path("sparse.png"), "wb") as f:
            f.write(self.read("p.png"))
            f.truncate(3 << 30)
        process = self.tool("preview", "exact.bin", "sparse.png", "out.png",
                            limits=[] if SANITIZED else [(resource.RLIMIT_AS, 300 << 20)])
        self.assertEqual(process.returncode, 0, process.stderr)

    def stream(self, head, repeated, *args, limit=300 << 20):
        """The tool run on a FIFO fed the head, then the repeated bytes without end."""
        os.mkfifo(self.path("stream"))
        self.write("head", head)
        self.write("repeated", repeated)
        feeder = subprocess.Popen(["sh", "-c", "{ cat head; while cat repeated; do :; done; } > stream"],
                                  cwd=self.dir, stderr=subprocess.DEVNULL)
        started = time.monotonic()
        try:
            process = self.tool(*args, limits=[] if SANITIZED else [(resource.RLIMIT_AS, limit)])
        finally:
            feeder.kill()
            feeder.wait()
            os.remove(self.path("stream"))
        return process, time.monotonic() - started

    def test_an_endless_stream_is_refused_by_its_header_or_what_it_holds(self):
        if WINE:
            self.skipTest("a FIFO is the Linux run's")
        self.write("exact.bin", bytes(256) + bytes([200, 30, 40]) * 256)
        ihdr = (16384).to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0])
        png = b"\x89PNG\r\n\x1a\n" + pictures.png_chunk(b"IHDR", ihdr)
        small = b"\x89PNG\r\n\x1a\n" + pictures.png_chunk(b"IHDR", (4).to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0]))
        app = b"\xff\xe1" + (65535).to_bytes(2, "big") + bytes(65533)
        gif_head = b"GIF89a" + (4).to_bytes(2, "little") * 2 + bytes(3)
        comment = b"\x21\xfe" + (b"\xff" + bytes(255)) * 64 + b"\0"
        cases = [(png, bytes(1 << 16), b"it is 16384 x 16384 pixels, more than the 100 million pixels that can be read"),
                 (small, pictures.png_chunk(b"tEXt", b"k\0v"), b"it holds more text, sPLT or EXIF chunks than "
                                                                b"sovrelin-tool reads (1000 of them, or 64 MiB)"),
                 (b"\xff\xd8", app, b"it holds more than 64 MiB of APP and COM markers, more than sovrelin-tool reads"),
                 (gif_head, comment, b"it holds more than 64 MiB of extension blocks (comments, programs' data), more "
                                     b"than sovrelin-tool reads")]
        for head, repeated, why in cases:
            with self.subTest(why=why):
                process, seconds = self.stream(head, repeated, "preview", "exact.bin", "stream", "out.png")
                self.assertEqual(process.stderr, b"sovrelin-tool: stream: cannot read the picture: " + why + b"\n")
                self.assertEqual(process.returncode, 2)
                self.assertLess(seconds, WAIT_LIMIT)

    def test_a_whole_picture_on_a_pipe_that_stays_open_is_read_at_once(self):
        if WINE:
            self.skipTest("a FIFO is the Linux run's")
        from PIL import Image as PilImage
        self.write("exact.bin", bytes(256) + bytes([200, 30, 40]) * 256)
        picture = PilImage.new("RGB", (300, 200), (200, 30, 40))
        for kind in ("png", "jpg", "gif", "bmp"):
            with self.subTest(kind):
                picture.save(self.path("p." + kind), quality=95)
                os.mkfifo(self.path("open"))
                feeder = subprocess.Popen(["sh", "-c", "{ cat p.%s; exec sleep %d; } > open" % (kind, WAIT_LIMIT)],
                                          cwd=self.dir, stderr=subprocess.DEVNULL)
                started = time.monotonic()
                process = self.tool("preview", "exact.bin", "open", "out.png")
                seconds = time.monotonic() - started
                feeder.kill()
                feeder.wait()
                os.remove(self.path("open"))
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertLess(seconds, WAIT_LIMIT / 2)

    def test_pictures_of_other_formats_are_named(self):
        self.write("exact.bin", bytes(256 + 768))
        cases = [("x.tif", b"II*\0" + bytes(20), b"a TIFF picture"), ("y.tiff", b"MM\0*" + bytes(20), b"a TIFF picture"),
                 ("x.webp", b"RIFF\0\0\0\0WEBPVP8 " + bytes(20), b"a WebP picture"),
                 ("x.heic", b"\0\0\0\x18ftypheic" + bytes(20), b"a HEIC picture"),
                 ("x.avif", b"\0\0\0\x18ftypavif" + bytes(20), b"an AVIF picture"),
                 ("x.jp2", b"\0\0\0\x0CjP  \r\n\x87\n" + bytes(20), b"a JPEG 2000 picture"),
                 ("x.ico", b"\0\0\1\0\1\0\x10\x10" + bytes(20), b"an ICO icon"),
                 ("x.psd", b"8BPS\0\1" + bytes(20), b"a Photoshop (PSD) document"),
                 ("x.qoi", b"qoif" + bytes(20), b"a QOI picture"),
                 ("x.svg", b'<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>', b"an SVG drawing"),
                 ("x.tga", bytes([0, 0, 2]) + bytes(9) + bytes([4, 0, 3, 0, 24, 0]) + bytes(36), b"a TGA picture")]
        for name, data, words in cases:
            with self.subTest(name):
                # Long, too: past the first block, a false read error once.
                self.write(name, data + bytes(9000))
                process = self.tool("preview", "exact.bin", name, "out.png")
                self.assertEqual((process.returncode, process.stderr), (2, self.text(
                    b"sovrelin-tool: " + name.encode() + b" is " + words +
                    b", which sovrelin-tool does not read (it reads PNG, JPEG, BMP and GIF)\n")))
        # Two letters of BMP's and no header of it are no picture.
        self.write("bmw.txt", b"BMW is a car, not a picture format")
        process = self.tool("preview", "exact.bin", "bmw.txt", "out.png")
        self.assertEqual(process.stderr, self.text(
            b"sovrelin-tool: bmw.txt: cannot read the picture: not a PNG, JPEG, BMP or GIF picture\n"))

    def test_orientation_and_colour_profile(self):
        from PIL import Image as PilImage
        width, height = 5, 3
        some = self.colours(15)
        rgb = [some[n] for n in range(width * height)]
        picture = PilImage.new("RGB", (width, height))
        picture.putdata(rgb)
        picture.save(self.path("stored.png"))
        stored = self.read("stored.png")
        colours = sorted(set(rgb))
        # Orientation 6: the stored picture is turned a quarter clockwise to be upright.
        self.write("turned.png", pictures.png_with(stored, (b"eXIf", pictures.exif(6, big_endian=True))))
        shown, size, note = self.shown("turned.png", colours)
        upright = picture.transpose(PilImage.Transpose.ROTATE_270)
        self.assertEqual((shown, size), (list(upright.getdata()), (height, width)))
        self.assertIn(self.text(b"turned.png: turned upright, as its EXIF orientation says "
                                b"(--no-orientation keeps it as stored)\n"), note)
        shown, size, note = self.shown("turned.png", colours, "--no-orientation")
        self.assertEqual((shown, size), (rgb, (width, height)))
        self.assertNotIn(b"turned upright", note)
        for orientation, transpose in ((2, "FLIP_LEFT_RIGHT"), (3, "ROTATE_180"), (4, "FLIP_TOP_BOTTOM"),
                                       (5, "TRANSPOSE"), (7, "TRANSVERSE"), (8, "ROTATE_90")):
            with self.subTest(orientation=orientation):
                self.write("o.png", pictures.png_with(stored, (b"eXIf", pictures.exif(orientation))))
                expected = picture.transpose(getattr(PilImage.Transpose, transpose))
                shown, size, _ = self.shown("o.png", colours)
                self.assertEqual((shown, size), (list(expected.getdata()), expected.size))
        # A JPEG's APP1, counted the same by from-image; its ICC profile told.
        flat = PilImage.new("RGB", (16, 8), (200, 40, 40))
        flat.paste((40, 40, 200), (0, 0, 8, 8))
        flat.save(self.path("flat.jpg"), quality=95)
        jpeg = pictures.jpeg_with(self.read("flat.jpg"), (0xE1, b"Exif\0\0" + pictures.exif(8)),
                                  (0xE2, b"ICC_PROFILE\0\1\1" + bytes(128)))
        self.write("turned.jpg", jpeg)
        self.write("vexa.bin", b"")
        process = self.tool("preview", "exact.bin", "turned.jpg", "out.png")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(PilImage.open(self.path("out.png")).size, (8, 16))
        self.assertIn(self.text(b"turned.jpg: its colour profile is ignored, as it cannot be read: the colours are "
                                b"read as sRGB\n"), process.stdout)
        process = self.tool("from-image", "turned.jpg", "out.pal")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(self.text(b"turned.jpg: turned upright"), process.stdout)


class ColourProfiles(ToolCase):
    """Pictures as a colour-managed viewer shows them: real profiles (Debian's
    icc-profiles-free) applied as Pillow's LittleCMS applies them; sRGB, a
    palette image and --no-colour-profile read as stored."""

    def setUp(self):
        super().setUp()
        from PIL import Image as PilImage
        # A few hundred colours, so that from-image keeps each exactly.
        self.picture = PilImage.new("RGB", (20, 12))
        self.picture.putdata([(x * 12, y * 20, 255 - x * 6) for y in range(12) for x in range(20)])
        self.write("vexa.bin", b"FIRMWARE")

    def made(self, name, *options):
        """The colours from-image keeps of a picture, exactly, as a set, and its note."""
        process = self.tool("from-image", name, "out.pal", *options)
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(b"every colour kept exactly", process.stdout)
        lines = self.read("out.pal").split(b"\r\n")
        return {tuple(int(v) for v in line.split()) for line in lines[3:3 + int(lines[2])]}, process.stdout

    def test_real_profiles_as_littlecms_applies_them(self):
        import io
        from PIL import Image as PilImage
        from PIL import ImageCms
        srgb = ImageCms.createProfile("sRGB")
        for profile in ("compatibleWithAdobeRGB1998.icc", "LStar-RGB.icc"):
            data = open(os.path.join(PROFILES, profile), "rb").read()
            transform = ImageCms.buildTransform(ImageCms.ImageCmsProfile(io.BytesIO(data)), srgb, "RGB", "RGB",
                                                renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC,
                                                flags=ImageCms.FLAGS["BLACKPOINTCOMPENSATION"])
            for kind in ("png", "jpg"):
                with self.subTest(profile=profile, kind=kind):
                    name = "p." + kind
                    self.picture.save(self.path(name), icc_profile=data, quality=100, subsampling=0)
                    stored = PilImage.open(self.path(name)).convert("RGB")
                    expected = set(ImageCms.applyTransform(stored, transform).getdata())
                    self.assertNotEqual(expected, set(stored.getdata()))
                    colours, note = self.made(name)
                    self.assertEqual(colours, expected)
                    self.assertTrue(note.startswith(self.text(
                        b"%s: its colour profile (" % name.encode())), note)
                    self.assertIn(b") is applied: its colours are shown as sRGB (--no-colour-profile reads the "
                                  b"stored numbers)", note)
                    colours, note = self.made(name, "--no-colour-profile")
                    self.assertEqual(colours, set(stored.getdata()))
                    self.assertNotIn(b"profile", note)

    def test_srgb_and_a_palette_image_are_read_as_stored(self):
        data = open(os.path.join(PROFILES, "sRGB.icc"), "rb").read()
        self.picture.save(self.path("s.png"), icc_profile=data)
        self.picture.save(self.path("plain.png"))
        colours, note = self.made("s.png")
        self.assertEqual(colours, set(self.picture.getdata()))
        self.assertTrue(note.startswith(b"Made "), note)
        # The same picture twice: its note once, before the summary.
        adobe = open(os.path.join(PROFILES, "compatibleWithAdobeRGB1998.icc"), "rb").read()
        self.picture.save(self.path("a.png"), icc_profile=adobe)
        process = self.tool("from-image", "a.png", "a.png", "plain.png", "out.pal")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stdout.count(b"colour profile"), 1, process.stdout)
        self.assertTrue(process.stdout.startswith(self.text(b"a.png: its colour profile")), process.stdout)
        # A palette image is numbers: import reads them as stored.
        from PIL import Image as PilImage
        strip = PilImage.new("RGB", (4, 1))
        strip.putdata([(200, 10, 10), (10, 200, 10), (10, 10, 200), (90, 90, 90)])
        strip.save(self.path("strip.png"), icc_profile=adobe)
        process = self.tool("import", "strip.png", "strip.pal")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(self.read("strip.pal"), tool_jasc([(200, 10, 10), (10, 200, 10), (10, 10, 200), (90, 90, 90)]))


class PngChunks(ToolCase):
    """No good PNG refused: text, sPLT, XMP and unknown ancillary chunks, before
    and after the pixels, in a few, tens and hundreds; a bad CRC still refused."""

    def test_ancillary_chunks_of_every_kind_are_read_past(self):
        from PIL import Image as PilImage
        picture = PilImage.new("RGB", (9, 5))
        picture.putdata([(x * 25, y * 50, 7) for y in range(5) for x in range(9)])
        picture.save(self.path("plain.png"))
        plain = self.read("plain.png")
        self.write("vexa.bin", b"FIRMWARE")
        text = lambda n: pictures.png_chunk(b"tEXt", b"Comment%d\0" % n + b"words " * 20)
        ztxt = lambda n: pictures.png_chunk(b"zTXt", b"Note%d\0\0" % n + zlib.compress(b"packed " * 40))
        itxt = lambda n: pictures.png_chunk(b"iTXt", b"Title%d\0\0\0en\0Title\0" % n + "ṡṫ".encode() * 10)
        xmp = pictures.png_chunk(b"iTXt", b"XML:com.adobe.xmp\0\0\0\0\0" + b"<x:xmpmeta>" + b"x" * 200000)
        splt = pictures.png_chunk(b"sPLT", b"sixteen\0\x08" + bytes(6 * 16))
        unknown = pictures.png_chunk(b"prVt", b"private data")
        end = plain.index(b"IEND") - 4
        first_idat = plain.index(b"IDAT") - 4
        cases = {"a few": [text(0), ztxt(1), itxt(2)], "tens": [f(n) for n in range(12) for f in (text, ztxt, itxt)],
                 "hundreds": [text(n) for n in range(300)], "sPLT and XMP": [splt, xmp], "unknown": [unknown]}
        for case, chunks in cases.items():
            for where in ("before", "after"):
                with self.subTest(case=case, where=where):
                    at = first_idat if where == "before" else end
                    self.write("c.png", plain[:at] + b"".join(chunks) + plain[at:])
                    process = self.tool("from-image", "c.png", "out.pal")
                    self.assertEqual(process.returncode, 0, process.stderr)
                    self.assertEqual(self.read("out.pal"), self.tool("from-image", "plain.png", "-").stdout)
        # More than libspng keeps is refused by name, not as a bad state.
        self.write("many.png", plain[:end] + b"".join(text(n) for n in range(1001)) + plain[end:])
        process = self.tool("from-image", "many.png", "out.pal")
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr, self.text(
            b"sovrelin-tool: many.png: cannot read the picture: it holds more text, sPLT or EXIF chunks than "
            b"sovrelin-tool reads (1000 of them, or 64 MiB)\n"))
        # A bad CRC in an ancillary chunk stays refused; a chunk cut short is cut short.
        damaged = bytearray(plain[:first_idat] + text(0) + plain[first_idat:])
        damaged[first_idat + 20] ^= 1
        self.write("crc.png", bytes(damaged))
        process = self.tool("from-image", "crc.png", "out.pal")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"CRC", process.stderr)
        self.write("cut.png", plain[:first_idat] + text(0)[:40])
        process = self.tool("from-image", "cut.png", "out.pal")
        self.assertEqual(process.stderr, self.text(
            b"sovrelin-tool: cut.png: cannot read the picture: it is cut short: its PNG data ends early\n"))


class PreviewMany(ToolCase):
    """Many pictures into a folder in one run, --entries and --to raw."""

    def setUp(self):
        super().setUp()
        from PIL import Image as PilImage
        self.write("img.bin", random_image(self.rng))
        for n, colour in enumerate(((200, 30, 40), (20, 130, 40), (30, 40, 200))):
            picture = PilImage.new("RGB", (8, 6), colour)
            picture.putpixel((1, 1), (colour[1], colour[2], colour[0]))
            picture.save(self.path("p%d.png" % n))
        os.mkdir(self.path("out"))

    def test_several_pictures_into_a_folder(self):
        self.write("p1.png", self.read("p1.png")[:60])  # cut short, in the middle
        process = self.tool("preview", "img.bin", "p0.png", "p1.png", "p2.png", "out", "--suffix", "-dev")
        self.assertEqual(process.returncode, 2)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["p0-dev.png", "p2-dev.png"])
        self.assertTrue(process.stdout.endswith(self.text(b"previewed 2 of 3 pictures; 1 failed\n")), process.stdout)
        self.assertIn(b"p1.png: cannot read the picture: it is cut short", process.stderr)
        for n in (0, 2):
            alone = self.tool("preview", "img.bin", "p%d.png" % n, "alone.png")
            self.assertEqual(alone.returncode, 0)
            self.assertEqual(self.read("out/p%d-dev.png" % n), self.read("alone.png"))
        # Its own previews are replaced; a photo there is not.
        shutil.copy(self.path("p2.png"), self.path("out/p0-dev.png"))
        process = self.tool("preview", "img.bin", "p0.png", "p2.png", "out", "--suffix", "-dev")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"out/p0-dev.png is a PNG photo that sovrelin-tool did not write; preview writes its "
                      b"preview into out: --suffix names the previews apart from it (--force replaces it)",
                      process.stderr)
        self.assertTrue(process.stdout.endswith(self.text(b"previewed 1 of 2 pictures; 1 failed\n")))

    def test_names_that_differ_in_case_are_one_name_only_where_the_file_system_says_so(self):
        # Linux compares names as bytes; Windows ignores the case of every letter, not only ASCII's.
        shutil.copy(self.path("p0.png"), self.path("Ä.png"))
        shutil.copy(self.path("p2.png"), self.path("ä.png"))
        process = self.tool("preview", "img.bin", "Ä.png", "ä.png", "out")
        if WINE:
            self.assertEqual(process.returncode, 2)
            self.assertEqual(process.stderr, self.text(
                "sovrelin-tool: Ä.png and ä.png would both be previewed as out/ä.png: give them other names, or "
                "preview them apart\n".encode()))
            self.assertEqual(os.listdir(self.path("out")), [])
        else:
            self.assertEqual(process.returncode, 0, process.stderr)
            self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(["Ä.png", "ä.png"]))

    def test_a_picture_short_of_memory_is_named_and_the_others_go_on(self):
        if SANITIZED or WINE:
            self.skipTest("the sanitizers and Wine reserve more address space than the limit allows")
        side = 3000
        rows = b"".join(b"\0" + random.Random(y).randbytes(3 * side) for y in range(side))
        header = side.to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0])
        self.write("big.png", b"\x89PNG\r\n\x1a\n" + pictures.png_chunk(b"IHDR", header) +
                   pictures.png_chunk(b"IDAT", zlib.compress(rows, 1)) + pictures.png_chunk(b"IEND", b""))
        # Enough to decode it, not to remap it as well.
        process = self.tool("preview", "img.bin", "p0.png", "big.png", "p2.png", "out", "--jobs", "2",
                            limits=[(resource.RLIMIT_AS, 80 << 20)])
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr, self.text(b"sovrelin-tool: big.png: not enough memory to preview it "
                                                   b"(3,000 x 3,000 pixels); fewer --jobs need less\n"))
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["p0.png", "p2.png"])
        self.assertTrue(process.stdout.endswith(self.text(b"previewed 2 of 3 pictures; 1 failed\n")))

    def test_names_are_checked_before_anything_is_written(self):
        os.mkdir(self.path("sub"))
        shutil.copy(self.path("p0.png"), self.path("sub/p0.png"))
        cases = [(["p0.png", "sub/p0.png", "out"], b"p0.png and sub/p0.png would both be previewed as out/p0.png: "
                                                  b"give them other names, or preview them apart"),
                 (["p0.png", "-", "out"], b"standard input (-) has no name to give its preview in out: preview it to "
                                         b"a file"),
                 (["p0.png", "p2.png", "none.png"], b"preview writes several pictures into a folder, and none.png is "
                                                    b"not one: preview IMAGE PICTURE... DIR"),
                 (["p0.png", "p2.png", "nodir/"], b"nodir/: the folder nodir does not exist")]
        for operands, message in cases:
            with self.subTest(operands):
                process = self.tool("preview", "img.bin", *operands, stdin=b"")
                self.assertEqual(process.returncode, 2)
                self.assertTrue(process.stderr.startswith(self.text(b"sovrelin-tool: " + message)), process.stderr)
                self.assertEqual(os.listdir(self.path("out")), [])

    def test_entries_and_raw_entry_numbers(self):
        from PIL import Image as PilImage
        photo(self.rng, 40, 30).save(self.path("photo.png"))
        process = self.tool("preview", "img.bin", "photo.png", "all.png")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertGreater(max(PilImage.open(self.path("all.png")).getdata()), 15)
        process = self.tool("preview", "img.bin", "photo.png", "sixteen.png", "--entries", "16")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(b"entries used: ", process.stdout)
        self.assertIn(b" of 16\n", process.stdout.replace(b"\r\n", b"\n"))
        indices = list(PilImage.open(self.path("sixteen.png")).getdata())
        self.assertLess(max(indices), 16)
        self.assertEqual(len(PilImage.open(self.path("sixteen.png")).getpalette()), 768)
        process = self.tool("preview", "img.bin", "photo.png", "sixteen.raw", "--entries", "16", "--to", "raw")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(self.read("sixteen.raw"), bytes(indices))
        self.assertTrue(process.stdout.endswith(self.text(b"40 x 30 entries, 1,200 bytes\n")), process.stdout)
        # Raw bytes are replaced only when the file is empty, or with --force;
        # the same bytes again leave it as it is.
        process = self.tool("preview", "img.bin", "photo.png", "sixteen.raw", "--entries", "16")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertTrue(process.stdout.endswith(self.text(b"sixteen.raw is unchanged: it holds these bytes already\n")))
        process = self.tool("preview", "img.bin", "photo.png", "sixteen.raw", "--to", "raw")
        self.assertEqual(process.returncode, 2)
        self.assertEqual(self.tool("preview", "img.bin", "photo.png", "sixteen.raw", "--to", "raw",
                                   "--force").returncode, 0)
        process = self.tool("preview", "img.bin", "photo.png", "x.png", "--to", "raw")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"preview writes bare entry numbers", process.stderr)
        # The filler of an image made from fewer colours is named.
        self.write("eight.pal", b"JASC-PAL\r\n0100\r\n8\r\n" + b"".join(b"%d %d %d\r\n" % c for c in self.colours(8)))
        self.write("vexa.bin", b"FIRMWARE")
        self.convert("eight.pal", False)
        self.write("dark.png", b"")
        PilImage.new("RGB", (4, 4), (0, 0, 0)).save(self.path("dark.png"))
        process = self.tool("preview", "vexapal.bin", "dark.png", "dark-out.png")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(self.text(b"entries 8-255 are the image's filler (0 0 0); --entries 8 keeps to the palette\n"),
                      process.stdout)
        process = self.tool("preview", "vexapal.bin", "dark.png", "dark8.png", "--entries", "8")
        self.assertNotIn(b"filler", process.stdout)


class Transparency(ToolCase):
    """--transparent-entry N: pixels of alpha below --alpha-threshold take entry N, and no other pixel does."""

    def setUp(self):
        super().setUp()
        from PIL import Image as PilImage
        # A disc of soft colours on a clear ground, with a ring of alpha 100 around it.
        sprite = PilImage.new("RGBA", (64, 48))
        for y in range(48):
            for x in range(64):
                distance = (x - 32) ** 2 + (y - 24) ** 2
                alpha = 0 if distance > 400 else 100 if distance > 300 else 255
                sprite.putpixel((x, y), (x * 4, y * 5, 128, alpha))
        sprite.save(self.path("sprite.png"))
        self.alpha = [pixel[3] for pixel in sprite.getdata()]
        # The same as a GIF with a transparent index, and as a BMP of 32 bits with alpha.
        rgb = sprite.convert("RGB").quantize(colors=255, dither=PilImage.Dither.NONE)
        indices = list(rgb.getdata())
        rgb.putdata([255 if alpha < 128 else index for index, alpha in zip(indices, self.alpha)])
        rgb.save(self.path("sprite.gif"), transparency=255)
        self.write("sprite.bmp", pictures.bmp(list(sprite.getdata()), 64, 48, bits=32, header=108, compression=3,
                                              masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
        self.image = random_image(self.rng)
        self.write("image.bin", self.image)

    def palette_colours(self, name):
        """The colours of a JASC-PAL file the tool wrote, past its mark."""
        lines = self.read(name).decode().splitlines()[3:]
        return [tuple(int(v) for v in line.split()) for line in lines if not line.startswith("#")]

    def indices(self, name):
        from PIL import Image as PilImage
        return list(PilImage.open(self.path(name)).getdata())

    def test_every_dither_and_format_keeps_the_key_to_the_transparent_pixels(self):
        for picture in ("sprite.png", "sprite.gif", "sprite.bmp"):
            for dither in ("none", "diffusion", "ordered"):
                with self.subTest(picture=picture, dither=dither):
                    process = self.tool("preview", "image.bin", picture, "out.png", "--transparent-entry", "7",
                                        "--dither=" + dither, "--force")
                    self.assertEqual(process.returncode, 0, process.stderr)
                    keyed = [index == 7 for index in self.indices("out.png")]
                    self.assertEqual(keyed, [alpha < 128 for alpha in self.alpha])
                    clear = sum(1 for alpha in self.alpha if alpha < 128)
                    self.assertIn(self.text(b"\n%s transparent pixels (alpha below 128) take entry 7\n" %
                                            format(clear, ",").encode()), process.stdout)
        # The threshold: at 101, the ring of alpha 100 is transparent too; the BMP's alpha is read as the PNG's.
        for picture in ("sprite.png", "sprite.bmp"):
            process = self.tool("preview", "image.bin", picture, "out.png", "--transparent-entry", "0",
                                "--alpha-threshold", "101", "--force")
            self.assertEqual(process.returncode, 0, process.stderr)
            self.assertEqual([index == 0 for index in self.indices("out.png")], [alpha < 101 for alpha in self.alpha])
        # Without --transparent-entry the clear pixels are laid over the background as before.
        self.tool("preview", "image.bin", "sprite.png", "plain.png")
        process = self.tool("preview", "image.bin", "sprite.png", "black.png", "--background", "000000")
        self.assertEqual(self.read("plain.png"), self.read("black.png"))
        self.assertNotIn(b"transparent", process.stdout)

    def test_from_image_keeps_the_entry_out_of_the_pictures_colours(self):
        os.mkdir(self.path("one"))
        process = self.tool("from-image", "sprite.png", "s.pal", "--colours", "16", "--transparent-entry", "3",
                            "--background", "ff00ff", "--preview", "one", "--dither=ordered")
        self.assertEqual(process.returncode, 0, process.stderr)
        colours = self.palette_colours("s.pal")
        self.assertEqual((len(colours), colours[3]), (16, (255, 0, 255)))
        self.assertNotIn((255, 0, 255), colours[:3] + colours[4:])
        clear = sum(1 for alpha in self.alpha if alpha < 128)
        self.assertIn(self.text(b"Entry 3 (255 0 255) is for transparent pixels, no picture's colour: preview with "
                                b"--transparent-entry 3.\n%s transparent pixels (alpha below 128) take entry 3\n" %
                                format(clear, ",").encode()), process.stdout)
        self.assertEqual([index == 3 for index in self.indices("one/sprite.png")], [a < 128 for a in self.alpha])
        # The very bytes of the two steps.
        os.mkdir(self.path("two"))
        self.write("vexa.bin", b"")
        self.convert("s.pal", False)
        process = self.tool("preview", "vexapal.bin", "sprite.png", "two", "--entries", "16", "--transparent-entry",
                            "3", "--dither=ordered")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(self.read("one/sprite.png"), self.read("two/sprite.png"))
        # Where --keep covers the entry, its kept colour is the key's; the others are kept in place.
        self.write("keep.gpl", gimp([(1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12), (13, 14, 15)]))
        process = self.tool("from-image", "sprite.png", "k.pal", "--colours", "8", "--transparent-entry", "2",
                            "--keep", "keep.gpl")
        self.assertEqual(process.returncode, 0, process.stderr)
        colours = self.palette_colours("k.pal")
        self.assertEqual(colours[:5], [(1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12), (13, 14, 15)])
        self.assertIn(b"Entry 2 (7 8 9) is for transparent pixels", process.stdout)
        # A picture of few colours keeps them exactly around the key, which is past them.
        from PIL import Image as PilImage
        few = PilImage.new("RGBA", (4, 1))
        few.putdata([(10, 20, 30, 255), (40, 50, 60, 255), (0, 0, 0, 0), (10, 20, 30, 255)])
        few.save(self.path("few.png"))
        process = self.tool("from-image", "few.png", "f.pal", "--colours", "8", "--transparent-entry", "4")
        self.assertEqual(process.returncode, 0, process.stderr)
        colours = self.palette_colours("f.pal")
        self.assertEqual(colours, [(10, 20, 30), (40, 50, 60), (40, 50, 60), (40, 50, 60), (0, 0, 0)])

    def test_words_that_are_refused(self):
        cases = [(["preview", "image.bin", "sprite.png", "o.png", "--alpha-threshold", "9"],
                  b"--alpha-threshold says which pixels take the transparent entry: give --transparent-entry N with it"),
                 (["preview", "image.bin", "sprite.png", "o.png", "--transparent-entry", "256"],
                  b"--transparent-entry needs an entry number from 0 to 255"),
                 (["preview", "image.bin", "sprite.png", "o.png", "--transparent-entry", "1", "--alpha-threshold", "256"],
                  b"--alpha-threshold needs an alpha from 0 to 255"),
                 (["preview", "image.bin", "sprite.png", "o.png", "--transparent-entry", "16", "--entries", "16"],
                  b"--transparent-entry 16 lies past the 16 entries pixels may take (--entries): give an entry from 0 "
                  b"to 15"),
                 (["from-image", "sprite.png", "o.pal", "--transparent-entry", "20", "--preview", ".", "--entries",
                   "8"], b"--transparent-entry 20 lies past the 8 entries pixels may take (--entries): give an entry "
                         b"from 0 to 7"),
                 (["preview", "image.bin", "sprite.png", "o.png", "--dither=ordered", "--dither-strength", "-1"],
                  b"--dither-strength needs a number from 0 to 100"),
                 (["preview", "image.bin", "sprite.png", "o.png", "--transparent-entry", "0", "--entries", "1"],
                  b"--transparent-entry 0 leaves no entry for the other pixels: --entries 1 allows entry 0 alone"),
                 (["from-image", "sprite.png", "o.pal", "--transparent-entry", "16", "--colours", "16"],
                  b"--transparent-entry 16 lies past the 16 colours the palette is to hold (--colours): give an entry "
                  b"from 0 to 15")]
        for args, message in cases:
            with self.subTest(args=args):
                process = self.tool(*args)
                self.assertEqual(process.returncode, 2)
                self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message + b"\nsovrelin-tool: try "
                                                           b"'sovrelin-tool " + args[0].encode() + b" --help'\n"))
                self.assertFalse(os.path.exists(self.path(args[-1] if "." in args[-1] else args[3])))
