"""End-to-end cases of sovrelin-tool: import and lint: palettes of every format read, written and marked, and the
converter's reading of JASC-PAL named where it differs from how a file looks."""

import io
import os

from tool_cases import (WINE, tool_jasc, OLD_PALETTE, random_image, ToolCase, gimp, paint_net, hex_list, act, riff,
                        be, ase, aco)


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
