"""End-to-end cases of sovrelin-tool: the command line: help, usage errors, operands named by what they are
or in each other's places, standard input, the completion, names on Windows."""

import os
import pty
import select
import shutil
import subprocess
import tempfile
import time
from support import WAIT_LIMIT

from tool_cases import (WINE, COMPLETION, VERBS, FORMATS, tool_jasc, OLD_PALETTE, random_image, ToolCase, gimp, riff)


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
                 (["preview", "a", "b", "c", "--dither", "ordered"],
                  b"'ordered' is no file; did you mean --dither=ordered? (a bare --dither takes no word after it)\n",
                  b"preview "),
                 (["preview", "a", "b", "c", "--dither=speckled"],
                  b"--dither takes one of none, diffusion, ordered (--dither alone is diffusion)\n", b"preview "),
                 (["preview", "a", "b", "c", "--dither-strength", "50"],
                  b"--dither-strength scales a dither: give --dither or --dither=ordered with it\n", b"preview "),
                 (["preview", "a", "b", "c", "--dither=none", "--dither-strength", "50"],
                  b"--dither-strength scales a dither: give --dither or --dither=ordered with it\n", b"preview "),
                 (["preview", "a", "b", "c", "--dither=ordered", "--dither-strength", "101"],
                  b"--dither-strength needs a number from 0 to 100\n", b"preview "),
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
        self.assertEqual(self.complete("preview", "vexapal.bin", "a.png", "b", "--to", ""), ["c", "png", "raw"])
        self.assertEqual(self.complete("preview", "a", "b", "--to", "=", "r"), ["raw"])
        self.assertEqual(self.complete("decode", "vexapal.bin", "b", "--to", "a"), ["aco", "act", "ase"])
        self.assertEqual(self.complete("show", "vexa"), ["vexapal.bin"])
        self.assertEqual(self.complete("help", "de"), ["decode"])
        # A dither's mode only after its equals sign: a bare --dither is followed by an operand.
        self.assertEqual(self.complete("preview", "a", "b", "c", "--dither", "=", ""), ["diffusion", "none", "ordered"])
        self.assertEqual(self.complete("from-image", "a", "b", "--dither", "=", "o"), ["ordered"])
        self.assertEqual(self.complete("preview", "a", "b", "c", "--dither", "vexa"), ["vexapal.bin"])
        self.assertEqual(self.complete("preview", "a", "b", "c", "--dith"), ["--dither", "--dither-strength"])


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
