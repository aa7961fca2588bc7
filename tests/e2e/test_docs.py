#!/usr/bin/env python3
"""The README's first run as a user types it, under POSIX sh (dash), in a copy
of the tree's examples beside the built converter; and the README's picture
sections, whose notes and pictures in docs/pictures must be what the tool
makes from the bundled example.

    test_docs.py --exe build/sovrelin --tool build/sovrelin-tool
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

from support import WAIT_LIMIT, TemporaryDirectoryCase
from test_package import SOURCE_DIR, readme_blocks

EXE = None
TOOL = None


class FirstRun(TemporaryDirectoryCase):
    def test_the_first_run_works_in_dash(self):
        block = readme_blocks("First run")[0]
        shutil.copytree(os.path.join(SOURCE_DIR, "examples"), self.path("examples"))
        os.makedirs(self.path("build/release"))
        shutil.copy(EXE, self.path("build/release/sovrelin"))
        process = subprocess.run(["dash", "-c", block], cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT_LIMIT)
        self.assertEqual(process.stderr, b"")
        self.assertTrue(process.stdout.startswith(b"status 0\n"), process.stdout)
        self.assertIn("Прошивка МК палитры записана в файл vexapal.bin".encode(), process.stdout)
        self.assertEqual(os.path.getsize(self.path("examples/vexapal.bin")), 1024)


class PictureSections(TemporaryDirectoryCase):
    SECTIONS = {"See a picture as the device shows it": ("sunset-preview.png", "sunset-dithered.png"),
                "Make a palette for your pictures": ("sunset-16.png",)}

    def test_the_notes_and_pictures_are_what_the_tool_makes(self):
        shutil.copytree(os.path.join(SOURCE_DIR, "examples"), self.path("examples"))
        os.makedirs(self.path("bin"))
        shutil.copy(EXE, self.path("bin/sovrelin"))
        shutil.copy(TOOL, self.path("bin/sovrelin-tool"))
        environment = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ["PATH"])
        folder = self.path("examples")
        subprocess.run(["sovrelin", "default.pal", "N"], cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True, timeout=WAIT_LIMIT)
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for section, pictures in self.SECTIONS.items():
            with self.subTest(section=section):
                body = readme.split("\n## " + section + "\n", 1)[1].split("\n## ", 1)[0]
                # Each sh block is followed by a plain block with what it prints.
                for commands, printed in re.findall(r"```sh\n(.*?)```\s*```\n(.*?)```", body, re.S):
                    process = subprocess.run(["dash", "-e", "-c", commands], cwd=folder, env=environment,
                                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, timeout=WAIT_LIMIT)
                    self.assertEqual(process.returncode, 0, process.stderr)
                    self.assertIn(printed.encode(), process.stdout)
                for picture in pictures:
                    self.assertIn("docs/pictures/" + picture, body)
                    with open(os.path.join(folder, picture), "rb") as made, \
                            open(os.path.join(SOURCE_DIR, "docs", "pictures", picture), "rb") as shown:
                        self.assertEqual(made.read(), shown.read(), picture)


class EveryVerbDocumented(unittest.TestCase):
    def test_the_readme_manual_page_and_package_name_every_verb_option_and_format(self):
        usage = subprocess.run([TOOL, "--help"], stdout=subprocess.PIPE, check=True, timeout=WAIT_LIMIT).stdout
        verbs = re.findall(rb"^  ([a-z][a-z-]*)  ", usage, re.M)
        self.assertIn(b"from-image", verbs)
        refusal = subprocess.run([TOOL, "import", "a", "b", "--format=?"], stderr=subprocess.PIPE,
                                 timeout=WAIT_LIMIT).stderr
        formats = re.search(rb"needs one of: ([a-z, ]+)", refusal).group(1).split(b", ")
        self.assertIn(b"ase", formats)
        with open(os.path.join(SOURCE_DIR, "README.md"), "rb") as f:
            readme = f.read()
        with open(os.path.join(SOURCE_DIR, "docs", "sovrelin-tool.1"), "rb") as f:
            page = f.read().replace(b"\\-", b"-")
        for verb in verbs:
            with self.subTest(verb=verb):
                self.assertTrue(b"sovrelin-tool " + verb in readme, "README")
                self.assertTrue(b"sovrelin-tool " + verb in page, "manual page")
        for name in formats:
            with self.subTest(format=name):
                self.assertTrue(b"| `" + name + b"` |" in readme, "README")
                self.assertTrue(b".B " + name + b"\n" in page, "manual page")
        # Every option of every verb, from the verb's own help; the --format
        # names in the help of the verbs that take it.
        for verb in verbs:
            help_text = subprocess.run([TOOL, "help", verb], stdout=subprocess.PIPE, check=True,
                                       timeout=WAIT_LIMIT).stdout
            for option in re.findall(rb"^  (--[a-z-]+)", help_text, re.M):
                if option == b"--help":
                    continue
                with self.subTest(verb=verb, option=option):
                    self.assertIn(b"`" + option, readme, "README")
                    self.assertIn(option, page, "manual page")
                    # In the verb's own lines of the synopsis.
                    synopsis = page[page.index(b".SH SYNOPSIS"):page.index(b"\n.SH", page.index(b".SH SYNOPSIS") + 1)]
                    lines = synopsis[synopsis.index(b".B sovrelin-tool " + verb + b"\n"):]
                    self.assertIn(option, lines[:lines.find(b".br")], "the manual page's synopsis")
            if re.search(rb"^  --format", help_text, re.M):
                self.assertIn(b"The --format names: " + b", ".join(formats) + b".", help_text)
        # The Debian package's description names every verb.
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), "rb") as f:
            description = re.search(rb'CPACK_DEBIAN_PACKAGE_DESCRIPTION "([^"]*)"', f.read()).group(1)
        for verb in verbs:
            with self.subTest(package_verb=verb):
                self.assertIn(b"(" + verb + b")", description)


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
