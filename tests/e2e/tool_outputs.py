"""End-to-end cases of sovrelin-tool: the files the verbs write: what may be replaced, what a name asks for, and the
safety of the write itself."""

import fcntl
import os
import pty
import random
import resource
import select
import shutil
import signal
import subprocess
import time
import zlib
import pictures
from support import WAIT_LIMIT, in_system_call

from tool_cases import (TOOL, WINE, SANITIZED, OLD_PALETTE, read_until_closed, random_image, ToolCase, gimp, act)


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
        # Dithered on one thread, 25 million pixels take several seconds: the line shows after one.
        width, height = 8192, 3000
        compressor = zlib.compressobj(1)
        row = b"\0" + bytes([90, 120, 150]) * width
        data = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()
        header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
        self.write("big.png", b"\x89PNG\r\n\x1a\n" + pictures.png_chunk(b"IHDR", header) +
                   pictures.png_chunk(b"IDAT", data) + pictures.png_chunk(b"IEND", b""))
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "preview", "img.bin", "big.png", "out.png", "--dither", "--jobs", "1"],
                                   cwd=self.dir,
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

    def test_an_interrupt_among_the_previews_of_from_image_leaves_no_partial_file(self):
        if WINE or SANITIZED:
            self.skipTest("millions of colours take minutes under Wine or the sanitizers")
        # Interrupted as it previews: the palette is whole (it was put in place
        # before the previews began), and no preview is left half written.
        names = self.noise_pngs(3, 800)
        os.mkdir(self.path("out"))
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "from-image", *names, "made.pal", "--colours", "16", "--preview", "out",
                                    "--dither", "--jobs", "1"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=slave, env=self.environment())
        os.close(slave)
        shown = b""
        deadline = time.monotonic() + WAIT_LIMIT
        while b"preview 1 of 3" not in shown and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 1)
            if ready:
                shown += os.read(master, 65536)
        process.send_signal(signal.SIGINT)
        shown += read_until_closed(master, process)
        os.close(master)
        process.communicate(timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, -signal.SIGINT)
        self.assertRegex(shown[shown.rindex(b"%"):], rb"^% *\r +\r$")
        self.assertEqual([name for name in self.files() + os.listdir(self.path("out")) if name.endswith(".tmp")], [])
        self.assertLess(len(os.listdir(self.path("out"))), 3)
        self.assertTrue(self.read("made.pal").startswith(b"JASC-PAL\r\n0100\r\n16\r\n"))
        from PIL import Image
        for name in os.listdir(self.path("out")):
            with Image.open(os.path.join(self.path("out"), name)) as finished:
                finished.load()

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
        for name in ("logo.data", "logo.c", "logo.pal", "logo.jpg"):
            for force in ([], ["--force"]):
                with self.subTest(name=name, force=force):
                    process = self.tool("preview", "img.bin", "pic.png", name, *force)
                    self.assertEqual((process.returncode, process.stderr), (2, self.text(
                        b"sovrelin-tool: %s: name a .png, .raw or .h, or give --to\n" % name.encode())))
                    self.assertFalse(self.exists(name))
        # --to says it where the name does not.
        self.assertEqual(self.tool("preview", "img.bin", "pic.png", "logo.data", "--to", "raw").returncode, 0)
        self.assertEqual(self.read("logo.data"), self.read("logo.raw"))
        # And the sheet is a PNG, never to a raw name.
        process = self.tool("png", "img.bin", "sheet.raw")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"sheet.raw is named as a raw preview (bare entry numbers)", process.stderr)

    def test_a_c_header_builds_and_holds_the_raw_entry_numbers(self):
        import shutil as tools
        compiler = tools.which("cc") or tools.which("gcc") or tools.which("clang")
        self.assertIsNotNone(compiler, "a C compiler to build the header with")
        self.write("main.c", b'#include <stdio.h>\n#include "shown/2x-sprite.h"\n#include "logo.h"\n'
                             b"int main(void) {\n"
                             b"    fwrite(logo, 1, sizeof logo, stdout);\n"
                             b"    fwrite(picture_2x_sprite, 1, sizeof picture_2x_sprite, stdout);\n"
                             b"    return LOGO_WIDTH == 6 && LOGO_HEIGHT == 4 ? 0 : 1;\n}\n")
        os.mkdir(self.path("shown"))
        self.write("2x.png", self.read("pic.png"))
        process = self.tool("preview", "img.bin", "pic.png", "logo.h")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertTrue(process.stdout.endswith(self.text(b"6 x 4 entries as the array logo\n")), process.stdout)
        self.assertTrue(self.read("logo.h").startswith(b"/* sovrelin-tool preview: pic.png through img.bin, 6 x 4 "
                                                        b"entry numbers, row by row */\n#ifndef LOGO_H\n"))
        # Into a folder, by --to, named as a C identifier where the file's name is none.
        process = self.tool("preview", "img.bin", "2x.png", "shown", "--to", "c", "--suffix", "-sprite")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(b"as the array picture_2x_sprite (2x-sprite is no C identifier)", process.stdout)
        self.assertEqual(self.tool("preview", "img.bin", "pic.png", "logo.raw").returncode, 0)
        built = subprocess.run([compiler, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-o",
                                self.path("shown-main"), self.path("main.c")], cwd=self.dir, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=WAIT_LIMIT)
        self.assertEqual(built.returncode, 0, built.stdout.decode())
        ran = subprocess.run([self.path("shown-main")], stdout=subprocess.PIPE, timeout=WAIT_LIMIT)
        self.assertEqual(ran.returncode, 0)
        self.assertEqual(ran.stdout, self.read("logo.raw") * 2)
        # The tool's own header is replaced; a header of the user's never is, but with --force.
        self.assertEqual(self.tool("preview", "img.bin", "pic.png", "logo.h").returncode, 0)
        self.write("mine.h", b"#define MINE 1\n")
        process = self.tool("preview", "img.bin", "pic.png", "mine.h")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"mine.h is a file of no kind sovrelin-tool knows; preview writes its preview", process.stderr)
        self.assertEqual(self.read("mine.h"), b"#define MINE 1\n")
        self.assertEqual(self.tool("preview", "img.bin", "pic.png", "mine.h", "--force").returncode, 0)
        # from-image writes the same headers beside its palette.
        os.mkdir(self.path("made"))
        process = self.tool("from-image", "pic.png", "made.pal", "--preview", "made", "--preview-to", "c")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertTrue(self.read("made/pic.h").startswith(b"/* sovrelin-tool preview: pic.png through made.pal"))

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
