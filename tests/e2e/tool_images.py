"""End-to-end cases of sovrelin-tool: show, check, png and decode: what an image holds, as the converter wrote it."""

import io
import os
import pty
import shutil
import subprocess
from support import WAIT_LIMIT

from tool_cases import (TOOL, WINE, SOURCE_DIR, OLD_PALETTE, read_until_closed, random_image, entry, ToolCase,
                        png_chunks)


class Show(ToolCase):
    def test_a_raw_preview_of_1024_bytes_is_no_image(self):
        from PIL import Image as PilImage
        self.write("img.bin", random_image(self.rng))
        picture = PilImage.new("RGB", (32, 32))
        picture.putdata([(self.rng.randrange(256), 0, 0) for _ in range(1024)])
        picture.save(self.path("p32.png"))
        self.assertEqual(self.tool("preview", "img.bin", "p32.png", "r.raw").returncode, 0)
        raw = bytearray(self.read("r.raw"))
        raw[255] = raw[255] or 1
        byte = raw[255]
        self.write("r.bin", bytes(raw))
        raw[255] = 0
        self.write("zero.raw", bytes(raw))
        self.write("p.pal", OLD_PALETTE)
        for name, why in (("r.bin", b"its byte 255 is %d, where sovrelin always writes 0" % byte),
                          ("zero.raw", b"it is named as a raw preview is")):
            for args in (["show", name], ["check", name, "p.pal"]):
                with self.subTest(args=args):
                    process = self.tool(*args)
                    self.assertEqual((process.returncode, process.stdout), (2, b""))
                    self.assertEqual(process.stderr, self.text(
                        b"sovrelin-tool: %s: not an image: %s; a file of 1024 bytes may be a raw preview "
                        b"(preview --to raw), whose bytes are entry numbers\n" % (name.encode(), why)))

    def test_plain_form_byte_for_byte(self):
        image = bytearray(1024)
        image[:5] = b"VEXA\x01"
        image[256:262] = bytes([10, 20, 30, 255, 0, 128])
        self.write("vexapal.bin", bytes(image))
        expected = (b"vexapal.bin\n"
                    b"Template area: 5 bytes before only zeros follow\n"
                    b"  first bytes: 56 45 58 41 01  |VEXA.|\n"
                    b"Byte 255: 00\n"
                    b"Palette: entries 0-1 set, 2-255 black\n\n"
                    b"  0  10  20  30 #0A141E\n"
                    b"  1 255   0 128 #FF0080\n"
                    + b"".join(b"%3d   0   0   0 #000000\n" % n for n in range(2, 256)))
        for args in ([], ["vexapal.bin"], ["--plain"], ["vexapal.bin", "--plain"], ["--plain", "vexapal.bin"]):
            with self.subTest(args=args):
                process = self.tool("show", *args)
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertEqual(process.stdout, self.text(expected))
                self.assertEqual(process.stderr, b"")
        rotated = self.tool("show", "--rotated").stdout
        self.assertIn(self.text(b"\n  0  30  20  10 #1E140A\n  1 128   0 255 #8000FF\n"), rotated)

    def test_the_bundled_placeholder_is_named(self):
        shutil.copy(os.path.join(SOURCE_DIR, "examples", "vexa.bin"), self.path("vexa.bin"))
        shutil.copy(os.path.join(SOURCE_DIR, "examples", "default.pal"), self.path("default.pal"))
        self.convert("default.pal", False)
        warning = self.text(b"\nthis is the bundled placeholder template, not device firmware: do not flash\n")
        self.assertIn(warning, self.tool("show").stdout)
        # A check that gates the flashing fails on the placeholder, match or not.
        check = self.tool("check", "vexapal.bin", "default.pal")
        self.assertEqual(check.returncode, 1)
        self.assertTrue(check.stdout.endswith(warning), check.stdout)
        self.assertIn(self.text(b"The palette area matches"), check.stdout)
        self.write("vexa.bin", b"REAL FIRMWARE")
        self.convert("default.pal", False)
        self.assertNotIn(b"placeholder", self.tool("show").stdout)
        check = self.tool("check", "vexapal.bin", "default.pal")
        self.assertEqual(check.returncode, 0)
        self.assertNotIn(b"placeholder", check.stdout)

    def run_on_terminal(self, env, *args):
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "show", *args], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=slave,
                                   env=self.environment(env))
        os.close(slave)
        output = read_until_closed(master, process)
        self.assertEqual(process.wait(WAIT_LIMIT), 0)
        os.close(master)
        return output

    def test_swatches_on_a_terminal(self):
        if WINE:
            self.skipTest("a pseudo-terminal is not a Windows console")
        image = random_image(self.rng)
        self.write("vexapal.bin", image)
        true_colour = self.run_on_terminal({"COLORTERM": "truecolor"})
        self.assertEqual(true_colour.count(b"\x1b[48;2;"), 256)
        r, g, b = entry(image, 0xA7)
        self.assertIn(b"\x1b[48;2;%d;%d;%dm" % (r, g, b), true_colour)
        self.assertNotIn(b"#", true_colour.split(b"\r\n\r\n", 1)[1], "swatches, not the listing")
        palette_256 = self.run_on_terminal({})
        self.assertEqual(palette_256.count(b"\x1b[48;5;"), 256)
        for env, args in (({"NO_COLOR": "1"}, ()), ({"TERM": "dumb"}, ()), ({}, ("--plain",))):
            with self.subTest(env=env, args=args):
                plain = self.run_on_terminal(env, *args)
                self.assertNotIn(b"\x1b[", plain)
                self.assertIn(b"\r\n167 %3d %3d %3d #" % entry(image, 167), plain)


class Check(ToolCase):
    PALETTE = b"JASC-PAL\r\n0100\r\n3\r\n10 20 30\r\n1 2 3\r\n255 0 $80\r\n"

    def prepare(self, rotate=False):
        self.write("vexa.bin", b"TEMPLATE" * 40)
        self.write("my.pal", self.PALETTE)
        self.convert("my.pal", rotate)

    def test_match_and_template(self):
        self.prepare()
        process = self.tool("check", "vexapal.bin", "my.pal", "N", "--template", "vexa.bin")
        self.assertEqual(process.returncode, 0, process.stdout)
        self.assertEqual(process.stdout, self.text(
                         b"vexapal.bin against 'sovrelin my.pal N':\n"
                         b"The palette area matches: all 256 entries are what sovrelin writes.\n"
                         b"The template area matches vexa.bin.\n"))
        self.assertEqual(self.tool("--template", "vexa.bin", "check", "vexapal.bin", "my.pal").returncode, 2,
                         "options follow the verb")
        for form in (["--template", "vexa.bin"], ["--template=vexa.bin"]):
            with self.subTest(form=form):
                self.assertEqual(self.tool("check", *form, "vexapal.bin", "my.pal").returncode, 0)

    def test_difference(self):
        self.prepare()
        image = bytearray(self.read("vexapal.bin"))
        image[256 + 3 * 1] = 9
        image[256 + 3 * 200] = 7
        self.write("vexapal.bin", bytes(image))
        process = self.tool("check", "vexapal.bin", "my.pal")
        self.assertEqual(process.returncode, 1)
        self.assertEqual(process.stdout, self.text(
                         b"vexapal.bin against 'sovrelin my.pal N':\n"
                         b"2 of 256 entries differ:\n"
                         b"  entry  image        palette\n"
                         b"  1      9 2 3        1 2 3\n"
                         b"  200    7 0 0        0 0 0\n"))

    def test_image_made_with_the_other_rotation(self):
        self.prepare(rotate=True)
        process = self.tool("check", "vexapal.bin", "my.pal", "N")
        self.assertEqual(process.returncode, 1)
        self.assertIn(self.text(b"3 of 256 entries differ:\n"), process.stdout)
        self.assertTrue(process.stdout.endswith(self.text(b"This image was made with Y: check it with Y.\n")))
        self.assertEqual(self.tool("check", "vexapal.bin", "my.pal", "Y").returncode, 0)
        # As the converter reads its second argument, only "Y" rotates.
        self.assertEqual(self.tool("check", "vexapal.bin", "my.pal", "y").returncode, 1)

    def test_template_difference(self):
        self.prepare()
        self.write("other.bin", b"TEMPLATE" * 2 + b"X")
        process = self.tool("check", "vexapal.bin", "my.pal", "--template", "other.bin")
        self.assertEqual(process.returncode, 1)
        self.assertTrue(process.stdout.endswith(self.text(
            b"The template area differs from other.bin first at byte 16: the image has 84, the template gives 88.\n")))

    def test_palettes_the_converter_refuses(self):
        self.prepare()
        cases = [
            (b"PALETTE\r\n1\r\n", b"my.pal: line 1: its first line does not hold \"JASC-PAL\": 'PALETTE'; "
                                  b"sovrelin would refuse it\n"),
            (b"JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n255,0,0\r\n",
             b"my.pal: line 5: '255,0,0' is not a whole number; sovrelin would refuse it\n"),
        ]
        for palette, message in cases:
            with self.subTest(palette=palette):
                self.write("my.pal", palette)
                process = self.tool("check", "vexapal.bin", "my.pal")
                self.assertEqual(process.returncode, 2)
                self.assertEqual(process.stdout, b"")
                self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message))
        process = self.tool("check", "vexapal.bin", "missing.pal")
        self.assertEqual((process.returncode, process.stderr),
                         (2, self.text(b"sovrelin-tool: missing.pal: no such file\n")))
        process = self.tool("check", "vexapal.bin", "nodir/missing.pal")
        self.assertEqual(process.stderr, self.text(b"sovrelin-tool: nodir/missing.pal: the folder nodir does not "
                                                   b"exist\n"))
        os.mkdir(self.path("folder"))
        process = self.tool("check", "vexapal.bin", "folder")
        self.assertEqual(process.stderr, self.text(b"sovrelin-tool: folder: is a directory, not a palette file\n"))


class RoundTrip(ToolCase):
    def test_random_images_decode_and_convert_back(self):
        for rotated in (False, True):
            for trial in range(3):
                with self.subTest(rotated=rotated, trial=trial):
                    image = random_image(self.rng)
                    self.write("image.bin", image)
                    self.write("vexa.bin", image[:255])
                    args = ["decode", "image.bin", "back.pal"] + (["--rotated"] if rotated else [])
                    process = self.tool(*args)
                    self.assertEqual(process.returncode, 0, process.stderr)
                    text = self.read("back.pal")
                    self.assertTrue(text.startswith(b"JASC-PAL\r\n0100\r\n256\r\n"))
                    # The entries, then the tool's mark.
                    self.assertEqual(text.count(b"\r\n"), 260)
                    self.assertRegex(text.split(b"\r\n")[-2], rb"^# sovrelin-tool decode [0-9a-f]{16}$")
                    self.assertEqual(self.convert("back.pal", rotated), image)
                    self.assertEqual(self.tool("check", "vexapal.bin", "back.pal", "Y" if rotated else "N",
                                               "--template", "vexa.bin").returncode, 0)


class Png(ToolCase):
    def test_every_cell_has_its_entry_colour(self):
        from PIL import Image as PilImage
        for rotated in (False, True):
            with self.subTest(rotated=rotated):
                image = random_image(self.rng)
                self.write("image.bin", image)
                process = self.tool("png", "image.bin", "sheet.png", *(["--rotated"] if rotated else []))
                self.assertEqual(process.returncode, 0, process.stderr)
                data = self.read("sheet.png")
                chunks = png_chunks(data)
                self.assertEqual(set(chunks) - {b"IHDR", b"tEXt", b"IDAT", b"IEND"}, set(), "no gamma or colour profile")
                self.assertEqual(chunks[:2], [b"IHDR", b"tEXt"])
                self.assertEqual(data[33:33 + 8 + 26], b"\0\0\0\x1atEXtSoftware\0sovrelin-tool png", "the mark after IHDR")
                sheet = PilImage.open(io.BytesIO(data))
                self.assertEqual((sheet.mode, sheet.size), ("RGB", (271, 271)))
                pixels = sheet.load()
                for n in range(256):
                    x0, y0 = (n % 16) * 17, (n // 16) * 17
                    expected = entry(image, n, rotated)
                    for dx, dy in ((0, 0), (15, 0), (0, 15), (15, 15), (7, 9)):
                        self.assertEqual(pixels[x0 + dx, y0 + dy], expected, "entry %d" % n)
                    if n % 16 < 15:
                        self.assertEqual(pixels[x0 + 16, y0 + 3], (128, 128, 128))
