#!/usr/bin/env python3
"""The README's first run as a user types it, under POSIX sh (dash), in a copy
of the tree's examples beside the built converter.

    test_docs.py --exe build/sovrelin
"""

import argparse
import os
import shutil
import subprocess
import sys
import unittest

from support import WAIT_LIMIT, TemporaryDirectoryCase
from test_package import SOURCE_DIR, readme_blocks

EXE = None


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


def main():
    global EXE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    options, rest = parser.parse_known_args()
    EXE = os.path.abspath(options.exe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
