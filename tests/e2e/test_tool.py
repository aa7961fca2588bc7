#!/usr/bin/env python3
"""End-to-end tests of sovrelin-tool: the real executable in a temporary directory,
with real files, a pseudo-terminal or a file as standard output, and, for the round
trips, the real converter.

    test_tool.py --tool build/sovrelin-tool --exe build/sovrelin --completion build/completion/sovrelin-tool
    test_tool.py --tool build/windows/sovrelin-tool.exe --exe build/windows/sovrelin.exe \
                 --wine /usr/lib/wine/wine64
"""

import argparse
import fcntl
import hashlib
import io
import os
import pty
import random
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import pictures
from support import WAIT_LIMIT, TemporaryDirectoryCase, drop_privileges, in_system_call, wine_environment

TOOL = None
EXE = None
WINE = None
WINE_ENV = None
COMPLETION = None
# The sanitizers reserve more address space than a memory limit allows.
SANITIZED = False
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VERBS = b"show, check, png, decode, import, lint, preview, from-image, completion, help"
FORMATS = b"jasc, gpl, paintnet, hex, ase, aco, png, riff, act"


def entries_digest(colours):
    """The digest of the entries that the tool's mark on a JASC-PAL file carries: FNV-1a, 64 bits."""
    value = 0xCBF29CE484222325
    for byte in bytes(v for colour in colours for v in colour):
        value = ((value ^ byte) * 0x100000001B3) % (1 << 64)
    return b"%016x" % value


def tool_jasc(colours, verb="import"):
    """A JASC-PAL file as the tool writes it, with its mark after the entries."""
    return (b"JASC-PAL\r\n0100\r\n%d\r\n" % len(colours) + b"".join(b"%d %d %d\r\n" % c for c in colours) +
            b"# sovrelin-tool %s %s\r\n" % (verb.encode(), entries_digest(colours)))


# A palette already there, which a verb that writes palettes replaces: the tool's own.
OLD_PALETTE = tool_jasc([(1, 2, 3)])


def read_until_closed(master, process):
    """Everything a program writes to a pseudo-terminal until it closes it or ends."""
    output = b""
    deadline = time.monotonic() + WAIT_LIMIT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        elif process.poll() is not None:
            break
    return output


def random_image(rng, template_size=40):
    data = bytearray(1024)
    data[:template_size] = bytes(rng.randrange(1, 256) for _ in range(template_size))
    data[256:] = bytes(rng.randrange(256) for _ in range(768))
    return bytes(data)


def entry(image, n, rotated=False):
    r, g, b = image[256 + 3 * n:259 + 3 * n]
    return (b, g, r) if rotated else (r, g, b)


class ToolCase(TemporaryDirectoryCase):
    def setUp(self):
        super().setUp()
        self.rng = random.Random(self.id())

    def files(self):
        return sorted(os.listdir(self.dir))

    def environment(self, extra=None):
        environment = dict(WINE_ENV if WINE else os.environ)
        environment.pop("NO_COLOR", None)
        environment.pop("COLORTERM", None)
        environment.update(extra or {})
        return environment

    def command(self, *args, tool=None):
        tool = tool or TOOL
        return ([WINE, tool] if WINE else [tool]) + list(args)

    def tool(self, *args, stdout=subprocess.PIPE, env=None, unprivileged=False, limits=(), close_stdout=False,
             stdin=None):
        def prepare():
            for which, value in limits:
                resource.setrlimit(which, (value, value))
            if close_stdout:
                os.close(1)
            if unprivileged:
                drop_privileges()
        tool = self.reachable_copy(TOOL) if unprivileged else TOOL
        # Standard input is a pipe that holds stdin's bytes, when given.
        process = subprocess.run(self.command(*args, tool=tool), cwd=self.dir,
                                 stdin=subprocess.DEVNULL if stdin is None else None, input=stdin,
                                 stdout=None if close_stdout else stdout, stderr=subprocess.PIPE,
                                 env=self.environment(env), timeout=WAIT_LIMIT,
                                 preexec_fn=prepare if (limits or unprivileged or close_stdout) else None)
        return process

    def import_and_convert(self, name, data, title, count, *options):
        """Imports the file as OUT.pal, checks the note, and converts it: the image."""
        self.write(name, data)
        process = self.tool("import", name, "out.pal", *options)
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stdout, self.text(b"Imported %d colour%s from %s (%s)%s.\n" % (
            count, b"" if count == 1 else b"s", name.encode(), title.encode(),
            b", the first 256 of 300" if "--truncate" in options else b"")))
        text = self.read("out.pal")
        self.assertTrue(text.startswith(b"JASC-PAL\r\n0100\r\n%d\r\n" % count))
        self.write("vexa.bin", b"")
        return self.convert("out.pal", False)

    def colours(self, count):
        """So many random colours."""
        return [tuple(self.rng.randrange(256) for _ in range(3)) for _ in range(count)]

    def text(self, text):
        """Text as the tool writes it on a standard channel: CR LF on Windows."""
        return text.replace(b"\n", b"\r\n") if WINE else text

    def convert(self, palette, rotate):
        command = ([WINE, EXE] if WINE else [EXE]) + [palette] + (["Y"] if rotate else [])
        process = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 env=self.environment(), timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, 0)
        return self.read("vexapal.bin")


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


class BadInput(ToolCase):
    """Each bad input: a clear message on standard error, status 2, and no file written."""

    def check_refused(self, args, message, **kwargs):
        before = self.files()
        process = self.tool(*args, **kwargs)
        self.assertEqual(process.returncode, 2, process.stderr)
        self.assertEqual(process.stdout, b"")
        self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message))
        self.assertEqual(self.files(), before, "nothing is written")

    def test_images_that_are_refused(self):
        self.write("short.bin", b"x" * 1000)
        self.write("long.bin", b"x" * 5000)
        os.mkdir(self.path("folder"))
        for verb in (["show"], ["decode", "X", "out.pal"], ["png", "X", "out.png"], ["check", "X", "p.pal"]):
            def args(name):
                return [name if a == "X" else a for a in verb] + ([name] if verb == ["show"] else [])
            with self.subTest(verb=verb[0]):
                self.check_refused(args("missing.bin"), b"missing.bin: no such file\n")
                self.check_refused(args("folder"), b"folder: is a directory, not a file\n")
                self.check_refused(args("short.bin"), b"short.bin: not an image: it is 1000 bytes long, "
                                                      b"and an image is exactly 1024 bytes\n")
                self.check_refused(args("long.bin"), b"long.bin: not an image: it is 5000 bytes long, "
                                                     b"and an image is exactly 1024 bytes\n")
        self.assertEqual(self.read("short.bin"), b"x" * 1000)

    def test_unreadable_image(self):
        if WINE:
            self.skipTest("a refused open needs another user, with a Wine prefix of its own; the Linux run covers it")
        self.write("secret.bin", bytes(1024), mode=0o200)
        self.check_refused(["show", "secret.bin"], b"secret.bin: cannot open: permission denied\n",
                           unprivileged=True)

    def test_usage_errors(self):
        verbs = VERBS
        cases = [([], b"no verb given; the verbs are: " + verbs + b"\n", b""),
                 (["paint"], b"unknown verb 'paint'; the verbs are: " + verbs + b"\n", b""),
                 (["shwo"], b"unknown verb 'shwo'; did you mean show?\n", b""),
                 (["show", "--rotate"], b"unknown option '--rotate' for show; did you mean --rotated?\n", b"show "),
                 (["check", "vexapal.bin"], b"check needs IMAGE PALETTE [Y|N]: PALETTE is missing\n", b"check "),
                 (["check", "a", "b", "N", "extra"],
                  b"check takes IMAGE PALETTE [Y|N]: 'extra' is one operand too many\n", b"check "),
                 (["png", "vexapal.bin"], b"png needs IMAGE OUT.png: OUT.png is missing\n", b"png "),
                 (["import", "a", "b", "--format", "bmp"],
                  b"--format needs one of: " + FORMATS + b"\n", b"import ")]
        for args, message, verb in cases:
            with self.subTest(args=args):
                self.check_refused(args, message + b"sovrelin-tool: try 'sovrelin-tool " + verb + b"--help'\n")

    def test_help_and_version(self):
        process = self.tool("--help")
        self.assertEqual(process.returncode, 0)
        self.assertTrue(process.stdout.startswith(b"Usage: sovrelin-tool VERB"))
        # The project's version, and the snapshot of the commit a checkout's build is of.
        self.assertRegex(self.tool("--version").stdout,
                         rb"^sovrelin-tool \d+\.\d+\.\d+(\+git\d{8}\.\d+\.g[0-9a-f]{7})?\r?\n$")
        # A verb's help is that verb's usage only, however it is asked for.
        check_help = self.tool("check", "--help").stdout
        self.assertTrue(check_help.startswith(self.text(
            b"Usage: sovrelin-tool check IMAGE PALETTE [Y|N] [--template FILE]\n")), check_help)
        self.assertNotIn(b"decode", check_help)
        for args in (["help", "check"], ["check", "a", "-h"], ["check", "--template=x", "--help", "extra", "more"]):
            with self.subTest(args=args):
                process = self.tool(*args)
                self.assertEqual((process.returncode, process.stdout), (0, check_help))
        self.assertEqual(self.tool("help").stdout, self.tool("--help").stdout)

    def test_a_double_dash_ends_the_options(self):
        self.write("--help", random_image(self.rng))
        process = self.tool("decode", "--", "--help", "out.pal")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertTrue(self.read("out.pal").startswith(b"JASC-PAL\r\n"))
        self.assertEqual(process.stdout, b"")


class Outputs(ToolCase):
    def setUp(self):
        super().setUp()
        self.image = random_image(self.rng)
        self.write("image.bin", self.image)

    def test_existing_file_is_replaced_whole_and_nothing_else_is_left(self):
        self.write("out.pal", OLD_PALETTE)
        self.assertEqual(self.tool("decode", "image.bin", "out.pal").returncode, 0)
        self.assertTrue(self.read("out.pal").startswith(b"JASC-PAL\r\n"))
        self.assertEqual(self.files(), ["image.bin", "out.pal"])

    def test_dash_writes_to_standard_output(self):
        process = self.tool("decode", "image.bin", "-")
        self.assertEqual(process.returncode, 0)
        self.tool("decode", "image.bin", "file.pal")
        self.assertEqual(process.stdout, self.read("file.pal"))

    def test_a_device_is_written_directly(self):
        if WINE:
            target = "NUL"
        else:
            target = "/dev/null"
        self.assertEqual(self.tool("png", "image.bin", target).returncode, 0)
        if not WINE:
            self.assertTrue(os.path.exists("/dev/null") and not os.path.isfile("/dev/null"))

    def test_full_disk_leaves_no_file_and_the_old_one_unchanged(self):
        if WINE:
            self.skipTest("a file-size limit brings down Wine's own server along with the program")
        self.tool("png", "image.bin", "sheet.png")
        old = self.read("sheet.png")
        self.write("image.bin", random_image(self.rng))
        process = self.tool("png", "image.bin", "sheet.png", limits=[(resource.RLIMIT_FSIZE, 1000)])
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr,
                         b"sovrelin-tool: sheet.png: cannot write: the file is too large; nothing was changed\n")
        self.assertEqual(self.read("sheet.png"), old)
        self.assertEqual(self.files(), ["image.bin", "sheet.png"])
        process = self.tool("png", "image.bin", "new.png", limits=[(resource.RLIMIT_FSIZE, 1000)])
        self.assertEqual(process.returncode, 2)
        self.assertEqual(self.read("sheet.png"), old)
        self.assertEqual(self.files(), ["image.bin", "sheet.png"])

    def test_unwritable_folder(self):
        if WINE:
            self.skipTest("a refused create needs another user, with a Wine prefix of its own; the Linux run covers it")
        os.mkdir(self.path("locked"))
        os.chmod(self.path("locked"), 0o555)
        process = self.tool("decode", "image.bin", "locked/out.pal", unprivileged=True)
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr, b"sovrelin-tool: locked/out.pal: cannot create a file in its folder: "
                                         b"permission denied\n")
        self.assertEqual(os.listdir(self.path("locked")), [])

    def test_output_that_is_a_directory_or_in_a_missing_folder(self):
        os.mkdir(self.path("out.png"))
        for args, example in ((["png", "image.bin"], b"out.png/image.png"), (["decode", "image.bin"], b"out.png/image.pal"),
                              (["decode", "image.bin", "--force"], b"out.png/image.pal")):
            process = self.tool(*args, "out.png")
            self.assertEqual((process.returncode, process.stderr), (2, self.text(
                b"sovrelin-tool: out.png is a folder: name a file in it, such as " + example + b"\n")))
        process = self.tool("png", "image.bin", "nodir/out.png")
        self.assertEqual((process.returncode, process.stderr),
                         (2, self.text(b"sovrelin-tool: nodir/out.png: the folder nodir does not exist\n")))

    def test_failing_standard_output_is_an_exit_status(self):
        with open("/dev/full", "wb") as full:
            process = self.tool("show", "image.bin", stdout=full)
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr, self.text(
            b"sovrelin-tool: standard output: cannot write: no space left on the device\n"))
        reader, writer = os.pipe()
        os.close(reader)
        broken = subprocess.run(self.command("decode", "image.bin", "-"), cwd=self.dir, stdout=writer,
                                stderr=subprocess.PIPE, env=self.environment(), timeout=WAIT_LIMIT)
        os.close(writer)
        self.assertEqual(broken.returncode, 2, "never a death by signal")

    def test_standard_output_closed_or_full_for_every_verb(self):
        """A verb that prints nothing does not care; one that prints fails with status 2 and leaves no file."""
        self.write("in.gpl", gimp([(1, 2, 3)]))
        self.write("my.pal", b"JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n")
        cases = [(["png", "image.bin", "out.png"], 0), (["decode", "image.bin", "out.pal"], 0),
                 (["import", "in.gpl", "out.pal"], 2), (["decode", "image.bin", "-"], 2),
                 (["show", "image.bin"], 2), (["check", "image.bin", "my.pal"], 2), (["--help"], 2),
                 (["completion"], 2)]
        for args, status in cases:
            for how in ("closed", "full"):
                with self.subTest(args=args, standard_output=how):
                    for name in ("out.png", "out.pal"):
                        if self.exists(name):
                            os.remove(self.path(name))
                    if how == "closed":
                        process = self.tool(*args, close_stdout=True)
                    else:
                        with open("/dev/full", "wb") as full:
                            process = self.tool(*args, stdout=full)
                    self.assertEqual(process.returncode, status, process.stderr)
                    written = [name for name in ("out.png", "out.pal") if self.exists(name)]
                    self.assertEqual(written, [args[2]] if status == 0 else [])
                    self.assertEqual([n for n in self.files() if n.startswith(".sovrelin-tool")], [])


def gimp(colours, crlf=False):
    end = "\r\n" if crlf else "\n"
    lines = ["GIMP Palette", "Name: made here", "Columns: 8", "#"]
    lines += ["%3d %3d %3d\tcolour %d" % (r, g, b, n) for n, (r, g, b) in enumerate(colours)]
    return (end.join(lines) + end).encode()


def paint_net(colours):
    return ("; paint.net Palette File\r\n" +
            "".join("FF%02X%02X%02X\r\n" % c for c in colours)).encode()


def hex_list(colours):
    return "".join("#%02x%02x%02x\n" % c for c in colours).encode()


def act(colours, with_count=True):
    table = b"".join(bytes(c) for c in colours).ljust(768, b"\0")
    return table + (len(colours).to_bytes(2, "big") + b"\xff\xff" if with_count else b"")


def riff(colours):
    data = (0x0300).to_bytes(2, "little") + len(colours).to_bytes(2, "little")
    data += b"".join(bytes(c) + b"\0" for c in colours)
    chunk = b"data" + len(data).to_bytes(4, "little") + data
    return b"RIFF" + (4 + len(chunk)).to_bytes(4, "little") + b"PAL " + chunk


class Import(ToolCase):
    """Palettes in the other formats, imported and then converted by the real converter."""

    def check_image(self, image, colours):
        expected = bytes(1024)[:256] + b"".join(bytes(c) for c in colours)
        self.assertEqual(image, expected.ljust(1024, b"\0"))

    def test_round_trip_of_every_format(self):
        colours = self.colours(40)
        cases = [("in.gpl", gimp(colours), "GIMP palette"), ("crlf.txt", gimp(colours, crlf=True), "GIMP palette"),
                 ("in.txt", paint_net(colours), "Paint.NET palette"), ("in.hex", hex_list(colours), "hex list"),
                 ("in.act", act(colours), "Adobe colour table"), ("in.pal", riff(colours), "RIFF palette")]
        for name, data, title in cases:
            with self.subTest(format=title, file=name):
                self.check_image(self.import_and_convert(name, data, title, 40), colours)
        full = self.colours(256)
        self.check_image(self.import_and_convert("full.act", act(full, with_count=False), "Adobe colour table", 256),
                         full)
        self.check_image(self.import_and_convert("full.gpl", gimp(full), "GIMP palette", 256), full)

    def test_jasc_is_read_as_the_converter_reads_it(self):
        data = b"jasc-pal\n0100\n3\n$FF 0x10 256\n\n1   2\t3 extra\n-1 0 0\n"
        image = self.import_and_convert("odd.pal", data, "JASC-PAL palette", 3)
        self.check_image(image, [(255, 16, 0), (1, 2, 3), (255, 0, 0)])
        self.assertEqual(self.read("out.pal"), tool_jasc([(255, 16, 0), (1, 2, 3), (255, 0, 0)]))

    def test_more_than_256_colours(self):
        colours = self.colours(300)
        self.write("big.gpl", gimp(colours))
        process = self.tool("import", "big.gpl", "out.pal")
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr, self.text(b"sovrelin-tool: big.gpl: 300 colours, and an image holds at "
                                                   b"most 256; --truncate takes the first 256\n"))
        self.assertFalse(os.path.exists(self.path("out.pal")))
        self.check_image(self.import_and_convert("big.gpl", gimp(colours), "GIMP palette", 256, "--truncate"),
                         colours[:256])

    def test_refusals_leave_no_file(self):
        cases = [
            ("bad.gpl", b"GIMP Palette\n1 2 3\n300 0 0 red\n", [],
             b"bad.gpl: line 3: a value is out of range (0 to 255): \"300 0 0 red\" (format: GIMP palette)"),
            ("empty.gpl", b"GIMP Palette\nName: nothing\n", [], b"empty.gpl: the palette holds no colours"),
            ("notes.txt", b"shopping list\n", [],
             b"notes.txt: not a palette format sovrelin-tool recognises (JASC-PAL palette, GIMP palette, Paint.NET "
             b"palette, hex list, Adobe swatch exchange, Photoshop swatches, palette image, RIFF palette, Adobe "
             b"colour table); its first line is \"shopping list\""),
            ("short.act", bytes(700), ["--format", "act"],
             b"short.act: byte 700: an Adobe colour table is 768 bytes, or 772 with its count, and this file is "
             b"700: it is cut short (format: Adobe colour table)"),
            ("cut.pal", riff(self.colours(8))[:40], [],
             b"cut.pal: byte 24: 8 entries need 32 bytes, and the file is cut short before them (format: RIFF palette)"),
            ("x.hex", b"#FF0000\n#00FF0\n", [],
             b"x.hex: line 2: not a colour as RRGGBB or #RRGGBB: \"#00FF0\" (format: hex list)"),
        ]
        for name, data, options, message in cases:
            with self.subTest(file=name):
                self.write(name, data)
                self.write("out.pal", OLD_PALETTE)
                process = self.tool("import", name, "out.pal", *options)
                self.assertEqual(process.returncode, 2)
                self.assertEqual(process.stdout, b"")
                self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message + b"\n"))
                self.assertEqual(self.read("out.pal"), OLD_PALETTE)
                self.assertEqual(sorted(self.files()), sorted([name, "out.pal"]))
                os.remove(self.path(name))

    def test_named_format_and_standard_output(self):
        colours = self.colours(5)
        self.write("list.dat", hex_list(colours))
        for form in (["--format", "hex"], ["--format=hex"], ["--format", "HEX"], ["--format=Hex"]):
            with self.subTest(form=form):
                process = self.tool("import", "list.dat", "-", *form)
                self.assertEqual(process.returncode, 0)
                self.assertEqual(process.stdout, tool_jasc(colours))
                self.assertEqual(process.stderr, self.text(b"Imported 5 colours from list.dat (hex list).\n"))


class OutputKinds(ToolCase):
    """Without --force, OUT is replaced only when it is empty or what this verb
    writes and the tool wrote: a PNG with the verb's mark, any JASC-PAL file
    for the palette verbs. A name that says another format is refused too."""

    def setUp(self):
        super().setUp()
        from PIL import Image as PilImage
        self.write("img.bin", random_image(self.rng))
        self.write("in.gpl", gimp([(1, 2, 3), (4, 5, 6)]))
        PilImage.new("RGB", (6, 4), (200, 30, 40)).save(self.path("pic.png"))
        indexed = PilImage.new("P", (6, 4))
        indexed.putpalette([9, 8, 7] * 256)
        indexed.save(self.path("other-indexed.png"))
        # The verbs' own earlier outputs, of other inputs than the ones they get now.
        self.write("other.bin", random_image(self.rng))
        PilImage.new("RGB", (3, 5), (20, 30, 140)).save(self.path("other.png"))
        self.tool("png", "other.bin", "sheet.png")
        self.tool("preview", "other.bin", "other.png", "preview.png")
        # What an existing OUT may hold, with the words the refusal names it by.
        self.olds = {
            "photo": (self.read("pic.png"), b"a PNG photo that sovrelin-tool did not write"),
            "indexed": (self.read("other-indexed.png"), b"an indexed PNG picture that sovrelin-tool did not write"),
            "sheet": (self.read("sheet.png"), b"a PNG that sovrelin-tool png wrote"),
            "preview": (self.read("preview.png"), b"a PNG that sovrelin-tool preview wrote"),
            "jpeg": (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + bytes(40), b"a JPEG picture that sovrelin-tool did not write"),
            "jasc": (OLD_PALETTE, b"a palette (format: JASC-PAL palette)"),
            "gimp": (gimp([(10, 20, 30)] * 300), b"a palette (format: GIMP palette) that sovrelin-tool did not write"),
            "act": (act([(1, 2, 3), (4, 5, 6)]), b"a palette (format: Adobe colour table)"),
            "image": (random_image(self.rng), b"a 1024-byte image"),
            "readme": (b"How to build the firmware\n", b"a file of no kind sovrelin-tool knows"),
        }

    # Each verb that writes, with its operands before OUT, what it writes and
    # the OUT it replaces freely: its own earlier output.
    VERBS = [(["png", "img.bin"], b"its swatch sheet", "sheet"),
             (["preview", "img.bin", "pic.png"], b"its preview", "preview"),
             (["decode", "img.bin"], b"the image's palette", "jasc"),
             (["import", "in.gpl"], b"the palette", "jasc"),
             (["from-image", "pic.png"], b"the palette it makes", "jasc")]

    def test_only_what_the_verb_wrote_is_replaced_unless_forced(self):
        for args, writes, own in self.VERBS:
            for kind, (data, words) in self.olds.items():
                with self.subTest(verb=args[0], old=kind):
                    self.write("target", data)
                    process = self.tool(*args, "target")
                    if kind == own:
                        self.assertEqual(process.returncode, 0, process.stderr)
                        self.assertNotEqual(self.read("target"), data)
                        continue
                    self.assertEqual(process.returncode, 2)
                    self.assertEqual(process.stdout, b"")
                    self.assertEqual(process.stderr, self.text(
                        b"sovrelin-tool: target is " + words + b"; " + args[0].encode() + b" writes " + writes +
                        b" to its last operand: did you mean another name? (--force replaces it)\n"))
                    self.assertEqual(self.read("target"), data)
                    process = self.tool(*args, "target", "--force")
                    self.assertEqual(process.returncode, 0, process.stderr)
                    self.assertNotEqual(self.read("target"), data)
            with self.subTest(verb=args[0], old="empty"):
                self.write("target", b"")
                self.assertEqual(self.tool(*args, "target").returncode, 0)
                self.assertNotEqual(self.read("target"), b"")

    def test_a_photo_among_the_pictures_is_never_the_preview(self):
        """The slip of a shell pattern: preview IMAGE shots/*.png with two photos."""
        os.mkdir(self.path("shots"))
        shutil.copy(self.path("pic.png"), self.path("shots/beach.png"))
        shutil.copy(self.path("pic.png"), self.path("shots/dog.png"))
        process = self.tool("preview", "img.bin", "shots/beach.png", "shots/dog.png")
        self.assertEqual((process.returncode, process.stdout), (2, b""))
        self.assertEqual(process.stderr, self.text(
            b"sovrelin-tool: shots/dog.png is a PNG photo that sovrelin-tool did not write; preview writes its "
            b"preview to its last operand: did you mean another name? (--force replaces it)\n"))
        self.assertEqual(self.read("shots/dog.png"), self.read("pic.png"))

    def test_a_name_that_says_another_format_is_refused(self):
        png_names = ["x.pal", "x.GPL", "x.bin", "x.jpg", "x.act", "x.txt"]
        # A palette goes to any palette format's name, now that each is written.
        palette_names = ["x.JPG", "x.gif", "x.bmp", "x.bin"]
        words = {".pal": b"a palette (format: JASC-PAL palette)", ".gpl": b"a palette (format: GIMP palette)",
                 ".bin": b"an image", ".jpg": b"a JPEG picture", ".act": b"a palette (format: Adobe colour table)",
                 ".txt": b"a palette (format: Paint.NET palette)", ".gif": b"a GIF picture", ".bmp": b"a BMP picture"}
        for args, _, own in self.VERBS:
            png = own in ("sheet", "preview")
            # preview chooses its form by OUT's name, and is told it by --to here.
            args = args + (["--to", "png"] if own == "preview" else [])
            for name in png_names if png else palette_names:
                with self.subTest(verb=args[0], name=name):
                    before = self.files()
                    process = self.tool(*args, name)
                    self.assertEqual(process.returncode, 2)
                    self.assertEqual(process.stderr, self.text(
                        b"sovrelin-tool: " + args[0].encode() + (b" writes a PNG: name OUT.png (" if png else
                                                                 b" writes a palette: name OUT.pal (") +
                        name.encode() + b" is named as " + words[os.path.splitext(name)[1].lower()] +
                        b"; --force writes it all the same)\n"))
                    self.assertEqual(self.files(), before)
                    self.assertEqual(self.tool(*args, name, "--force").returncode, 0)
                    os.remove(self.path(name))
            # Names that say nothing, or what the verb writes, are fine.
            for name in (["new.png", "NEW.PNG", "new"] if png else ["new.pal", "new.PAL", "new", "new.palette"]):
                with self.subTest(verb=args[0], name=name):
                    self.assertEqual(self.tool(*args, name).returncode, 0)
                    os.remove(self.path(name))
        # --force never lets OUT be an input.
        process = self.tool("import", "in.gpl", "in.gpl", "--force")
        self.assertEqual((process.returncode, process.stderr), (2, self.text(
            b"sovrelin-tool: in.gpl: is the same file as the input in.gpl; give the output another name\n")))

    def test_a_long_preview_tells_its_progress_on_a_terminal_only(self):
        if WINE or SANITIZED:
            self.skipTest("a dithered preview of 25 million pixels takes minutes under Wine or the sanitizers")
        # Dithered, 25 million pixels take several seconds: the line shows after one.
        width, height = 8192, 3000
        compressor = zlib.compressobj(1)
        row = b"\0" + bytes([90, 120, 150]) * width
        data = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()
        header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
        self.write("big.png", b"\x89PNG\r\n\x1a\n" + pictures.png_chunk(b"IHDR", header) +
                   pictures.png_chunk(b"IDAT", data) + pictures.png_chunk(b"IEND", b""))
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "preview", "img.bin", "big.png", "out.png", "--dither"], cwd=self.dir,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
                                   env=self.environment())
        os.close(slave)
        shown = read_until_closed(master, process)
        os.close(master)
        stdout, _ = process.communicate(timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"\rpreview: remapping ", shown)
        # The line is cleared at the end: blanks over it, and the cursor back.
        self.assertTrue(shown.endswith(b" \r"), shown[-80:])
        self.assertTrue(stdout.startswith(b"big.png: 8,192 x 3,000 pixels, 1 distinct colour\n"))
        process = self.tool("preview", "img.bin", "big.png", "out.png")
        self.assertEqual((process.returncode, process.stderr), (0, b""))

    def noise_pngs(self, count, side):
        for n in range(count):
            rows = b"".join(b"\0" + random.Random(n * 100003 + y).randbytes(3 * side) for y in range(side))
            header = side.to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0])
            self.write("n%d.png" % n, b"\x89PNG\r\n\x1a\n" + pictures.png_chunk(b"IHDR", header) +
                       pictures.png_chunk(b"IDAT", zlib.compress(rows, 1)) + pictures.png_chunk(b"IEND", b""))
        return ["n%d.png" % n for n in range(count)]

    def test_progress_over_several_pictures_never_goes_back_and_is_cleared_on_an_interrupt(self):
        if WINE or SANITIZED:
            self.skipTest("millions of colours take minutes under Wine or the sanitizers")
        import re
        # On one thread, so that the work outlasts the line's first second on a machine of any size.
        names = self.noise_pngs(3, 700)
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "from-image", *names, "out.pal", "--jobs", "1"], cwd=self.dir,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=slave, env=self.environment())
        os.close(slave)
        shown = read_until_closed(master, process)
        os.close(master)
        process.communicate(timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, 0)
        stages = {}
        for stage, share in re.findall(rb"\rfrom-image: ([a-z ]+) (\d+)% *", shown):
            stages.setdefault(stage, []).append(int(share))
        self.assertTrue(stages, shown)
        for stage, shares in stages.items():
            self.assertEqual(shares, sorted(shares), stage)
        self.assertTrue(shown.endswith(b" \r"), shown[-80:])
        # Interrupted once the line shows: the line is cleared, nothing is written.
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "from-image", *names, "cut.pal", "--jobs", "1"], cwd=self.dir,
                                   stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=slave, env=self.environment())
        os.close(slave)
        shown = b""
        deadline = time.monotonic() + WAIT_LIMIT
        while b"%" not in shown and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 1)
            if ready:
                shown += os.read(master, 65536)
        process.send_signal(signal.SIGINT)
        shown += read_until_closed(master, process)
        os.close(master)
        process.communicate(timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, -signal.SIGINT)
        last = shown.rindex(b"%")
        self.assertRegex(shown[last:], rb"^% *\r +\r$")
        self.assertFalse(os.path.exists(self.path("cut.pal")))
        self.assertEqual([name for name in self.files() if name.endswith(".tmp")], [])

    def test_an_interrupt_ends_a_preview_of_many_pictures_by_its_signal(self):
        if WINE or SANITIZED:
            self.skipTest("millions of colours take minutes under Wine or the sanitizers")
        # The progress line and every picture's output each catch interrupts,
        # the one inside the other: the signal must still end the process as
        # it would have, the line cleared and no temporary file left.
        names = self.noise_pngs(8, 600)
        os.mkdir(self.path("out"))
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number):
                master, slave = pty.openpty()
                process = subprocess.Popen([TOOL, "preview", "img.bin", *names, "out", "--dither", "--jobs", "1",
                                            "--force"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=slave, env=self.environment())
                os.close(slave)
                shown = b""
                deadline = time.monotonic() + WAIT_LIMIT
                while b"%" not in shown and time.monotonic() < deadline:
                    ready, _, _ = select.select([master], [], [], 1)
                    if ready:
                        shown += os.read(master, 65536)
                process.send_signal(number)
                shown += read_until_closed(master, process)
                os.close(master)
                process.communicate(timeout=WAIT_LIMIT)
                self.assertEqual(process.returncode, -number)
                self.assertRegex(shown[shown.rindex(b"%"):], rb"^% *\r +\r$")
                self.assertEqual([name for name in self.files() + os.listdir(self.path("out"))
                                  if name.endswith(".tmp")], [])
                from PIL import Image
                for name in os.listdir(self.path("out")):
                    with Image.open(os.path.join(self.path("out"), name)) as finished:
                        finished.load()
                        self.assertEqual(finished.size, (600, 600))

    def test_previews_form_is_the_one_its_name_asks_for(self):
        from PIL import Image as PilImage
        # .png a PNG, .raw the bare entry numbers, no extension a PNG; any other needs --to, --force or not.
        for name, form in (("logo.png", "png"), ("OTHER.RAW", "raw"), ("logo", "png"), ("logo.raw", "raw")):
            with self.subTest(name=name):
                process = self.tool("preview", "img.bin", "pic.png", name, "--force")
                self.assertEqual(process.returncode, 0, process.stderr)
                data = self.read(name)
                if form == "png":
                    self.assertTrue(data.startswith(b"\x89PNG"))
                else:
                    self.assertEqual(data, bytes(PilImage.open(self.path("logo.png")).getdata()))
        for name in ("logo.data", "logo.h", "logo.pal", "logo.jpg"):
            for force in ([], ["--force"]):
                with self.subTest(name=name, force=force):
                    process = self.tool("preview", "img.bin", "pic.png", name, *force)
                    self.assertEqual((process.returncode, process.stderr), (2, self.text(
                        b"sovrelin-tool: %s: name a .png or .raw, or give --to\n" % name.encode())))
                    self.assertFalse(self.exists(name))
        # --to says it where the name does not.
        self.assertEqual(self.tool("preview", "img.bin", "pic.png", "logo.data", "--to", "raw").returncode, 0)
        self.assertEqual(self.read("logo.data"), self.read("logo.raw"))
        # And the sheet is a PNG, never to a raw name.
        process = self.tool("png", "img.bin", "sheet.raw")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"sheet.raw is named as a raw preview (bare entry numbers)", process.stderr)

    def test_png_bytes_never_go_to_a_terminal(self):
        if WINE:
            self.skipTest("a pseudo-terminal is not a Windows console")
        binary = {"ase": b"Adobe swatch exchange", "aco": b"Photoshop swatches", "act": b"Adobe colour table",
                  "riff": b"RIFF palette", "png": b"palette image"}
        palettes = [(["import", "in.gpl", "-", "--to", to], b"will not write a binary palette (%s) to a terminal; "
                     b"redirect it or name a file" % title) for to, title in binary.items()]
        palettes += [(["decode", "img.bin", "-", "--to", "png", "--force"], palettes[-1][1]),
                     (["from-image", "pic.png", "-", "--to", "act"], palettes[2][1]),
                     (["preview", "img.bin", "pic.png", "-", "--to", "raw"],
                      b"will not write raw entry numbers to a terminal; redirect them or name a file")]
        png = b"will not write PNG bytes to a terminal; redirect it or name a file"
        for args, message in [(["png", "img.bin", "-"], png), (["preview", "img.bin", "pic.png", "-"], png),
                              (["preview", "img.bin", "pic.png", "-", "--force"], png)] + palettes:
            with self.subTest(args=args):
                master, slave = pty.openpty()
                process = subprocess.run([TOOL, *args], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=slave,
                                         stderr=subprocess.PIPE, env=self.environment(), timeout=WAIT_LIMIT)
                os.close(slave)
                os.set_blocking(master, False)
                try:
                    shown = os.read(master, 65536)
                except OSError:
                    shown = b""
                os.close(master)
                self.assertEqual(process.returncode, 2)
                self.assertEqual(shown, b"")
                self.assertEqual(process.stderr, b"sovrelin-tool: " + message + b"\n")
        process = self.tool("png", "img.bin", "-")
        self.assertEqual(process.returncode, 0)
        self.assertTrue(process.stdout.startswith(b"\x89PNG"))


class OperandKinds(ToolCase):
    """An operand that is not what the verb wants there is named by what it is."""

    def test_each_wrong_operand_is_named_by_its_kind(self):
        from PIL import Image as PilImage
        self.write("img.bin", random_image(self.rng))
        self.write("default.pal", OLD_PALETTE)
        self.write("theirs.gpl", gimp([(1, 2, 3)]))
        self.write("riff.pal", riff([(1, 2, 3)]))
        PilImage.new("RGB", (6, 4), (200, 30, 40)).save(self.path("pic.png"))
        PilImage.new("RGB", (6, 4), (20, 30, 240)).save(self.path("pic.jpg"))
        PilImage.new("RGB", (6, 4), (20, 230, 40)).save(self.path("pic.gif"))
        picture_first = b" wants the image (vexapal.bin) first: "
        cases = [
            (["preview", "pic.png", "pic.jpg", "x.png"],
             b"pic.png is a PNG picture, where preview" + picture_first + b"preview IMAGE PICTURE... OUT.png"),
            (["preview", "default.pal", "pic.png", "x.png"],
             b"default.pal is a palette: make the image with 'sovrelin default.pal' first"),
            (["show", "pic.jpg"], b"pic.jpg is a JPEG picture, where show" + picture_first + b"show [IMAGE]"),
            (["check", "pic.gif", "default.pal"],
             b"pic.gif is a GIF picture, where check" + picture_first + b"check IMAGE PALETTE [Y|N]"),
            (["png", "default.pal", "x.png"], b"default.pal is a palette: make the image with 'sovrelin "
                                              b"default.pal' first"),
            # sovrelin reads JASC-PAL alone: another palette is imported first.
            (["show", "theirs.gpl"], b"theirs.gpl is a GIMP palette: make a JASC-PAL palette of it with "
                                     b"'sovrelin-tool import theirs.gpl theirs.pal', then the image with 'sovrelin "
                                     b"theirs.pal'"),
            (["show", "riff.pal"], b"riff.pal is a RIFF palette: make a JASC-PAL palette of it with "
                                   b"'sovrelin-tool import riff.pal riff-jasc.pal', then the image with 'sovrelin "
                                   b"riff-jasc.pal'"),
            (["decode", "pic.png", "x.pal"],
             b"pic.png is a PNG picture, where decode" + picture_first + b"decode IMAGE OUT.pal"),
            (["check", "img.bin", "pic.jpg", "N"], b"pic.jpg is a JPEG picture, not a palette: use from-image"),
            (["check", "img.bin", "pic.png"], b"pic.png is a PNG picture, not a palette: use from-image"),
            (["lint", "pic.gif"], b"pic.gif is a GIF picture, not a palette: use from-image"),
            (["preview", "img.bin", "default.pal", "x.png"],
             b"default.pal is a palette (format: JASC-PAL palette), where preview wants a picture: "
             b"preview IMAGE PICTURE... OUT.png"),
            (["preview", "img.bin", "img.bin", "x.png"],
             b"img.bin is a 1024-byte image, where preview wants a picture: preview IMAGE PICTURE... OUT.png"),
            (["from-image", "pic.png", "default.pal", "made.pal"],
             b"default.pal is a palette (format: JASC-PAL palette), where from-image wants a picture: "
             b"from-image PICTURE... OUT.pal"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = self.files()
                process = self.tool(*args)
                self.assertEqual(process.returncode, 2)
                self.assertEqual(process.stdout, b"")
                self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message + b"\n"))
                self.assertEqual(self.files(), before)


class OperandOrder(ToolCase):
    """Operands in each other's places are called swapped, OUT given first is
    told to go last, and a missing input is named as missing; nothing is written."""

    def setUp(self):
        super().setUp()
        from PIL import Image as PilImage
        self.write("my.bin", random_image(self.rng))
        self.write("my.pal", OLD_PALETTE)
        self.write("pastel.gpl", gimp([(1, 2, 3), (4, 5, 6)]))
        PilImage.new("RGB", (6, 4), (200, 30, 40)).save(self.path("cat.png"))
        PilImage.new("RGB", (6, 4), (20, 30, 240)).save(self.path("dog.jpg"))
        self.tool("preview", "my.bin", "cat.png", "old-preview.png")

    def test_swapped_operands_of_every_verb(self):
        swapped = b": the operands look swapped: "
        cases = [
            (["check", "my.pal", "my.bin"], b"my.pal is a palette and my.bin an image" + swapped +
             b"check IMAGE PALETTE [Y|N]"),
            (["check", "my.pal", "my.bin", "Y"], b"my.pal is a palette and my.bin an image" + swapped +
             b"check IMAGE PALETTE [Y|N]"),
            (["decode", "my.pal", "my.bin"], b"my.pal is a palette and my.bin an image" + swapped +
             b"decode IMAGE OUT.pal"),
            (["png", "old-preview.png", "my.bin"], b"old-preview.png is a picture and my.bin an image" + swapped +
             b"png IMAGE OUT.png"),
            (["png", "cat.png", "my.bin"], b"cat.png is a picture and my.bin an image" + swapped + b"png IMAGE OUT.png"),
            (["preview", "cat.png", "my.bin", "new.png"], b"cat.png is a picture and my.bin an image" + swapped +
             b"preview IMAGE PICTURE... OUT.png"),
            (["preview", "my.bin", "old-preview.png", "cat.png"],
             b"old-preview.png is a PNG that sovrelin-tool preview wrote and cat.png a PNG photo" + swapped +
             b"preview IMAGE PICTURE... OUT.png"),
            (["import", "my.pal", "pastel.gpl"],
             b"pastel.gpl is a palette (format: GIMP palette) that sovrelin-tool did not write; import writes the "
             b"palette to its last operand: did you mean another name? (--force replaces it)"),
            (["from-image", "my.pal", "cat.png"], b"my.pal is a palette and cat.png a picture" + swapped +
             b"from-image PICTURE... OUT.pal"),
            # OUT first, a name not there yet.
            (["from-image", "new.pal", "cat.png"], b"new.pal is where from-image writes; it goes last: "
                                                   b"from-image PICTURE... OUT.pal"),
            (["from-image", "cat.png", "new.pal", "dog.jpg"], b"new.pal is where from-image writes; it goes last: "
                                                              b"from-image PICTURE... OUT.pal"),
            (["preview", "my.bin", "prev.png", "cat.png"], b"prev.png is where preview writes; it goes last: "
                                                           b"preview IMAGE PICTURE... OUT.png"),
            (["import", "new.pal", "pastel.gpl"], b"new.pal is where import writes; it goes last: "
                                                  b"import INPUT OUT.pal"),
            # A missing input named as missing.
            (["from-image", "x.pal"], b"from-image needs PICTURE... OUT.pal: PICTURE is missing\n"
                                      b"sovrelin-tool: try 'sovrelin-tool from-image --help'"),
            (["from-image", "cat.png"], b"from-image needs PICTURE... OUT.pal: OUT.pal is missing\n"
                                        b"sovrelin-tool: try 'sovrelin-tool from-image --help'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = {name: self.read(name) for name in self.files()}
                process = self.tool(*args)
                self.assertEqual((process.returncode, process.stdout), (2, b""))
                self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message + b"\n"))
                self.assertEqual({name: self.read(name) for name in self.files()}, before)

    def test_an_empty_file_tells_nothing_of_the_order(self):
        self.write("empty.png", b"")
        process = self.tool("preview", "my.bin", "empty.png", "old-preview.png")
        self.assertEqual((process.returncode, process.stderr), (2, self.text(
            b"sovrelin-tool: empty.png: cannot read the picture: the file is empty\n")))

    def test_operands_in_their_places_are_not_swapped(self):
        for args in (["check", "my.bin", "my.pal"], ["decode", "my.bin", "new.pal"],
                     ["import", "pastel.gpl", "my.pal"], ["from-image", "cat.png", "dog.jpg", "my.pal"],
                     ["preview", "my.bin", "cat.png", "old-preview.png"]):
            with self.subTest(args=args):
                process = self.tool(*args)
                self.assertIn(process.returncode, (0, 1), process.stderr)
                self.assertNotIn(b"swapped", process.stderr)


class StandardInput(ToolCase):
    """'-' reads standard input wherever a verb reads a picture or a palette,
    once a run; the format is told from the bytes."""

    def setUp(self):
        super().setUp()
        from PIL import Image as PilImage
        self.write("img.bin", random_image(self.rng))
        self.write("p.pal", OLD_PALETTE)
        PilImage.new("RGB", (6, 4), (200, 30, 40)).save(self.path("pic.png"))
        PilImage.new("RGB", (6, 4), (20, 30, 240)).save(self.path("pic.gif"))

    def test_a_picture_and_a_palette_from_a_pipe(self):
        cases = [(["preview", "img.bin", "-", "a.png"], ["preview", "img.bin", "pic.png", "b.png"], "pic.png"),
                 (["preview", "img.bin", "-", "a.png", "--dither"], ["preview", "img.bin", "pic.gif", "b.png",
                                                                      "--dither"], "pic.gif"),
                 (["from-image", "-", "a.pal"], ["from-image", "pic.png", "b.pal"], "pic.png"),
                 (["from-image", "pic.gif", "-", "a.pal"], ["from-image", "pic.gif", "pic.png", "b.pal"], "pic.png"),
                 (["import", "-", "a.pal"], ["import", "p.pal", "b.pal"], "p.pal"),
                 (["from-image", "pic.png", "a.pal", "--keep", "-"], ["from-image", "pic.png", "b.pal", "--keep",
                                                                       "p.pal"], "p.pal"),
                 (["check", "-", "p.pal"], ["check", "img.bin", "p.pal"], "img.bin"),
                 (["check", "img.bin", "-"], ["check", "img.bin", "p.pal"], "p.pal"),
                 (["lint", "-"], ["lint", "p.pal"], "p.pal")]
        for piped, named, fed in cases:
            with self.subTest(args=piped):
                through = self.tool(*piped, stdin=self.read(fed))
                direct = self.tool(*named)
                self.assertEqual(through.returncode, direct.returncode, through.stderr)
                self.assertEqual(through.stderr, direct.stderr)
                self.assertEqual(through.stdout, direct.stdout.replace(fed.encode(), b"-"))
                for out in (name for name in piped if name in ("a.png", "a.pal")):
                    self.assertEqual(self.read(out), self.read("b" + out[1:]))

    def test_standard_input_is_read_once(self):
        for args in (["from-image", "-", "-", "a.pal"], ["from-image", "-", "a.pal", "--keep", "-"],
                     ["check", "-", "-"]):
            with self.subTest(args=args):
                process = self.tool(*args, stdin=b"")
                self.assertEqual(process.returncode, 2)
                self.assertTrue(process.stderr.startswith(self.text(
                    b"sovrelin-tool: " + args[0].encode() + b" reads standard input (-) once: give - for one of "
                    b"its files at most\n")), process.stderr)
        process = self.tool("import", "-", "a.pal", stdin=b"")
        self.assertEqual(process.returncode, 2)
        self.assertEqual(self.files(), ["img.bin", "p.pal", "pic.gif", "pic.png"])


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


class OutputSafety(ToolCase):
    """An output never replaces an input, follows a link to its target, keeps its mode and leaves nothing behind."""

    def test_a_read_only_file_system_is_named_as_one(self):
        if WINE:
            self.skipTest("a read-only mount in a namespace of its own is Linux's")
        os.mkdir(self.path("ro"))
        self.write("in.gpl", gimp([(1, 2, 3)]))
        self.write("ro/old.pal", OLD_PALETTE)
        script = ('mount --bind ro ro && mount -o remount,bind,ro ro || exit 99\n'
                  '"$0" import in.gpl ro/new.pal; echo "status $?"; "$0" import in.gpl ro/old.pal; echo "status $?"')
        process = subprocess.run(["unshare", "-rm", "sh", "-c", script, TOOL], cwd=self.dir, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=WAIT_LIMIT)
        self.assertEqual(process.stdout, b"status 2\nstatus 2\n", process.stderr)
        self.assertEqual(process.stderr, b"sovrelin-tool: ro/new.pal: cannot create a file in its folder: the file "
                                         b"system it is on is read-only\nsovrelin-tool: ro/old.pal: cannot replace it: "
                                         b"the file system it is on is read-only; it was left as it was\n")
        self.assertEqual(self.read("ro/old.pal"), OLD_PALETTE)

    def setUp(self):
        super().setUp()
        self.image = random_image(self.rng)
        self.write("img.bin", self.image)
        self.write("in.gpl", gimp([(1, 2, 3), (4, 5, 6)]))

    def test_an_output_that_is_an_input_is_refused(self):
        os.link(self.path("img.bin"), self.path("hard.bin"))
        os.link(self.path("in.gpl"), self.path("hard.gpl"))
        os.symlink("img.bin", self.path("soft.bin"))
        os.symlink("in.gpl", self.path("soft.gpl"))
        cases = [(["png", "img.bin"], "img.bin", "img.bin"), (["decode", "img.bin"], "./img.bin", "img.bin"),
                 (["decode", "img.bin"], "hard.bin", "img.bin"), (["png", "img.bin"], "soft.bin", "img.bin"),
                 (["import", "in.gpl"], "in.gpl", "in.gpl"), (["import", "in.gpl"], "hard.gpl", "in.gpl"),
                 (["import", "in.gpl"], "soft.gpl", "in.gpl")]
        for args, out, original in cases:
            with self.subTest(args=args, out=out):
                before = {name: self.read(name) for name in ("img.bin", "in.gpl")}
                process = self.tool(*args, out)
                self.assertEqual(process.returncode, 2, process.stderr)
                self.assertEqual(process.stderr, self.text(
                    b"sovrelin-tool: %s: is the same file as the input %s; give the output another name\n"
                    % (out.encode(), args[1].encode())))
                self.assertEqual({name: self.read(name) for name in before}, before)
                self.assertEqual(self.files(), sorted(["hard.bin", "hard.gpl", "img.bin", "in.gpl", "soft.bin",
                                                       "soft.gpl"]))
        if not WINE:
            self.assertTrue(os.path.islink(self.path("soft.bin")))
            self.assertEqual(os.stat(self.path("hard.bin")).st_nlink, 2)

    def test_a_symbolic_link_is_written_through(self):
        if WINE:
            self.skipTest("Wine shows a Unix symbolic link as the file it leads to, not as a reparse point")
        os.mkdir(self.path("elsewhere"))
        self.write("elsewhere/real.pal", OLD_PALETTE, mode=0o640)
        os.symlink("elsewhere/real.pal", self.path("link.pal"))
        process = self.tool("decode", "img.bin", "link.pal")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertTrue(os.path.islink(self.path("link.pal")), "the link stays a link")
        self.assertTrue(self.read("elsewhere/real.pal").startswith(b"JASC-PAL\r\n"))
        self.assertEqual(sorted(os.listdir(self.path("elsewhere"))), ["real.pal"])
        self.assertEqual(os.stat(self.path("elsewhere/real.pal")).st_mode & 0o777, 0o640)
        os.symlink("elsewhere/gone.pal", self.path("dangling.pal"))
        process = self.tool("decode", "img.bin", "dangling.pal")
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr, self.text(b"sovrelin-tool: dangling.pal: is a symbolic link to a file that "
                                                   b"does not exist; nothing was written\n"))
        self.assertFalse(os.path.exists(self.path("elsewhere/gone.pal")))

    def test_a_replaced_file_keeps_its_mode_and_a_read_only_one_is_refused(self):
        if WINE:
            self.skipTest("Windows files have no permission bits; a replaced file takes its folder's rights")
        self.write("private.pal", OLD_PALETTE, mode=0o600)
        self.assertEqual(self.tool("decode", "img.bin", "private.pal").returncode, 0)
        self.assertEqual(os.stat(self.path("private.pal")).st_mode & 0o777, 0o600)
        self.assertTrue(self.read("private.pal").startswith(b"JASC-PAL"))
        self.write("locked.pal", OLD_PALETTE, mode=0o444)
        before = self.files()
        process = self.tool("decode", "img.bin", "locked.pal", unprivileged=True)
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr, b"sovrelin-tool: locked.pal: cannot replace it: permission denied; it was "
                                         b"left as it was\n")
        self.assertEqual(self.read("locked.pal"), OLD_PALETTE)
        self.assertEqual(self.files(), before)

    def test_a_name_as_long_as_the_system_allows(self):
        if WINE:
            self.skipTest("Windows paths stop at 260 characters, before a name of 250 bytes in a temporary folder")
        name = "n" * 246 + ".pal"
        self.assertEqual(self.tool("decode", "img.bin", name).returncode, 0)
        self.assertTrue(self.read(name).startswith(b"JASC-PAL"))
        self.assertEqual(self.tool("decode", "img.bin", name).returncode, 0, "and replaced")
        self.assertEqual(sorted(self.files()), sorted(["img.bin", "in.gpl", name]))

    def test_a_name_with_a_line_break_is_shown_on_one_line(self):
        if WINE:
            self.skipTest("a Windows file name cannot hold a line break")
        self.write("two\nlines.gpl", gimp([(1, 2, 3)]))
        process = self.tool("import", "two\nlines.gpl", "out.pal")
        self.assertEqual(process.stdout, b"Imported 1 colour from two\\nlines.gpl (GIMP palette).\n")
        process = self.tool("import", "no\x1b[2Jsuch.gpl", "out.pal")
        self.assertEqual(process.stderr, b"sovrelin-tool: no\\x1B[2Jsuch.gpl: no such file\n")

    def run_held_in_its_note(self, sig):
        """import, held while it writes its note into a full pipe, with its temporary file open."""
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETFL, os.O_NONBLOCK)
        try:
            while True:
                os.write(writer, b"x" * 4096)
        except BlockingIOError:
            pass
        fcntl.fcntl(writer, fcntl.F_SETFL, 0)
        process = subprocess.Popen(self.command("import", "in.gpl", "out.pal"), cwd=self.dir,
                                   stdin=subprocess.DEVNULL, stdout=writer, stderr=subprocess.PIPE,
                                   env=self.environment())
        os.close(writer)
        try:
            self.assertTrue(in_system_call(process.pid, 1, "0x1"), "blocked writing its note")
            self.assertEqual([n for n in self.files() if n.startswith(".sovrelin-tool-%d-" % process.pid)],
                             [".sovrelin-tool-%d-0.tmp" % process.pid])
            process.send_signal(sig)
            process.wait(WAIT_LIMIT)
        finally:
            os.close(reader)
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stderr.close()
        return process.returncode

    def test_signals_leave_no_temporary_file(self):
        if WINE:
            self.skipTest("a signal to Wine's process is not a console event to the program")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.assertEqual(self.run_held_in_its_note(sig), -sig, "ended by the same signal")
                self.assertEqual(self.files(), ["img.bin", "in.gpl"])


class Completion(ToolCase):
    def complete(self, *words):
        """What the bash completion offers for the last of the words."""
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                  '_sovrelin_tool; printf "%s\\n" "${COMPREPLY[@]}"')
        process = subprocess.run(["bash", "-c", script, "bash", COMPLETION, "sovrelin-tool", *words],
                                 cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT_LIMIT)
        self.assertEqual(process.stderr, b"")
        return sorted(process.stdout.decode().split())

    def typed(self, folder, line, completed):
        """What a real bash at a terminal, with the completion loaded, shows of
        a line typed with a TAB after it: read until the completion shows, or
        for a few seconds when it never does."""
        master, slave = pty.openpty()
        env = dict(self.environment(), PS1="$ ", TERM="dumb", INPUTRC="/dev/null", HOME=self.dir)
        shell = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], cwd=folder, stdin=slave, stdout=slave,
                                 stderr=slave, env=env, start_new_session=True)
        os.close(slave)

        def drain_until(wanted, seconds):
            out = b""
            deadline = time.monotonic() + seconds
            while wanted not in out and time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    try:
                        out += os.read(master, 65536)
                    except OSError:
                        break
            return out
        # The prompt after the source: the completion is loaded.
        os.write(master, b"source '%s'; echo sourced\n" % COMPLETION.encode())
        drain_until(b"sourced\r\n$ ", 10)
        os.write(master, line + b"\t")
        shown = drain_until(completed, 10)
        shell.kill()
        shell.wait(WAIT_LIMIT)
        os.close(master)
        return shown

    def test_names_with_blanks_quotes_and_backslashes_stay_whole(self):
        if not COMPLETION:
            self.skipTest("the completion file is made by the Linux build")
        folder = self.path("my photos")
        os.mkdir(folder)
        for name in ("blue sky.jpg", "it's.png", "back\\slash.gif"):
            self.write(os.path.join("my photos", name), b"")
        os.mkdir(os.path.join(folder, "sub dir"))
        cases = [(folder, b"sovrelin-tool from-image bl", b"blue\\ sky.jpg "),
                 (folder, b"sovrelin-tool from-image it", b"it\\'s.png "),
                 (folder, b"sovrelin-tool from-image ba", b"back\\\\slash.gif "),
                 (folder, b"sovrelin-tool preview x su", b"sub\\ dir/"),
                 (folder, b"sovrelin-tool from-image 'blue s", b"blue sky.jpg' "),
                 (self.dir, b"sovrelin-tool from-image my\\ ", b"my\\ photos/"),
                 (self.dir, b"sovrelin-tool completion ", b"completion bash ")]
        for where, line, completed in cases:
            with self.subTest(line=line):
                shown = self.typed(where, line, completed)
                # The line as readline leaves it: what was typed, then what the TAB added.
                self.assertIn(completed, shown)

    def test_verbs_options_formats_and_files(self):
        if not COMPLETION:
            self.skipTest("the completion file is made by the Linux build")
        with open(COMPLETION, "rb") as f:
            self.assertEqual(f.read(), self.tool("completion", "bash").stdout, "the file the tool makes")
        self.write("vexapal.bin", bytes(1024))
        self.assertEqual(self.complete("c"), ["check", "completion"])
        self.assertEqual(self.complete("show", "--"), ["--help", "--plain", "--rotated"])
        self.assertEqual(self.complete("import", "in", "out", "--f"), ["--force", "--format"])
        self.assertEqual(self.complete("import", "a", "b", "--format", "p"), ["paintnet", "png"])
        self.assertEqual(self.complete("import", "a", "b", "--format", "=", "j"), ["jasc"])
        # --to takes each verb's own forms.
        self.assertEqual(self.complete("preview", "vexapal.bin", "a.png", "b", "--to", ""), ["png", "raw"])
        self.assertEqual(self.complete("preview", "a", "b", "--to", "=", "r"), ["raw"])
        self.assertEqual(self.complete("decode", "vexapal.bin", "b", "--to", "a"), ["aco", "act", "ase"])
        self.assertEqual(self.complete("show", "vexa"), ["vexapal.bin"])
        self.assertEqual(self.complete("help", "de"), ["decode"])


def png_chunks(data):
    at, chunks = 8, []
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        chunks.append(data[at + 4:at + 8])
        at += 12 + length
    return chunks


def png16(pixels, width, height):
    """A 16-bit RGB PNG, which PIL cannot write: each 8-bit value v stored as v * 257."""
    import zlib
    rows = b"".join(b"\0" + b"".join((v * 257).to_bytes(2, "big") for p in pixels[y * width:(y + 1) * width]
                                     for v in p) for y in range(height))

    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([16, 2, 0, 0, 0])
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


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

        # An animation: its first frame, and the note says so.
        frames = [{"width": width, "height": height, "indices": indices, "delay": 10},
                  {"width": width, "height": height, "indices": [0] * (width * height), "delay": 10}]
        self.write("animated.gif", pictures.gif(width, height, frames, palette, loop=True))
        shown, _, note = self.shown("animated.gif", sorted(set(palette)))
        self.assertEqual(shown, [palette[i] for i in indices])
        self.assertIn(self.text(b"animated.gif: an animated GIF: only its first frame is read\n"), note)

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
            # A loop extension: an animation, whose first frame is its first image, delay or none.
            ("loop, no delay", pictures.gif(width, height, [base] + second, palette, loop=True), shown_first, True),
            ("loop, delay 0", pictures.gif(width, height, [dict(base, delay=0), dict(second[0], delay=0)], palette,
                                           loop=True), shown_first, True),
            # A delay on any image makes it an animation too.
            ("a later delay", pictures.gif(width, height, [base, dict(second[0], delay=20)], palette), shown_first,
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


def be(value, size):
    return value.to_bytes(size, "big")


def be(value, size):
    return value.to_bytes(size, "big")


def ase(colours):
    """An Adobe swatch exchange file of RGB colours, in a group."""
    import struct

    def block(kind, data):
        return be(kind, 2) + be(len(data), 4) + data

    def name(text):
        return be(len(text) + 1, 2) + text.encode("utf-16-be") + b"\0\0"
    blocks = [block(0xC001, name("group"))]
    blocks += [block(1, name("c%d" % n) + b"RGB " + struct.pack(">fff", *(v / 255 for v in c)) + be(2, 2))
               for n, c in enumerate(colours)]
    blocks.append(block(0xC002, b""))
    return b"ASEF" + be(1, 2) + be(0, 2) + be(len(blocks), 4) + b"".join(blocks)


def aco(colours):
    """Photoshop swatches: a version 1 section, then version 2 with names."""
    v1 = be(1, 2) + be(len(colours), 2) + b"".join(be(0, 2) + b"".join(be(v * 257, 2) for v in c) + be(0, 2)
                                                   for c in colours)
    v2 = be(2, 2) + be(len(colours), 2) + b"".join(be(0, 2) + b"".join(be(v * 257, 2) for v in c) + be(0, 2) +
                                                   be(2, 4) + "x".encode("utf-16-be") + b"\0\0" for c in colours)
    return v1 + v2


PROFILES = "/usr/share/color/icc"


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


class PaletteWriters(ToolCase):
    """Every format import reads is written too, chosen by OUT's name or --to,
    and read back to the same colours in order."""

    # OUT's name for each format, and the --to name.
    FORMATS = {"jasc": "out.pal", "gpl": "out.gpl", "paintnet": "out.txt", "hex": "out.hex", "ase": "out.ase",
               "aco": "out.aco", "png": "out.png", "riff": "out.riff", "act": "out.act"}

    def colours_back(self, name):
        """The colours import reads from the file, as a GIMP palette, which holds any number."""
        process = self.tool("import", name, "-", "--to", "gpl")
        self.assertEqual(process.returncode, 0, process.stderr)
        lines = process.stdout.split(b"\n")[5:-1]
        return [tuple(int(v) for v in line.split(b"\t")[0].split()) for line in lines]

    def test_every_format_round_trips(self):
        palettes = {"one": [(1, 2, 3)], "sixteen": self.colours(16),
                    "full": self.colours(250) + [(5, 5, 5)] * 6}
        for label, colours in palettes.items():
            self.write("in.pal", b"JASC-PAL\r\n0100\r\n%d\r\n" % len(colours) +
                       b"".join(b"%d %d %d\r\n" % c for c in colours))
            for to, name in self.FORMATS.items():
                with self.subTest(palette=label, to=to):
                    options = ["--to", to] if to == "riff" else []
                    process = self.tool("import", "in.pal", name, *options, "--force")
                    self.assertEqual(process.returncode, 0, process.stderr)
                    # Repeated entries too: the tool reads its own palette image pixel by pixel.
                    self.assertEqual(self.colours_back(name), colours)
                    if to == "png":
                        from PIL import Image as PilImage
                        self.assertEqual(list(PilImage.open(self.path(name)).convert("RGB").getdata()), colours)

    def test_each_writer_writes_what_its_programs_write(self):
        import struct
        colours = [(255, 0, 0), (0, 128, 255)]
        self.write("two.pal", b"JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 128 255\r\n")

        def utf16(text):
            return text.encode("utf-16-be") + b"\0\0"
        names = [b"R=255 G=0 B=0", b"R=0 G=128 B=255"]
        ase_blocks = b"".join(be(1, 2) + be(2 + 2 * (len(n) + 1) + 4 + 12 + 2, 4) + be(len(n) + 1, 2) +
                              utf16(n.decode()) + b"RGB " + struct.pack(">fff", *(v / 255 for v in c)) + be(2, 2)
                              for n, c in zip(names, colours))
        aco_v1 = be(1, 2) + be(2, 2) + b"".join(be(0, 2) + b"".join(be(v * 257, 2) for v in c) + be(0, 2)
                                                for c in colours)
        aco_v2 = be(2, 2) + be(2, 2) + b"".join(be(0, 2) + b"".join(be(v * 257, 2) for v in c) + be(0, 2) +
                                                be(len(n) + 1, 4) + utf16(n.decode()) for n, c in zip(names, colours))
        expected = {
            "two.gpl": b"GIMP Palette\nName: two\nColumns: 16\n# sovrelin-tool import\n#\n"
                       b"255   0   0\tIndex 0\n  0 128 255\tIndex 1\n",
            "two.txt": b"; paint.net Palette File\r\n; sovrelin-tool import\r\n; Palette Name: two\r\n; Colors: 2\r\n"
                       b"FFFF0000\r\nFF0080FF\r\n",
            "two.hex": b"ff0000\n0080ff\n",
            "two.act": bytes([255, 0, 0, 0, 128, 255]) + bytes(762) + be(2, 2) + b"\xff\xff",
            "two.riff": b"RIFF" + (4 + 8 + 12).to_bytes(4, "little") + b"PAL data" + (12).to_bytes(4, "little") +
                        (0x0300).to_bytes(2, "little") + (2).to_bytes(2, "little") + b"\xff\0\0\0\0\x80\xff\0",
            # The tool's mark first, as an empty group.
            "two.ase": b"ASEF" + be(1, 2) + be(0, 2) + be(4, 4) + be(0xC001, 2) + be(2 + 2 * 21, 4) + be(21, 2) +
                       utf16("sovrelin-tool import") + be(0xC002, 2) + be(0, 4) + ase_blocks,
            "two.aco": aco_v1 + aco_v2,
        }
        for name, data in expected.items():
            with self.subTest(name):
                options = ["--to", "riff"] if name.endswith(".riff") else []
                process = self.tool("import", "two.pal", name, *options)
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertEqual(self.read(name), data)
        # The extension in any letter case; --to over it; -, .pal and other names JASC-PAL.
        self.assertEqual(self.tool("import", "two.pal", "Upper.GPL").returncode, 0)
        self.assertTrue(self.read("Upper.GPL").startswith(b"GIMP Palette\nName: Upper\n"))
        self.assertEqual(self.tool("import", "two.pal", "gimp.data", "--to", "gpl").returncode, 0)
        self.assertTrue(self.read("gimp.data").startswith(b"GIMP Palette\n"))
        for name in ("plain.pal", "plain.palette", "plain"):
            self.assertEqual(self.tool("import", "two.pal", name).returncode, 0)
            self.assertTrue(self.read(name).startswith(b"JASC-PAL\r\n"))
        self.assertTrue(self.tool("import", "two.pal", "-").stdout.startswith(b"JASC-PAL\r\n"))
        self.assertTrue(self.tool("import", "two.pal", "-", "--to", "hex").stdout.startswith(b"ff0000\n"))
        process = self.tool("import", "two.pal", "x.pal", "--to", "gimp")
        self.assertEqual(process.returncode, 2)
        self.assertTrue(process.stderr.startswith(self.text(
            b"sovrelin-tool: --to needs one of: jasc, gpl, paintnet, hex, ase, aco, png, riff, act")), process.stderr)
        # decode and from-image write them too.
        self.write("img.bin", random_image(self.rng))
        self.assertEqual(self.tool("decode", "img.bin", "img.gpl").returncode, 0)
        self.assertEqual(len(self.colours_back("img.gpl")), 256)
        self.assertTrue(self.read("img.gpl").startswith(b"GIMP Palette\nName: img\nColumns: 16\n# sovrelin-tool decode\n"))

    def test_more_than_a_format_holds_and_the_replacement_rule(self):
        many = self.colours(300)
        self.write("many.gpl", gimp(many))
        process = self.tool("import", "many.gpl", "whole.hex")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(self.colours_back("whole.hex"), many)
        process = self.tool("import", "many.gpl", "table.act")
        self.assertEqual(process.returncode, 2)
        self.assertEqual(process.stderr, self.text(
            b"sovrelin-tool: table.act: an Adobe colour table holds at most 256 colours, and the palette has 300; "
            b"--truncate takes the first 256\n"))
        self.assertEqual(self.tool("import", "many.gpl", "table.act", "--truncate").returncode, 0)
        self.assertEqual(self.colours_back("table.act"), many[:256])
        # Marked formats are replaced again; those with no room for a mark only when empty or forced.
        self.write("few.pal", b"JASC-PAL\r\n0100\r\n1\r\n9 9 9\r\n")
        for name, marked in (("a.gpl", True), ("a.txt", True), ("a.png", True), ("a.pal", True), ("a.hex", False),
                             ("a.act", False), ("a.ase", True), ("a.aco", False), ("a.riff", False)):
            with self.subTest(name):
                self.assertEqual(self.tool("import", "many.gpl", name, "--truncate").returncode, 0)
                # The same command again: what it writes is there already.
                before = self.read(name)
                process = self.tool("import", "many.gpl", name, "--truncate")
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertEqual(process.stdout.endswith(self.text(
                    b"%s is unchanged: it holds these bytes already\n" % name.encode())), not marked)
                self.assertEqual(self.read(name), before)
                process = self.tool("import", "few.pal", name)
                self.assertEqual(process.returncode, 0 if marked else 2, process.stderr)
                if not marked:
                    self.assertIn(b"which has no room for sovrelin-tool's mark", process.stderr)
                    self.assertEqual(self.tool("import", "few.pal", name, "--force").returncode, 0)
                self.assertEqual(self.colours_back(name), [(9, 9, 9)])
        # Another program's GIMP palette, without the mark, is left as it was.
        self.write("theirs.gpl", gimp([(1, 1, 1)]))
        process = self.tool("import", "few.pal", "theirs.gpl")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"that sovrelin-tool did not write", process.stderr)
        self.assertEqual(self.read("theirs.gpl"), gimp([(1, 1, 1)]))


class PaletteMarks(ToolCase):
    """The tool's JASC-PAL files carry its mark after their entries, where no
    reader looks; what a format holds besides the colours is carried."""

    def test_sovrelin_never_reads_the_mark(self):
        for count in (16, 256):
            for rotate in (False, True):
                with self.subTest(count=count, rotate=rotate):
                    colours = self.colours(count)
                    self.write("list.hex", hex_list(colours))
                    self.assertEqual(self.tool("import", "list.hex", "marked.pal", "--force").returncode, 0)
                    marked = self.read("marked.pal")
                    self.assertRegex(marked.split(b"\r\n")[-2], rb"^# sovrelin-tool import [0-9a-f]{16}$")
                    self.write("vexa.bin", b"FIRMWARE")
                    with_mark = self.convert("marked.pal", rotate)
                    self.write("bare.pal", marked[:marked.rindex(b"# sovrelin-tool")])
                    self.assertEqual(self.convert("bare.pal", rotate), with_mark)
                    process = self.tool("lint", "marked.pal")
                    self.assertEqual((process.returncode, process.stdout), (0, self.text(
                        b"marked.pal: sovrelin reads it as it looks: %d entries.\n" % count)))
                    process = self.tool("check", "vexapal.bin", "marked.pal", "Y" if rotate else "N")
                    self.assertEqual(process.returncode, 0, process.stdout)
                    self.assertNotIn(b"lint", process.stdout)

    def test_only_the_tools_own_unchanged_palette_is_replaced(self):
        from PIL import Image as PilImage
        PilImage.new("RGB", (4, 4), (200, 30, 40)).save(self.path("joy.png"))
        mine = b"JASC-PAL\r\n0100\r\n2\r\n10 20 30\r\n40 50 60\r\n"
        self.write("mine.pal", mine)
        process = self.tool("from-image", "joy.png", "mine.pal")
        self.assertEqual((process.returncode, process.stderr), (2, self.text(
            b"sovrelin-tool: mine.pal is a palette (format: JASC-PAL palette) that sovrelin-tool did not write, or "
            b"whose entries were changed since; from-image writes the palette it makes to its last operand: did you "
            b"mean another name? (--force replaces it)\n")))
        self.assertEqual(self.read("mine.pal"), mine)
        # Its own output is replaced by a run again, until an entry is changed by hand.
        self.assertEqual(self.tool("from-image", "joy.png", "made.pal").returncode, 0)
        self.assertEqual(self.tool("from-image", "joy.png", "made.pal", "--colours", "4").returncode, 0)
        edited = self.read("made.pal").replace(b"\r\n200 30 40\r\n", b"\r\n201 30 40\r\n")
        self.assertNotEqual(edited, self.read("made.pal"))
        self.write("made.pal", edited)
        process = self.tool("from-image", "joy.png", "made.pal")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"whose entries were changed since", process.stderr)
        self.assertEqual(self.read("made.pal"), edited)
        self.assertEqual(self.tool("from-image", "joy.png", "made.pal", "--force").returncode, 0)

    def test_names_and_columns_go_where_the_format_holds_them(self):
        self.write("theirs.gpl", b"GIMP Palette\nName: Garden\nColumns: 4\n#\n 10  80  20\tLeaf green\n"
                                 b"200 180  40\tPetal \xc3\xa9t\xc3\xa9\n  5   5   5\n")
        self.assertEqual(self.tool("import", "theirs.gpl", "t.gpl").returncode, 0)
        self.assertEqual(self.read("t.gpl"), b"GIMP Palette\nName: Garden\nColumns: 4\n# sovrelin-tool import\n#\n"
                                             b" 10  80  20\tLeaf green\n200 180  40\tPetal \xc3\xa9t\xc3\xa9\n"
                                             b"  5   5   5\tIndex 2\n")
        # Through the binary formats that hold names, and back.
        for middle in ("t.ase", "t.aco"):
            with self.subTest(middle=middle):
                self.assertEqual(self.tool("import", "theirs.gpl", middle).returncode, 0)
                self.assertEqual(self.tool("import", middle, "back.gpl", "--force").returncode, 0)
                lines = self.read("back.gpl").split(b"\n")
                self.assertEqual(lines[1], b"Name: Garden" if middle == "t.ase" else b"Name: back")
                # A colour without a name gets the one Adobe's programs give it.
                self.assertEqual(lines[5:8], [b" 10  80  20\tLeaf green", b"200 180  40\tPetal \xc3\xa9t\xc3\xa9",
                                              b"  5   5   5\tR=5 G=5 B=5"])

    def test_a_name_is_one_line_of_its_file(self):
        # A swatch file's own names may hold anything.
        def utf16(text):
            return text.encode("utf-16-be") + b"\0\0"
        colour = be(len("c\nd") + 1, 2) + utf16("c\nd") + b"RGB " + bytes(12) + be(2, 2)
        group = be(len("x\n12 34 56") + 1, 2) + utf16("x\n12 34 56")
        self.write("named.ase", b"ASEF" + be(1, 2) + be(0, 2) + be(3, 4) + be(0xC001, 2) + be(len(group), 4) + group +
                   be(1, 2) + be(len(colour), 4) + colour + be(0xC002, 2) + be(0, 4))
        self.assertEqual(self.tool("import", "named.ase", "named.gpl").returncode, 0)
        self.assertEqual(self.read("named.gpl"), b"GIMP Palette\nName: x 12 34 56\nColumns: 16\n# sovrelin-tool import\n"
                                                 b"#\n  0   0   0\tc d\n")
        self.assertEqual(self.tool("import", "named.gpl", "-").stdout, tool_jasc([(0, 0, 0)]))
        if WINE:
            return  # Windows names hold no control characters
        self.write("two.gpl", gimp([(1, 2, 3), (4, 5, 6)]))
        for name in ("x\n12 34 56.gpl", "a\nb.gpl", "c\rd.txt", "e\x1bf.gpl"):
            with self.subTest(name=name):
                self.assertEqual(self.tool("import", "two.gpl", name).returncode, 0)
                process = self.tool("import", name, "-")
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertEqual(process.stdout, tool_jasc([(1, 2, 3), (4, 5, 6)]))

    def test_a_binary_palette_is_told_before_a_byte_order_mark(self):
        # An ACT whose first colour is 255 254 0 begins as UTF-16 does.
        self.write("b.gpl", b"GIMP Palette\n#\n255 254 0 a\n254 255 1 b\n")
        for name in ("b.act", "c.act"):
            with self.subTest(name=name):
                colours = [(255, 254, 0), (254, 255, 1)] if name == "b.act" else [(254, 255, 1), (255, 254, 0)]
                if name == "c.act":
                    self.write("c.gpl", b"GIMP Palette\n#\n254 255 1\n255 254 0\n")
                self.assertEqual(self.tool("import", name[0] + ".gpl", name).returncode, 0)
                process = self.tool("import", name, "-")
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertEqual(process.stdout, tool_jasc(colours))
        # A UTF-16 text of an ACT's length is still text.
        text = ("GIMP Palette\n" + "".join("%3d %3d %3d\n" % (n, n, n) for n in range(30)) + "\n" * 10)
        text = b"\xff\xfe" + text.encode("utf-16-le")
        self.assertEqual(len(text), 768)
        self.write("wide.gpl", text)
        process = self.tool("import", "wide.gpl", "-")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stderr, self.text(b"Imported 30 colours from wide.gpl (GIMP palette).\n"))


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


class ImportMore(ToolCase):
    """The formats palette sites hand out besides the text ones, through the real converter."""

    def test_swatch_values_outside_their_range_are_told(self):
        import struct

        def lab_ase(labs):
            def block(kind, data):
                return be(kind, 2) + be(len(data), 4) + data
            blocks = [block(1, be(2, 2) + "c".encode("utf-16-be") + b"\0\0" + b"LAB " + struct.pack(">fff", *lab) +
                            be(2, 2)) for lab in labs]
            return b"ASEF" + be(1, 2) + be(0, 2) + be(len(blocks), 4) + b"".join(blocks)
        self.write("gimp.ase", lab_ase([(80, 10, -20), (50, 0, 0), (100, 0, 0)]))
        self.write("scaled.ase", lab_ase([(0.8, 10, -20), (0.5, 0, 0), (1, 0, 0)]))
        process = self.tool("import", "gimp.ase", "gimp.pal")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stdout, self.text(
            b"Imported 3 colours from gimp.ase (Adobe swatch exchange).\n"
            b"gimp.ase: its Lab L values run from 0 to 100, as GIMP writes them, and were read so\n"))
        self.assertEqual(self.tool("import", "scaled.ase", "scaled.pal").returncode, 0)
        self.assertEqual(self.read("gimp.pal"), self.read("scaled.pal"))
        # A Lab entry in another writer's scale: clamped, and the entries named.
        self.write("krita.aco", be(1, 2) + be(3, 2) + be(7, 2) + be(5000, 2) + be(0, 6) + be(7, 2) + be(65535, 2) +
                   be(40000, 2) + be(0, 4) + be(7, 2) + be(64000, 2) + be(0, 6))
        process = self.tool("import", "krita.aco", "krita.pal")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stdout, self.text(
            b"Imported 3 colours from krita.aco (Photoshop swatches).\n"
            b"krita.aco: entries 2-3: values outside the format's range, clamped\n"))

    def round_trip(self, name, data, title, colours):
        image = self.import_and_convert(name, data, title, len(colours))
        self.assertEqual(image[256:256 + 3 * len(colours)], b"".join(bytes(c) for c in colours))

    def test_round_trip_of_every_new_format(self):
        from PIL import Image as PilImage
        colours = self.colours(24)
        strip = PilImage.new("RGB", (len(colours), 1))
        strip.putdata(colours)
        grid = strip.resize((len(colours) * 8, 8), PilImage.NEAREST)
        buffers = {}
        for key, picture, options in (("strip", strip, {}), ("grid", grid, {}),
                                      ("indexed", grid.quantize(colors=256, method=PilImage.Quantize.MAXCOVERAGE,
                                                                dither=PilImage.Dither.NONE), {})):
            out = io.BytesIO()
            picture.save(out, format="PNG", **options)
            buffers[key] = out.getvalue()
        rgba = "GIMP Palette\nName: sprite\nChannels: RGBA\n" + "".join(
            "%d %d %d 255 c%d\n" % (r, g, b, n) for n, (r, g, b) in enumerate(colours))
        cases = [("in.ase", ase(colours), "Adobe swatch exchange"), ("in.aco", aco(colours), "Photoshop swatches"),
                 ("strip.png", buffers["strip"], "palette image"), ("grid.png", buffers["grid"], "palette image"),
                 ("indexed.png", buffers["indexed"], "palette image"),
                 ("aseprite.gpl", rgba.encode(), "GIMP palette"),
                 ("utf16.gpl", b"\xff\xfe" + gimp(colours, crlf=True).decode().encode("utf-16-le"), "GIMP palette"),
                 ("utf16.pal", b"\xfe\xff" + ("JASC-PAL\r\n0100\r\n%d\r\n" % len(colours) + "".join(
                     "%d %d %d\r\n" % c for c in colours)).encode("utf-16-be"), "JASC-PAL palette")]
        for name, data, title in cases:
            with self.subTest(file=name):
                self.round_trip(name, data, title, colours)

    def test_refusals_say_what_to_do(self):
        from PIL import Image as PilImage
        photo = PilImage.new("RGB", (40, 10))
        photo.putdata([(x * 6, y * 25, (x * y) % 256) for y in range(10) for x in range(40)])
        out = io.BytesIO()
        photo.save(out, format="PNG")
        jpeg = io.BytesIO()
        photo.save(jpeg, format="JPEG")
        cases = [
            ("photo.png", out.getvalue(), b"photo.png: 400 colours, and an image holds at most 256; this looks like a "
                                          b"picture, not a palette image: use from-image"),
            ("photo.jpg", jpeg.getvalue(), b"photo.jpg: a JPEG picture, not a palette: use from-image to make a "
                                           b"palette for it, or save the palette as a PNG strip"),
            ("sprite.ase", b"\x10\x02\0\0\xe0\xa5\x01\0" + bytes(120),
             b"sprite.ase: an Aseprite sprite, not a swatch file: save its palette from Aseprite as .gpl"),
            ("colours.json", b'{"colors": ["#ff0000"]}', b"colours.json: a JSON file, which sovrelin-tool does not "
                                                         b"read: write its colours as a hex list (one RRGGBB a line) "
                                                         b"and import that"),
            ("pantone.aco", be(1, 2) + be(1, 2) + be(3, 2) + bytes(8),
             b"pantone.aco: byte 4: colour space 3 (Pantone) cannot be converted to RGB; save the swatches in RGB "
             b"from Photoshop (format: Photoshop swatches)"),
        ]
        for name, data, message in cases:
            with self.subTest(file=name):
                self.write(name, data)
                process = self.tool("import", name, "out.pal")
                self.assertEqual(process.returncode, 2)
                self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message + b"\n"))
                self.assertFalse(self.exists("out.pal"))


class Lint(ToolCase):
    def test_statuses_and_findings(self):
        cases = [
            ("clean.pal", b"JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5 6\r\n", 0,
             b"clean.pal: sovrelin reads it as it looks: 2 entries.\n", b""),
            ("count.pal", b"JASC-PAL\n0100\n300\n" + b"1 2 3\n" * 300, 1,
             b"count.pal: sovrelin reads 44 entries, and not as the file looks:\n"
             b"  line 3: the count 300 is read as 44 (its low 8 bits); entries 45-300 are ignored\n", b""),
            ("cr.pal", b"JASC-PAL\r0100\r1\r1 2 3\r", 1,
             b"cr.pal: sovrelin reads 0 entries, and not as the file looks:\n"
             b"  line 1: the lines end in CR alone, which sovrelin does not take as line ends: it reads the whole "
             b"file as its first line, and stores no entry\n", b""),
            ("bad.pal", b"JASC-PAL\n0100\n250\n" + b"1 2 3\n" * 200 + b"200,200 1 1\n", 2, b"",
             b"sovrelin-tool: bad.pal: line 204: '200,200' is not a whole number; sovrelin would refuse it\n"),
        ]
        for name, data, status, stdout, stderr in cases:
            with self.subTest(palette=name):
                self.write(name, data)
                process = self.tool("lint", name)
                self.assertEqual((process.returncode, process.stdout, process.stderr),
                                 (status, self.text(stdout), self.text(stderr)))

    def test_a_second_argument_that_looks_like_yes_is_named(self):
        """Only a capital Y turns the picture: lint warns with status 1, check says
        which command it compared against, and its status stays its own."""
        self.write("clean.pal", b"JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5 6\r\n")
        self.write("vexa.bin", b"FIRMWARE")
        image = self.convert("clean.pal", False)
        self.write("vexapal.bin", image)
        for word in ("y", "yes", "Yes", "YES", "Y ", " y"):
            with self.subTest(word=word):
                warning = b"sovrelin turns the picture only for a capital Y; '%s' leaves it as it is" % word.encode()
                process = self.tool("lint", "clean.pal", word)
                self.assertEqual((process.returncode, process.stderr), (1, b""))
                self.assertEqual(process.stdout, self.text(
                    b"clean.pal: sovrelin reads it as it looks: 2 entries; but " + warning + b".\n"))
                process = self.tool("check", "vexapal.bin", "clean.pal", word)
                self.assertEqual((process.returncode, process.stderr), (0, b""))
                self.assertTrue(process.stdout.startswith(self.text(
                    b"vexapal.bin against 'sovrelin clean.pal N':\n(compared with N, as " + warning + b")\n")),
                    process.stdout)
        for word in ("Y", "N", "n", "no", "x"):
            with self.subTest(word=word):
                process = self.tool("lint", "clean.pal", word)
                self.assertEqual((process.returncode, process.stdout), (0, self.text(
                    b"clean.pal: sovrelin reads it as it looks: 2 entries.\n")))
                self.assertNotIn(b"capital", self.tool("check", "vexapal.bin", "clean.pal", word).stdout)
        # With findings too, the warning comes last and the status is 1.
        self.write("count.pal", b"JASC-PAL\n0100\n300\n" + b"1 2 3\n" * 300)
        process = self.tool("lint", "count.pal", "yes")
        self.assertEqual(process.returncode, 1)
        self.assertTrue(process.stdout.endswith(self.text(
            b"\nAnd sovrelin turns the picture only for a capital Y; 'yes' leaves it as it is.\n")), process.stdout)

    def test_check_and_import_name_the_line(self):
        self.write("vexa.bin", b"")
        self.write("odd.pal", b"JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n")
        image = self.convert("odd.pal", False)
        self.write("vexapal.bin", image)
        process = self.tool("check", "vexapal.bin", "odd.pal")
        self.assertEqual(process.returncode, 0)
        self.assertTrue(process.stdout.endswith(self.text(
            b"The palette has lines that sovrelin reads differently from how they look: see "
            b"'sovrelin-tool lint odd.pal'.\n")), process.stdout)
        self.write("broken.pal", b"JASC-PAL\n0100\n2\n1 2 3\n4 5 six\n")
        for args in (["check", "vexapal.bin", "broken.pal"], ["import", "broken.pal", "out.pal"]):
            with self.subTest(verb=args[0]):
                process = self.tool(*args)
                self.assertEqual(process.returncode, 2)
                self.assertIn(b"broken.pal: line 5: 'six' is not a whole number; sovrelin would refuse it",
                              process.stderr)


def photo(rng, width, height, patch=None):
    """A picture of smooth areas with noise, as photographs have, drawn here."""
    from PIL import Image as PilImage
    picture = PilImage.new("RGB", (width, height))
    picture.putdata([(min(255, 40 + x * 150 // width + rng.randrange(10)),
                      min(255, 60 + y * 120 // height + rng.randrange(10)),
                      min(255, 80 + (x + y) * 60 // (width + height) + rng.randrange(20)))
                     for y in range(height) for x in range(width)])
    if patch:
        picture.paste(patch, (width // 2, height // 2, width // 2 + 8, height // 2 + 8))
    return picture


class FromImage(ToolCase):
    SPLASH_PALETTE = "5263c5607d5a711edfdd2779448e356041bd0ae854e898eeff3313c4951530a2"
    SPLASH_DITHERED = "322a3f87d8df870bbddf6d8b8ee7cd0522431956167f481368001259da0c3066"
    NOTE = (rb"^Made (\d+) colours? for (\d+) pictures? \(([\d,]+) pixels, ([\d,]+) distinct colours?\); "
            rb"mean error (\d+\.\d\d)(, worst picture (\S+) (\d+\.\d\d))?(; every colour kept exactly)?\.\r?\n$")

    def note(self, process):
        import re
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(process.stderr, b"")
        # Fewer than 256 colours name the entries to preview them through.
        summary = re.sub(rb"\nThe image's (entries 0-\d+ hold them|entry 0 holds it): preview with --entries "
                         rb"(\d+)\.\r?\n$", b"\n", process.stdout)
        # Pictures of fewer colours than --colours asks for make no more.
        summary = re.sub(rb"\nThe pictures hold fewer colours than --colours \d+ asks for: the palette holds "
                         rb"\d+ colours?\.\r?\n$", b"\n", summary)
        match = re.match(self.NOTE, summary)
        self.assertIsNotNone(match, process.stdout)
        return match

    def palette(self, name):
        lines = self.read(name).split(b"\r\n")
        self.assertEqual(lines[:2], [b"JASC-PAL", b"0100"])
        count = int(lines[2])
        return [tuple(int(v) for v in line.split()) for line in lines[3:3 + count]]

    def test_fewer_colours_than_asked_for_are_said_and_named(self):
        from PIL import Image as PilImage
        tiles = PilImage.new("RGB", (92, 4))
        tiles.putdata([(x * 2, 255 - x, 40) for _ in range(4) for x in range(92)])
        tiles.save(self.path("tiles.bmp"))
        process = self.tool("from-image", "tiles.bmp", "d.pal", "--colours", "200")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertTrue(process.stdout.endswith(self.text(
            b"every colour kept exactly.\nThe pictures hold fewer colours than --colours 200 asks for: the palette "
            b"holds 92 colours.\nThe image's entries 0-91 hold them: preview with --entries 92.\n")), process.stdout)
        self.assertEqual(len(self.palette("d.pal")), 92)

    def test_from_a_picture_to_the_device(self):
        """The whole path a user takes: from-image, sovrelin, check, preview."""
        photo(self.rng, 160, 100, patch=(230, 20, 200)).save(self.path("splash.png"))
        match = self.note(self.tool("from-image", "splash.png", "splash.pal"))
        self.assertEqual((match.group(1), match.group(2), match.group(3)), (b"256", b"1", b"16,000"))
        self.write("vexa.bin", b"FIRMWARE")
        image = self.convert("splash.pal", False)
        self.assertEqual(self.tool("check", "vexapal.bin", "splash.pal").returncode, 0)
        process = self.tool("preview", "vexapal.bin", "splash.png", "preview.png")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(b"mean " + match.group(5) + b",", process.stdout, "the error from-image says is preview's")
        from PIL import Image as PilImage
        shown = PilImage.open(self.path("preview.png"))
        entry_of_patch = shown.getpixel((84, 54))
        self.assertEqual(entry(image, entry_of_patch), (230, 20, 200), "the rare colour keeps an entry")
        # The same bytes on every run, and on both platforms: the digest is
        # this picture's palette as the Linux build makes it, so the run under
        # Wine compares the two builds (a change to the quantiser renews it).
        first = self.read("splash.pal")
        self.assertEqual(self.tool("from-image", "splash.png", "again.pal").returncode, 0)
        self.assertEqual(self.read("again.pal"), first)
        # The entries, without the tool's mark after them.
        entries, mark = first.rsplit(b"# sovrelin-tool from-image ", 1)
        self.assertEqual(mark[16:], b"\r\n")
        self.assertEqual(hashlib.sha256(entries).hexdigest(), self.SPLASH_PALETTE)
        # The dithered preview's entry numbers likewise.
        process = self.tool("preview", "vexapal.bin", "splash.png", "dithered.png", "--dither")
        self.assertEqual(process.returncode, 0, process.stderr)
        indices = bytes(PilImage.open(self.path("dithered.png")).getdata())
        self.assertEqual(hashlib.sha256(indices).hexdigest(), self.SPLASH_DITHERED)

    def test_colours_two_pictures_and_exact_colours(self):
        photo(self.rng, 120, 80).save(self.path("a.png"))
        photo(self.rng, 30, 20).save(self.path("b.png"))
        for form in (["--colours", "16"], ["--colours=16"]):
            with self.subTest(form=form):
                self.note(self.tool("from-image", "a.png", "out.pal", *form))
                self.assertEqual(len(self.palette("out.pal")), 16)
        match = self.note(self.tool("from-image", "a.png", "b.png", "two.pal"))
        self.assertEqual((match.group(2), match.group(3)), (b"2", b"10,200"))
        # The worst picture is the one that preview shows with the larger
        # mean error through the palette, with that error.
        import re
        self.write("vexa.bin", b"FIRMWARE")
        self.convert("two.pal", False)
        means = {}
        for name in ("a.png", "b.png"):
            shown = self.tool("preview", "vexapal.bin", name, "shown-" + name).stdout
            means[name.encode()] = re.search(rb"mean (\d+\.\d\d)", shown).group(1)
        worst = max(means, key=lambda name: float(means[name]))
        self.assertNotEqual(means[b"a.png"], means[b"b.png"])
        self.assertEqual((match.group(7), match.group(8)), (worst, means[worst]))
        from PIL import Image as PilImage
        few = PilImage.new("RGB", (4, 2))
        few.putdata([(9, 9, 9), (200, 0, 0), (9, 9, 9), (0, 0, 255), (0, 0, 255), (9, 9, 9), (7, 7, 7), (200, 0, 0)])
        few.save(self.path("few.png"))
        self.write("keep.gpl", gimp([(1, 1, 1), (2, 2, 2)]))
        match = self.note(self.tool("from-image", "few.png", "few.pal", "--keep", "keep.gpl"))
        self.assertIsNotNone(match.group(9))
        self.assertEqual(self.palette("few.pal"), [(1, 1, 1), (2, 2, 2), (9, 9, 9), (200, 0, 0), (0, 0, 255),
                                                   (7, 7, 7)])

    def test_kept_colours_never_make_the_count_line_longer_than_asked(self):
        """The count line is N however many of the N entries are kept, and the
        converter gives the device the kept colours first, then the made ones."""
        photo(self.rng, 60, 40).save(self.path("photo.png"))
        self.write("vexa.bin", b"FIRMWARE")
        for kept, colours in ((0, 256), (16, 16), (15, 16), (255, 256), (256, 256), (1, 1)):
            with self.subTest(kept=kept, colours=colours):
                keep = [(n, 255 - n, (n * 7) % 256) for n in range(kept)]
                self.write("keep.gpl", gimp(keep))
                keeping = ["--keep", "keep.gpl"] if kept else []
                process = self.tool("from-image", "photo.png", "out.pal", *keeping, "--colours", str(colours))
                if kept == colours:
                    # The pictures had no entry left: the note says so.
                    summary, _, rest = process.stdout.partition(b"\n")
                    process.stdout = summary + b"\n"
                    if colours < 256:
                        named, _, rest = rest.partition(b"\n")
                        self.assertEqual(named.rstrip(b"\r"), b"The image's entry 0 holds it: preview with --entries 1."
                                         if colours == 1 else b"The image's entries 0-%d hold them: preview with "
                                                              b"--entries %d." % (colours - 1, colours))
                    self.assertEqual(rest, self.text(b"keep.gpl: its %d colour%s every entry (--colours %d), so the "
                                                     b"pictures chose no colour\n" % (
                                                         kept, b" fills" if kept == 1 else b"s fill", colours)))
                self.note(process)
                made = self.palette("out.pal")
                self.assertEqual(len(made), colours)
                self.assertEqual(made[:kept], keep)
                image = self.convert("out.pal", False)
                self.assertEqual([entry(image, n) for n in range(colours)], made)

    def test_kept_colours_that_repeat_are_named(self):
        photo(self.rng, 30, 20).save(self.path("photo.png"))
        keep = [(n, 0, 0) for n in range(16)] + [(n % 16, 0, 0) for n in range(16, 240)] + [(9, 9, 9), (9, 9, 9)]
        self.write("keep.gpl", gimp(keep))
        process = self.tool("from-image", "photo.png", "out.pal", "--keep", "keep.gpl")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertTrue(process.stdout.endswith(self.text(
            b"keep.gpl: entries 16-239, 241 repeat earlier colours: 17 distinct\n")), process.stdout)
        self.write("keep.gpl", gimp([(1, 2, 3), (4, 5, 6), (1, 2, 3)]))
        process = self.tool("from-image", "photo.png", "out.pal", "--keep", "keep.gpl", "--colours", "3")
        self.assertTrue(process.stdout.endswith(self.text(
            b"keep.gpl: entry 2 repeats an earlier colour: 2 distinct\n"
            b"keep.gpl: its 3 colours fill every entry (--colours 3), so the pictures chose no colour\n")),
            process.stdout)

    def test_bad_inputs_are_refused_and_leave_no_file(self):
        photo(self.rng, 20, 20).save(self.path("ok.png"))
        self.write("notes.txt", b"not a picture")
        self.write("keep.gpl", gimp([(n, n, n) for n in range(20)]))
        self.write("bad.gpl", b"GIMP Palette\n1 2\n")
        cases = [
            (["notes.txt", "out.pal"], b"notes.txt: cannot read the picture: not a PNG, JPEG, BMP or GIF picture\n"),
            (["ok.png", "missing.png", "out.pal"], b"missing.png: no such file\n"),
            (["ok.png", "out.pal", "--keep", "bad.gpl"],
             b"bad.gpl: line 2: not a colour line (red, green and blue from 0 to 255, then a name): \"1 2\" (format: "
             b"GIMP palette)\n"),
            (["ok.png", "out.pal", "--keep", "keep.gpl", "--colours", "16"],
             b"keep.gpl: 20 colours to keep, more than the 16 the palette is to hold (--colours)\n"),
            (["ok.png", "out.pal", "--colours", "0"],
             b"--colours needs a number from 1 to 256\nsovrelin-tool: try 'sovrelin-tool from-image --help'\n"),
            (["ok.png", "out.pal", "--colours", "257"],
             b"--colours needs a number from 1 to 256\nsovrelin-tool: try 'sovrelin-tool from-image --help'\n"),
            (["out.pal"], b"from-image needs PICTURE... OUT.pal: PICTURE is missing\n"
                          b"sovrelin-tool: try 'sovrelin-tool from-image --help'\n"),
            (["ok.png", "ok.png"], b"ok.png: is the same file as the input ok.png; give the output another name\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = self.files()
                process = self.tool("from-image", *args)
                self.assertEqual(process.returncode, 2)
                self.assertEqual(process.stdout, b"")
                self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message))
                self.assertEqual(self.files(), before)


class Threads(ToolCase):
    """The picture verbs give the same bytes and notes on any number of threads."""

    def pictures(self):
        """Pictures large enough for threads: a photo of many colours (the
        search merges them into cells), a drawing of flat shapes over soft
        gradients, and pixel art of a few dozen colours, enlarged."""
        from PIL import Image as PilImage, ImageDraw
        photo(self.rng, 560, 400).save(self.path("photo.png"))
        drawing = PilImage.new("RGB", (600, 400))
        drawing.putdata([(x * 255 // 600, 90 + y * 100 // 400, 200 - x * 150 // 600)
                         for y in range(400) for x in range(600)])
        draw = ImageDraw.Draw(drawing)
        for k in range(12):
            box = [self.rng.randrange(560) for _ in range(2)]
            draw.ellipse(box + [box[0] + 40 + k * 5, box[1] + 30 + k * 3], fill=tuple(self.colours(1)[0]))
        drawing.save(self.path("drawing.png"))
        sprite = PilImage.new("RGB", (130, 100))
        colours = self.colours(40)
        sprite.putdata([colours[(x // 7 + y // 5 * 3) % len(colours)] for y in range(100) for x in range(130)])
        sprite.resize((520, 400), PilImage.NEAREST).save(self.path("sprite.png"))
        return ["photo.png", "drawing.png", "sprite.png"]

    def test_the_same_bytes_on_any_number_of_threads(self):
        import re
        self.write("vexa.bin", b"")
        for picture in self.pictures():
            stem = picture[:-4]
            made = []
            for jobs in ("1", "2", "3", "8"):
                process = self.tool("from-image", picture, "%s-%s.pal" % (stem, jobs), "--jobs", jobs, "--force")
                self.assertEqual(process.returncode, 0, process.stderr)
                made.append((process.stdout, self.read("%s-%s.pal" % (stem, jobs))))
            self.assertEqual(made, [made[0]] * 4, picture)
            distinct = int(re.search(rb"([\d,]+) distinct", made[0][0]).group(1).replace(b",", b""))
            if stem == "photo":
                self.assertGreater(distinct, 16384, "the photo takes the merged cells' way")
            if stem == "sprite":
                self.assertLessEqual(distinct, 256)
            os.replace(self.path("%s-1.pal" % stem), self.path("%s.pal" % stem))
            self.convert("%s.pal" % stem, False)
            for dither in ([], ["--dither"]):
                shown = []
                for jobs in ("1", "2", "3", "8"):
                    out = "%s-%s%s.png" % (stem, jobs, "-d" if dither else "")
                    process = self.tool("preview", "vexapal.bin", picture, out, "--jobs", jobs, *dither)
                    self.assertEqual(process.returncode, 0, process.stderr)
                    shown.append((process.stdout, self.read(out)))
                self.assertEqual(shown, [shown[0]] * 4, (picture, dither))

    def test_a_count_of_threads_that_is_none_is_refused(self):
        photo(self.rng, 40, 30).save(self.path("ok.png"))
        self.write("vexa.bin", b"")
        message = b"--jobs needs a number of threads, 1 or more\nsovrelin-tool: try 'sovrelin-tool %s --help'\n"
        for verb, args in (("from-image", ["ok.png", "out.pal"]), ("preview", ["vexa.bin", "ok.png", "out.png"])):
            for value in (["--jobs", "0"], ["--jobs", "many"], ["--jobs=-2"], ["--jobs", ""]):
                with self.subTest(verb=verb, value=value):
                    before = self.files()
                    process = self.tool(verb, *args, *value)
                    self.assertEqual(process.returncode, 2)
                    self.assertEqual(process.stdout, b"")
                    self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message % verb.encode()))
                    self.assertEqual(self.files(), before)
        # A count past the most there may be is taken as the most.
        process = self.tool("from-image", "ok.png", "out.pal", "--jobs", "100000000000000000000")
        self.assertEqual(process.returncode, 0, process.stderr)


class WindowsNames(ToolCase):
    """Names in any script on any Windows: the tool takes its command line and names as UTF-16."""

    def environments(self):
        locales = tempfile.mkdtemp(prefix="sovrelin-locales-")
        self.addCleanup(shutil.rmtree, locales, True)
        subprocess.run(["localedef", "-i", "ru_RU", "-f", "UTF-8", os.path.join(locales, "ru_RU.UTF-8")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return [("English, code page 1252", {"LANG": "C.UTF-8"}),
                ("Russian, code page 1251", {"LANG": "ru_RU.UTF-8", "LC_ALL": "ru_RU.UTF-8", "LOCPATH": locales})]

    def test_cyrillic_names_in_and_out(self):
        if not WINE:
            self.skipTest("names are bytes on Linux, which hold any script already")
        self.write("палитра.gpl", gimp([(1, 2, 3), (4, 5, 6)]))
        for what, env in self.environments():
            with self.subTest(what):
                if self.exists("выход.pal"):
                    os.remove(self.path("выход.pal"))
                process = self.tool("import", "палитра.gpl", "выход.pal", env=env)
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertEqual(process.stdout, "Imported 2 colours from палитра.gpl (GIMP palette).\r\n"
                                 .encode("utf-8"))
                self.assertEqual(self.read("выход.pal"), tool_jasc([(1, 2, 3), (4, 5, 6)]))
                process = self.tool("import", "нет.gpl", "выход.pal", env=env)
                self.assertEqual(process.stderr, "sovrelin-tool: нет.gpl: no such file\r\n".encode("utf-8"))
                process = self.tool("decode", "образ.bin", "выход.pal", env=env)
                self.assertEqual(process.stderr, "sovrelin-tool: образ.bin: no such file\r\n".encode("utf-8"))


def main():
    global TOOL, EXE, WINE, WINE_ENV, COMPLETION, SANITIZED
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--completion")
    parser.add_argument("--sanitized", action="store_true", help="the executable runs under sanitizers")
    options, rest = parser.parse_known_args()
    TOOL = os.path.abspath(options.tool)
    EXE = os.path.abspath(options.exe)
    COMPLETION = options.completion and os.path.abspath(options.completion)
    SANITIZED = options.sanitized
    if options.wine:
        WINE = options.wine
        WINE_ENV = wine_environment(tempfile.mkdtemp(prefix="sovrelin-tool-wine-"))
        subprocess.run(["wineserver", "-p"], env=WINE_ENV, check=True)
        subprocess.run([WINE, "wineboot", "-i"], env=WINE_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        if WINE:
            subprocess.run(["wineserver", "-k"], env=WINE_ENV)
            shutil.rmtree(WINE_ENV["HOME"], ignore_errors=True)


if __name__ == "__main__":
    main()
