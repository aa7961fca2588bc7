#!/usr/bin/env python3
"""The Debian package as a user meets it: unpacked with dpkg-deb into a
temporary root, where both programs run and say their versions, the README's
first run for an installed user works as an unprivileged user, and lintian
reports no error.

    test_package.py --deb build/packages/sovrelin_VERSION_amd64.deb
"""

import argparse
import fnmatch
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import NOBODY, WAIT_LIMIT, drop_privileges

DEB = None
ROOT = None
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VERSION_LINE = "Версия 1.0.".encode("cp866")


def markdown_section(text, heading):
    """A Markdown section, "## Title", to the next heading of its level or above."""
    level = len(heading.split(" ", 1)[0])
    lines = text.split("\n" + heading + "\n", 1)[1].split("\n")
    fenced = False
    for number, line in enumerate(lines):
        if line.lstrip().startswith("```"):
            fenced = not fenced
        elif not fenced and re.match(r"#{1,%d} " % level, line):
            return "\n".join(lines[:number])
    return "\n".join(lines)


def readme_blocks(section):
    """The sh code blocks of a README section, in order."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        text = f.read()
    return re.findall(r"```sh\n(.*?)```", markdown_section(text, "## " + section), re.S)


class Package(unittest.TestCase):
    def installed(self, path):
        return os.path.join(ROOT, path.lstrip("/"))

    def test_a_later_commit_makes_a_later_version(self):
        script = os.path.join(SOURCE_DIR, "cmake", "package-version.sh")
        folder = tempfile.mkdtemp(prefix="sovrelin-versions-")
        self.addCleanup(shutil.rmtree, folder, True)

        def version():
            return subprocess.run(["sh", script, "1.0.0", folder], stdout=subprocess.PIPE, check=True,
                                  timeout=WAIT_LIMIT).stdout.strip().decode()
        # A source archive: no history of its own.
        self.assertEqual(version(), "1.0.0")
        git = ["git", "-C", folder, "-c", "user.name=t", "-c", "user.email=t@example.org", "-c", "commit.gpgsign=false"]
        subprocess.run(git[:3] + ["init", "-q"], check=True, timeout=WAIT_LIMIT)
        made = []
        for day in ("2027-01-04T10:00:00Z", "2027-01-04T11:00:00Z", "2027-01-05T09:00:00Z"):
            subprocess.run(git + ["commit", "-q", "--allow-empty", "-m", "x"], check=True, timeout=WAIT_LIMIT,
                           env=dict(os.environ, GIT_COMMITTER_DATE=day, GIT_AUTHOR_DATE=day))
            made.append(version())
        self.assertRegex(made[0], r"^1\.0\.0\+git20270104\.1\.g[0-9a-f]{7}$")
        self.assertRegex(made[2], r"^1\.0\.0\+git20270105\.3\.g[0-9a-f]{7}$")
        for earlier, later in (("1.0.0", made[0]), (made[0], made[1]), (made[1], made[2])):
            with self.subTest(earlier=earlier, later=later):
                subprocess.run(["dpkg", "--compare-versions", later, "gt", earlier], check=True, timeout=WAIT_LIMIT)

    def test_contents_and_dependencies(self):
        for path in ("usr/bin/sovrelin", "usr/bin/sovrelin-tool", "usr/share/man/man1/sovrelin.1.gz",
                     "usr/share/man/man1/sovrelin-tool.1.gz", "usr/share/doc/sovrelin/copyright",
                     "usr/share/doc/sovrelin/changelog.gz", "usr/share/doc/sovrelin/README.md",
                     "usr/share/doc/sovrelin/examples/default.pal", "usr/share/doc/sovrelin/examples/vexa.bin",
                     "usr/share/doc/sovrelin/examples/sunset.png", "usr/share/doc/sovrelin/docs/pictures/sunset-16.png",
                     "usr/share/doc/sovrelin/docs/guide.md",
                     "usr/share/bash-completion/completions/sovrelin-tool"):
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(self.installed(path)))
        with gzip.open(self.installed("usr/share/man/man1/sovrelin-tool.1.gz")) as page:
            self.assertTrue(page.read().startswith(b".TH SOVRELIN-TOOL 1"))
        depends = subprocess.run(["dpkg-deb", "-f", DEB, "Depends"], stdout=subprocess.PIPE, check=True).stdout
        self.assertIn(b"libc6", depends, "found by dpkg-shlibdeps")

    def test_both_programs_run_and_say_their_versions(self):
        tool = subprocess.run([self.installed("/usr/bin/sovrelin-tool"), "--version"], stdout=subprocess.PIPE,
                              timeout=WAIT_LIMIT)
        version = subprocess.run(["dpkg-deb", "-f", DEB, "Version"], stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual((tool.returncode, tool.stdout), (0, b"sovrelin-tool " + version))
        self.assertEqual(os.path.basename(DEB).encode(), b"sovrelin_" + version.strip() + b"_amd64.deb")
        converter = subprocess.run([self.installed("/usr/bin/sovrelin")], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, cwd=ROOT, timeout=WAIT_LIMIT)
        self.assertEqual(converter.returncode, 2, "no palette given")
        self.assertIn(VERSION_LINE, converter.stdout)

    def test_the_readme_installs_this_package(self):
        """Its install block builds this package and installs it with apt, whose dependencies the system meets."""
        [block] = readme_blocks("Install")
        lines = block.splitlines()
        self.assertIn("cmake --workflow --preset package-deb", lines)
        [install] = [line for line in lines if line.startswith("sudo apt install ")]
        self.assertTrue(fnmatch.fnmatch("build/packages/" + os.path.basename(DEB), os.path.normpath(install.split()[-1])))
        simulated = subprocess.run(["apt-get", "install", "--simulate", DEB], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=600)
        self.assertEqual(simulated.returncode, 0, simulated.stdout.decode())
        self.assertRegex(simulated.stdout.decode(), r"(?m)^Inst sovrelin ")
        # What it builds with: packages Debian has, and every library the package depends on.
        [build] = [line for line in lines if line.startswith("sudo apt-get install ")]
        needed = build.split()[3:]
        for package in needed:
            with self.subTest(package=package):
                known = subprocess.run(["apt-cache", "show", package], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, timeout=WAIT_LIMIT)
                self.assertEqual(known.returncode, 0)
        depends = subprocess.run(["dpkg-deb", "-f", DEB, "Depends"], stdout=subprocess.PIPE, check=True).stdout
        for library in ("libdeflate", "libjpeg", "libspng", "libgif", "liblcms2"):
            with self.subTest(library=library):
                self.assertIn(library.encode(), depends)
                self.assertTrue(any(package.startswith(library) and package.endswith("-dev") for package in needed))

    def test_first_run_of_an_installed_user(self):
        """The README's command, and the manual page's, with the package's root in front of its paths, as an
        unprivileged user."""
        with gzip.open(self.installed("usr/share/man/man1/sovrelin.1.gz"), "rt", encoding="utf-8") as page:
            section = page.read().split("\n.SH EXAMPLES\n", 1)[1]
        manual = re.search(r"^\.nf\n(.*?)^\.fi$", section, re.M | re.S).group(1).replace("\\-", "-")
        for block in (readme_blocks("First run")[1], manual):
            with self.subTest(block=block):
                self.installed_user_runs(block)

    def installed_user_runs(self, block):
        self.assertIn("/usr/share/doc/sovrelin/examples", block)
        home = tempfile.mkdtemp(prefix="sovrelin-package-home-")
        self.addCleanup(shutil.rmtree, home, True)
        os.chown(home, NOBODY, NOBODY)
        command = block.replace("/usr/share/doc/sovrelin/examples", self.installed("/usr/share/doc/sovrelin/examples"))
        environment = dict(os.environ, HOME=home, PATH=self.installed("/usr/bin") + os.pathsep + os.environ["PATH"])
        process = subprocess.run(["dash", "-c", command], cwd=home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=environment, preexec_fn=drop_privileges,
                                 timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertIn("Прошивка МК палитры записана в файл vexapal.bin".encode(), process.stdout)
        image = os.path.join(home, "sovrelin-example", "vexapal.bin")
        self.assertEqual(os.path.getsize(image), 1024)
        self.assertEqual(os.stat(image).st_uid, NOBODY)

    def test_lintian_finds_no_error(self):
        process = subprocess.run(["lintian", "--fail-on", "error", DEB], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=600)
        self.assertEqual(process.returncode, 0, process.stdout.decode())
        self.assertNotRegex(process.stdout.decode(), r"(?m)^E: ")


def main():
    global DEB, ROOT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deb", required=True)
    options, rest = parser.parse_known_args()
    DEB = os.path.abspath(options.deb)
    ROOT = tempfile.mkdtemp(prefix="sovrelin-package-")
    os.chmod(ROOT, 0o755)
    try:
        subprocess.run(["dpkg-deb", "-x", DEB, ROOT], check=True)
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)


if __name__ == "__main__":
    main()
