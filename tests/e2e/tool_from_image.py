"""End-to-end cases of sovrelin-tool: from-image: palettes made for pictures, and the same bytes on any number of
threads."""

import hashlib
import os
import resource
import shutil

from tool_cases import (WINE, entry, ToolCase, gimp, photo)


class FromImage(ToolCase):
    SPLASH_PALETTE = "c798350cb3bee91f7e19637d29dd3a4b09633f50d5ddf1b6db604d17e7ef01b7"
    SPLASH_DITHERED = "665cb83da2012e823d0328bb5677d8ebae39bd7c6323a44e4a02a9001a736cb0"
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
            for dither in ([], ["--dither"], ["--dither=ordered"]):
                shown = []
                for jobs in ("1", "2", "3", "8"):
                    out = "%s-%s%s.png" % (stem, jobs, "-" + dither[0].strip("-") if dither else "")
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


class OneRun(ToolCase):
    """from-image --preview: the palette and every picture's preview in one run, each picture read once."""

    def pictures(self):
        # Large enough for threads (a picture of under 200,000 pixels keeps to one).
        photo(self.rng, 600, 400).save(self.path("photo.png"))
        photo(self.rng, 90, 60, patch=(20, 200, 60)).save(self.path("icon.bmp"))
        return ["photo.png", "icon.bmp"]

    def two_step(self, palette, pictures, options, colours):
        """The previews as sovrelin and preview make them from the palette, into the folder two/."""
        os.mkdir(self.path("two"))
        self.convert(palette, False)
        entries = [] if "--entries" in options else ["--entries", str(colours)]
        process = self.tool("preview", "vexapal.bin", *pictures, "two", *options, *entries)
        self.assertEqual(process.returncode, 0, process.stderr)
        return process.stdout

    def test_the_previews_are_those_of_the_two_steps_on_any_number_of_threads(self):
        pictures = self.pictures()
        self.write("vexa.bin", b"")
        cases = [([], 16, ".png"), (["--dither"], 16, ".png"), (["--dither=ordered", "--dither-strength", "60"], 16, ".png"),
                 (["--entries", "200"], 64, ".png"),
                 (["--suffix=-raw"], 256, ".raw")]
        for options, colours, form in cases:
            with self.subTest(options=options, colours=colours):
                for folder in ["two"] + ["one-%s" % jobs for jobs in ("1", "2", "3", "8")]:
                    shutil.rmtree(self.path(folder), ignore_errors=True)
                made = None
                for jobs in ("1", "2", "3", "8"):
                    folder = "one-%s" % jobs
                    os.mkdir(self.path(folder))
                    extra = ["--preview-to", "raw"] if form == ".raw" else []
                    process = self.tool("from-image", *pictures, "p.pal", "--colours", str(colours), "--preview",
                                        folder, "--jobs", jobs, *options, *extra)
                    self.assertEqual(process.returncode, 0, process.stderr)
                    outputs = (process.stdout, self.read("p.pal"),
                               [self.read(os.path.join(folder, name)) for name in sorted(os.listdir(self.path(folder)))])
                    self.assertEqual(outputs, made or outputs, "the same at --jobs %s" % jobs)
                    made = outputs
                suffix = options[0][len("--suffix="):] if options and options[0].startswith("--suffix=") else ""
                preview_options = [option for option in options if not option.startswith("--suffix")]
                if form == ".raw":
                    preview_options += ["--to", "raw", "--suffix", suffix]
                notes = self.two_step("p.pal", pictures, preview_options, colours)
                names = sorted(name[:-4] + suffix + form for name in pictures)
                self.assertEqual(sorted(os.listdir(self.path("two"))), names)
                self.assertEqual(made[2], [self.read(os.path.join("two", name)) for name in names])
                # The notes: the palette's, then each preview's as preview says it, through the palette.
                self.assertTrue(made[0].endswith(notes.replace(b"through vexapal.bin", b"through p.pal")), made[0])
                self.assertTrue(made[0].startswith(b"Made %d colours for 2 pictures" % colours), made[0])

    def test_options_for_the_previews_need_the_folder(self):
        photo(self.rng, 20, 20).save(self.path("ok.png"))
        self.write("a-file", b"")
        os.mkdir(self.path("shown"))
        self.write("shown/ok.png", b"\x89PNG\r\n\x1a\n not the tool's")
        for args, message in [
            (["--dither"], b"--dither is for the previews from-image writes with --preview DIR; give --preview DIR, "
                           b"or use preview\nsovrelin-tool: try 'sovrelin-tool from-image --help'\n"),
            (["--preview-to", "raw"], b"--preview-to is for the previews from-image writes with --preview DIR; give "
                                      b"--preview DIR, or use preview\nsovrelin-tool: try 'sovrelin-tool from-image "
                                      b"--help'\n"),
            (["--preview", "shown", "--preview-to", "jpg"],
             b"--preview-to needs png, raw or c\nsovrelin-tool: try 'sovrelin-tool from-image --help'\n"),
            (["--preview", "missing"], b"--preview needs an existing folder to write the previews into, and missing "
                                       b"is not one\n"),
            (["--preview", "a-file"], b"--preview needs an existing folder to write the previews into, and a-file "
                                      b"is not one\n"),
            (["--preview", "shown"], b"shown/ok.png is a PNG picture that sovrelin-tool did not write; preview "
                                     b"writes its preview into shown: --suffix names the previews apart from it "
                                     b"(--force replaces it)\n"),
            (["--preview", "."], b"./ok.png: is the same file as the input ok.png; give the output another name\n"),
        ]:
            with self.subTest(args=args):
                before = self.files()
                process = self.tool("from-image", "ok.png", "out.pal", *args)
                self.assertEqual((process.returncode, process.stdout), (2, b""))
                self.assertEqual(process.stderr, self.text(b"sovrelin-tool: " + message))
                self.assertEqual(self.files(), before)
        # With --force the picture that was there is replaced by its preview.
        process = self.tool("from-image", "ok.png", "out.pal", "--preview", "shown", "--force")
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn(b"tEXtSoftware\0sovrelin-tool preview", self.read("shown/ok.png"))

    def test_a_picture_that_cannot_be_read_leaves_nothing_written(self):
        """The palette is for every picture given: without one of them it is not made, nor any preview."""
        photo(self.rng, 30, 20).save(self.path("a.png"))
        self.write("b.png", b"\x89PNG\r\n\x1a\n cut short")
        os.mkdir(self.path("shown"))
        process = self.tool("from-image", "a.png", "b.png", "out.pal", "--preview", "shown")
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"b.png", process.stderr)
        self.assertFalse(os.path.exists(self.path("out.pal")))
        self.assertEqual(os.listdir(self.path("shown")), [])

    def test_a_preview_that_cannot_be_written_is_named_and_the_others_go_on(self):
        if WINE:
            self.skipTest("a limit on a file's size is a Linux process's: under Wine it ends Wine itself")
        photo(self.rng, 30, 20).save(self.path("a.png"))
        photo(self.rng, 120, 80).save(self.path("b.png"))
        os.mkdir(self.path("shown"))
        # The palette and a's 600 entry numbers fit under the limit on a file's size; b's 9,600 do not.
        process = self.tool("from-image", "a.png", "b.png", "out.pal", "--colours", "16", "--preview", "shown",
                            "--preview-to", "raw", limits=[(resource.RLIMIT_FSIZE, 4000)])
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"previewed 1 of 2 pictures; 1 failed\n", process.stdout)
        self.assertRegex(process.stderr, rb"shown/b\.raw: cannot write: ")
        self.assertEqual(sorted(os.listdir(self.path("shown"))), ["a.raw"])
        self.assertTrue(os.path.exists(self.path("out.pal")), "the palette, made for every picture, is kept")
