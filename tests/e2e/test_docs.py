#!/usr/bin/env python3
"""Every example of the README, the user's guide and the manual pages, run as
a user types it, under POSIX sh (dash), beside the built programs: the first
run, the whole job, the tour's blocks and commands in the examples folder
(each block's printed text must be what it prints, and the pictures in
docs/pictures what the tool makes), the guide's, and the manual pages'
examples in a folder that holds the files they name. Then every verb, option
and format is named where a user looks for it.

    test_docs.py --exe build/sovrelin --tool build/sovrelin-tool
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import unittest

from support import WAIT_LIMIT, TemporaryDirectoryCase
from test_package import SOURCE_DIR, markdown_section

EXE = None
TOOL = None
# The converter's last message, as iconv shows it and as it prints it.
CONVERTED = "Прошивка МК палитры записана в файл vexapal.bin".encode()
CONVERTED_CP866 = "Прошивка МК палитры записана в файл vexapal.bin".encode("cp866")
FENCE = re.compile(r"^( *)```(\w*)\n(.*?)^\1```\n", re.M | re.S)
SPAN = re.compile(r"`([^`]+)`")


def read_source(*path):
    with open(os.path.join(SOURCE_DIR, *path), encoding="utf-8") as f:
        return f.read()


def examples(text):
    """Each sh block of a text, with the plain block right after it, which is what it prints, or None."""
    blocks = [(match.start(), match.end(), match.group(2), re.sub(r"(?m)^" + match.group(1), "", match.group(3)))
              for match in FENCE.finditer(text)]
    found = []
    for number, (_, end, kind, body) in enumerate(blocks):
        if kind != "sh":
            continue
        following = blocks[number + 1] if number + 1 < len(blocks) else None
        printed = None
        if following and following[2] == "" and not text[end:following[0]].strip():
            printed = following[3]
        found.append((body, printed))
    return found


def commands_in_text(text):
    """The commands a text names in its running prose, outside its blocks: the
    spans that start with one of the programs and hold no word to fill in."""
    prose = FENCE.sub("", text)
    found = []
    for span in (" ".join(span.split()) for span in SPAN.findall(prose)):
        if span.startswith("source <(sovrelin-tool "):
            found.append(span)
        elif re.match(r"(cat \S+ \| )?sovrelin(-tool)? \S", span) and "..." not in span and \
                not re.search(r"\b[A-Z]{2,}\b", span):
            found.append(span)
    return found


def manual_examples(page):
    """The lines of the EXAMPLES section's no-fill blocks, as the page's reader sees them."""
    text = read_source("docs", page)
    section = text.split("\n.SH EXAMPLES\n", 1)[1].split("\n.SH ", 1)[0]
    blocks = re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.M | re.S)
    return [[line.replace("\\-", "-") for line in block.splitlines() if line] for block in blocks]


def photo(rng, width, height):
    """A picture of smooth areas with grain, drawn here."""
    from PIL import Image
    picture = Image.new("RGB", (width, height))
    picture.putdata([(min(255, 30 + x * 180 // width + rng.randrange(12)), min(255, 50 + y * 150 // height),
                      min(255, 90 + (x + y) * 80 // (width + height) + rng.randrange(12)))
                     for y in range(height) for x in range(width)])
    return picture


class DocsCase(TemporaryDirectoryCase):
    def setUp(self):
        super().setUp()
        os.makedirs(self.path("bin"))
        shutil.copy(EXE, self.path("bin/sovrelin"))
        shutil.copy(TOOL, self.path("bin/sovrelin-tool"))
        self.environment = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ["PATH"])
        self.rng = random.Random(self.id())

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def run_sh(self, commands, folder, shell="dash"):
        return subprocess.run([shell, "-e", "-c", commands], cwd=folder, env=self.environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=WAIT_LIMIT)

    def examples_after_first_run(self):
        """A copy of the examples folder, converted as the first run leaves it."""
        folder = self.path("examples")
        shutil.copytree(os.path.join(SOURCE_DIR, "examples"), folder)
        process = self.run_sh("sovrelin default.pal N </dev/null", folder)
        self.assertIn(CONVERTED_CP866, process.stdout)
        return folder

    def run_examples(self, text, folder, prose=None):
        """Every sh block of the text in order, each printing exactly its printed block; then the commands of
        the prose (the text's own unless given)."""
        blocks = examples(text)
        self.assertTrue(blocks)
        for commands, printed in blocks:
            with self.subTest(block=commands):
                process = self.run_sh(commands, folder)
                self.assertEqual(process.returncode, 0, process.stderr.decode())
                self.assertEqual(process.stderr, b"")
                if printed is not None:
                    self.assertEqual(process.stdout.decode(), printed)
        for command in commands_in_text(text if prose is None else prose):
            with self.subTest(command=command):
                process = self.run_sh(command, folder, shell="bash" if command.startswith("source") else "dash")
                self.assertEqual(process.returncode, 0, process.stderr.decode())

    def fixture_of_your_own(self):
        """A folder as the manual pages' examples describe it: a vexa.bin of a
        device, a palette my.pal, two pictures, the fixed colours and a GIMP palette."""
        folder = self.path("device")
        os.makedirs(folder)
        with open(os.path.join(folder, "vexa.bin"), "wb") as f:
            f.write(bytes(self.rng.randrange(256) for _ in range(255)))
        colours = [(self.rng.randrange(256), self.rng.randrange(256), self.rng.randrange(256)) for _ in range(40)]
        with open(os.path.join(folder, "my.pal"), "wb") as f:
            f.write(b"JASC-PAL\r\n0100\r\n40\r\n" + b"".join(b"%d %d %d\r\n" % c for c in colours))
        with open(os.path.join(folder, "system.pal"), "wb") as f:
            f.write(b"JASC-PAL\r\n0100\r\n4\r\n0 0 0\r\n255 255 255\r\n255 0 0\r\n0 0 255\r\n")
        with open(os.path.join(folder, "sunset.gpl"), "w") as f:
            f.write("GIMP Palette\nName: sunset\n#\n" + "".join("%3d %3d %3d\tc%d\n" % (c + (n,))
                                                              for n, c in enumerate(colours[:12])))
        photo(self.rng, 120, 80).save(os.path.join(folder, "splash.png"))
        photo(self.rng, 40, 30).save(os.path.join(folder, "logo.png"))
        return folder


class FirstRun(DocsCase):
    def test_the_first_run_works_in_dash(self):
        block = examples(markdown_section(read_source("README.md"), "## First run"))[0][0]
        shutil.copytree(os.path.join(SOURCE_DIR, "examples"), self.path("examples"))
        os.makedirs(self.path("build/release"))
        shutil.copy(EXE, self.path("build/release/sovrelin"))
        process = subprocess.run(["dash", "-c", block], cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT_LIMIT)
        self.assertEqual(process.stderr, b"")
        self.assertTrue(process.stdout.startswith(b"status 0\n"), process.stdout)
        self.assertIn(CONVERTED, process.stdout)
        self.assertEqual(os.path.getsize(self.path("examples/vexapal.bin")), 1024)


class WholeJob(DocsCase):
    def test_a_folder_of_pictures_to_a_checked_image_and_the_devices_pictures(self):
        from PIL import Image
        [(block, _)] = examples(markdown_section(read_source("README.md"), "## The whole job"))
        folder = self.fixture_of_your_own()
        os.makedirs(os.path.join(folder, "pictures"))
        shutil.copy(os.path.join(SOURCE_DIR, "examples", "sunset.png"), os.path.join(folder, "pictures"))
        shutil.move(os.path.join(folder, "logo.png"), os.path.join(folder, "pictures"))
        process = self.run_sh(block, folder)
        self.assertEqual(process.returncode, 0, process.stderr.decode())
        self.assertIn(b"The template area matches vexa.bin.", process.stdout)
        self.assertIn(b"previewed 2 of 2 pictures", process.stdout)
        with open(os.path.join(folder, "vexapal.bin"), "rb") as f:
            image = f.read()
        self.assertEqual(len(image), 1024)
        for name in ("sunset.png", "logo.png"):
            with self.subTest(picture=name):
                shown = Image.open(os.path.join(folder, "shown", name))
                self.assertEqual(shown.mode, "P")
                self.assertEqual(bytes(shown.getpalette()), image[256:])

    def test_a_step_that_fails_stops_the_block(self):
        [(block, _)] = examples(markdown_section(read_source("README.md"), "## The whole job"))
        folder = self.fixture_of_your_own()
        os.makedirs(os.path.join(folder, "pictures"))
        with open(os.path.join(folder, "pictures", "notes.txt"), "w") as f:
            f.write("not a picture\n")
        process = self.run_sh(block, folder)
        self.assertEqual(process.returncode, 2)
        self.assertFalse(os.path.exists(os.path.join(folder, "vexapal.bin")))


class Tour(DocsCase):
    PICTURES = ("sunset-preview.png", "sunset-dithered.png", "sunset-ordered.png", "sunset-16.png")

    def test_every_example_of_the_tour_prints_what_it_shows(self):
        readme = read_source("README.md")
        folder = self.examples_after_first_run()
        self.run_examples(markdown_section(readme, "## A short tour of sovrelin-tool"), folder, prose=readme)
        # The pictures the README shows are what the tool made here.
        for picture in self.PICTURES:
            with self.subTest(picture=picture):
                self.assertIn("docs/pictures/" + picture, readme)
                with open(os.path.join(folder, picture), "rb") as made, \
                        open(os.path.join(SOURCE_DIR, "docs", "pictures", picture), "rb") as shown:
                    self.assertEqual(made.read(), shown.read(), picture)


class Guide(DocsCase):
    def test_every_example_of_the_guide_prints_what_it_shows(self):
        guide = read_source("docs", "guide.md")
        packages = markdown_section(guide, "## Packages")
        self.run_examples(guide.replace(packages, ""), self.examples_after_first_run())
        # The package builds run from the source tree, as the package part of tools/check runs them.
        check = read_source("tools", "check")
        for commands, _ in examples(packages):
            for line in commands.splitlines():
                with self.subTest(line=line):
                    self.assertRegex(check, r"(?m)^ +%s$" % re.escape(line.split("#")[0].strip()))

    def test_its_links_lead_to_its_sections(self):
        guide = read_source("docs", "guide.md")
        anchors = {re.sub(r"[^a-z0-9 -]", "", title.lower()).replace(" ", "-")
                   for title in re.findall(r"^## (.+)$", guide, re.M)}
        for link in re.findall(r"\]\(#([^)]+)\)", guide) + re.findall(r"docs/guide\.md#([^)]+)\)",
                                                                       read_source("README.md")):
            with self.subTest(link=link):
                self.assertIn(link, anchors)


class ManualPages(DocsCase):
    def test_the_examples_work_in_a_folder_of_your_own(self):
        folder = self.fixture_of_your_own()
        [flash] = manual_examples("sovrelin.1")[1:]
        [tool_lines] = manual_examples("sovrelin-tool.1")
        self.assertTrue(flash[0].startswith("sovrelin my.pal Y "), "the tool's examples take its image")
        for command in flash + tool_lines:
            with self.subTest(command=command):
                process = self.run_sh(command, folder)
                self.assertEqual(process.returncode, 0, process.stderr.decode())


class EveryVerbDocumented(unittest.TestCase):
    def test_the_pages_readme_guide_and_package_name_every_verb_option_and_format(self):
        usage = subprocess.run([TOOL, "--help"], stdout=subprocess.PIPE, check=True, timeout=WAIT_LIMIT).stdout
        verbs = [verb.decode() for verb in re.findall(rb"^  ([a-z][a-z-]*)  ", usage, re.M)]
        self.assertIn("from-image", verbs)
        refusal = subprocess.run([TOOL, "import", "a", "b", "--format=?"], stderr=subprocess.PIPE,
                                 timeout=WAIT_LIMIT).stderr
        formats = re.search(rb"needs one of: ([a-z, ]+)", refusal).group(1).decode().split(", ")
        self.assertIn("ase", formats)
        readme = read_source("README.md")
        tour = markdown_section(readme, "## A short tour of sovrelin-tool")
        guide = markdown_section(read_source("docs", "guide.md"), "## Palette formats")
        page = read_source("docs", "sovrelin-tool.1").replace("\\-", "-")
        synopsis = page[page.index(".SH SYNOPSIS"):page.index("\n.SH", page.index(".SH SYNOPSIS") + 1)]
        for verb in verbs:
            with self.subTest(verb=verb):
                self.assertRegex(tour, r"(?m)^### .*`%s`" % re.escape(verb), "a heading of the README's tour")
                self.assertIn("sovrelin-tool " + verb, page, "manual page")
        for name in formats:
            with self.subTest(format=name):
                self.assertEqual(guide.count("| `%s` |" % name), 2, "the guide's tables of what is read and written")
                self.assertIn(".B %s\n" % name, page, "manual page")
        # Every option of every verb, from the verb's own help, in the page's
        # synopsis of that verb; the --format names in the help of the verbs that take it.
        for verb in verbs:
            help_text = subprocess.run([TOOL, "help", verb], stdout=subprocess.PIPE, check=True,
                                       timeout=WAIT_LIMIT).stdout.decode()
            lines = synopsis[synopsis.index(".B sovrelin-tool %s\n" % verb):]
            lines = lines[:lines.find(".br")]
            for option in re.findall(r"^  (--[a-z-]+)", help_text, re.M):
                if option == "--help":
                    continue
                with self.subTest(verb=verb, option=option):
                    self.assertIn(option, lines, "the manual page's synopsis")
            if re.search(r"^  --format", help_text, re.M):
                self.assertIn("The --format names: " + ", ".join(formats) + ".", help_text)
        # The Debian package's description names every verb.
        description = re.search(r'CPACK_DEBIAN_PACKAGE_DESCRIPTION "([^"]*)"', read_source("CMakeLists.txt")).group(1)
        for verb in verbs:
            with self.subTest(package_verb=verb):
                self.assertIn("(" + verb + ")", description)


def main():
    global EXE, TOOL
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--tool", required=True)
    options, rest = parser.parse_known_args()
    EXE = os.path.abspath(options.exe)
    TOOL = os.path.abspath(options.tool)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
