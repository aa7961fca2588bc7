#!/usr/bin/env python3
"""End-to-end tests: the real sovrelin executable, run as a user runs it.

Every case runs the program in a fresh temporary directory with real files, a
real standard input (an empty file, a pipe, a terminal) and a real standard
output (a file, a pipe, a pseudo-terminal, /dev/null, /dev/full, closed), and
checks the exact bytes written, the exit status and "vexapal.bin".

    test_e2e.py --exe build/sovrelin
    test_e2e.py --exe build/windows/sovrelin.exe --wine /usr/lib/wine/wine64 \
                --launcher build/windows/tests/launch_raw.exe

With --wine the same cases run against sovrelin.exe; a case that only one
platform can produce says why in its skip reason.
"""

import argparse
import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

from support import NOBODY, WAIT_LIMIT, TemporaryDirectoryCase, drop_privileges, in_system_call, wine_environment

EXE = None
PROBE = None
WINE = None
LAUNCHER = None
WINE_ENV = None
SANITIZED = False


def cp866(text):
    """Code page 866 bytes of a text, from iconv rather than the program's own table."""
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP866"], input=text.encode("utf-8"),
                          stdout=subprocess.PIPE, check=True).stdout


VERSION = "Версия 1.0. Сделано разработчиками sovrelin, 2026."
TEXTS = {
    "MsgTitle": "Программа формирования прошивки МК палитры для ТФТ-Зорвикса.",
    "MsgVersion": VERSION,
    "MsgUsage": "параметры: sovrelin.exe <файл палитры> [переворот на 180]",
    "MsgParamHelp": "<файл палитры> - файл в формате PAL",
    "MsgRotateHelp": "[переворот на 180] = Y|N  переворот изображения на 180 градусов. По умолчанию N",
    "MsgExample": "Пример: sovrelin.exe default.pal N",
    "MsgNoPalette": "Ошибка: файл палитры не задан",
    "MsgConverting": "Преобразовываю файл палитры ",
    "MsgTemplateOpen": "Не могу открыть файл vexa.bin",
    "MsgTemplateRead": "Ошибка чтения файла vexa.bin",
    "MsgPaletteOpen": "Не могу открыть файл ",
    "MsgBadFormat": "Неверный формат файла: ",
    "MsgPaletteRead": "Ошибка чтения файла ",
    "MsgOutputOpen": "Не могу открыть для записи файл vexapal.bin",
    "MsgOutputWrite": "Ошибка записи файла vexapal.bin",
    "MsgDone": "Прошивка МК палитры записана в файл vexapal.bin",
}
MSG = {key: cp866(text) for key, text in TEXTS.items()}
BANNER = b"".join(MSG[k] + b"\r\n" for k in
                  ("MsgTitle", "MsgVersion", "MsgUsage", "MsgParamHelp", "MsgRotateHelp", "MsgExample"))

PALETTE = b"JASC-PAL\r\n0100\r\n3\r\n10 20 30\r\n1 2 3\r\n255 0 $80\r\n"
ENTRIES = [(10, 20, 30), (1, 2, 3), (255, 0, 128)]
TEMPLATE = bytes(range(1, 41))


def line(*parts):
    return b"".join(parts) + b"\r\n"


def converting(name):
    return BANNER + line(MSG["MsgConverting"], name)


def image(template, entries, rotate=False):
    """The 1024-byte image: up to 255 template bytes, byte 255 zero, then the entries."""
    data = bytearray(1024)
    used = template[:255]
    data[:len(used)] = used
    for n, (a, b, c) in enumerate(entries):
        triple = (c, b, a) if rotate else (a, b, c)
        data[256 + 3 * n:259 + 3 * n] = bytes(v & 0xFF for v in triple)
    return bytes(data)


def module_name():
    return os.path.basename(EXE).encode()


REPORT_FIRST_LINE = re.compile(rb"Exception IoFailure in module (.+) at ([0-9A-F]{8})\.\n")


def report(text):
    """The failure report, its address left open: compare with assertReport."""
    return b"Exception IoFailure in module " + module_name() + b" at ????????.\n" + text + b"\r\n"


NOBODY_WINE_ENV = None


def unprivileged_wine_environment():
    """A Wine prefix owned by the unprivileged user, made at its first use."""
    global NOBODY_WINE_ENV
    if NOBODY_WINE_ENV is None:
        home = tempfile.mkdtemp(prefix="sovrelin-wine-nobody-")
        os.chown(home, NOBODY, NOBODY)
        NOBODY_WINE_ENV = dict(WINE_ENV, HOME=home, WINEPREFIX=os.path.join(home, "prefix"))
        os.mkdir(NOBODY_WINE_ENV["WINEPREFIX"])
        os.chown(NOBODY_WINE_ENV["WINEPREFIX"], NOBODY, NOBODY)
        start_wine(NOBODY_WINE_ENV, drop_privileges)
    return NOBODY_WINE_ENV


def start_wine(environment, preexec=None):
    """Makes the prefix and keeps one Wine server running for the whole suite."""
    subprocess.run(["wineserver", "-p"], env=environment, preexec_fn=preexec, check=True)
    subprocess.run([WINE, "wineboot", "-i"], env=environment, preexec_fn=preexec,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Result:
    def __init__(self, status, output):
        self.status = status
        self.output = output


class Case(TemporaryDirectoryCase):
    """A temporary directory holding the files of one run."""

    def command(self, args):
        return ([WINE, EXE] if WINE else [EXE]) + list(args)

    def environment(self):
        return WINE_ENV if WINE else dict(os.environ)

    def run_program(self, args, stdin=b"\n", stdout="file", unprivileged=False, limits=(), command=None):
        """Runs the program; stdin is bytes (a pipe), "empty" (an empty file) or "closed";
        stdout is "file", "pipe", "null", "full" or "closed"."""
        def prepare():
            for which, value in limits:
                resource.setrlimit(which, (value, value))
            if stdin == "closed":
                os.close(0)
            if stdout == "closed":
                os.close(1)
            if unprivileged and os.geteuid() == 0:
                drop_privileges()

        out_file = None
        if stdout == "file":
            out_file = tempfile.TemporaryFile()
            out_target = out_file
        elif stdout == "pipe":
            out_target = subprocess.PIPE
        elif stdout == "null":
            out_target = subprocess.DEVNULL
        elif stdout == "full":
            out_target = open("/dev/full", "wb")
        else:
            out_target = None
        if stdin == "empty":
            self.write(".empty-input", b"")
            in_target = open(self.path(".empty-input"), "rb")
            in_data = None
        elif stdin == "closed":
            in_target, in_data = None, None
        else:
            in_target, in_data = subprocess.PIPE, stdin
        if command is None:
            command = self.command(args)
        environment = self.environment()
        if unprivileged and os.geteuid() == 0:
            # The build directory may lie where the unprivileged user cannot go,
            # and Wine wants a prefix of that user's own.
            copy = self.reachable_copy(EXE)
            command = ([WINE, copy] if WINE else [copy]) + list(args)
            if WINE:
                environment = unprivileged_wine_environment()
        process = subprocess.Popen(command, cwd=self.dir, stdin=in_target,
                                   stdout=out_target, stderr=subprocess.PIPE, preexec_fn=prepare,
                                   env=environment)
        piped, errors = process.communicate(in_data, timeout=WAIT_LIMIT)
        if out_file is not None:
            out_file.seek(0)
            output = out_file.read()
        else:
            output = piped or b""
        for f in (out_file, out_target if stdout == "full" else None,
                  in_target if stdin == "empty" else None):
            if f is not None:
                f.close()
        if not WINE:
            self.assertEqual(errors, b"", "nothing is ever written to standard error")
        return Result(process.returncode, output)

    def assertReport(self, output, expected):
        """Compares output with an expected report whose address is ????????."""
        at = expected.index(b"????????")
        self.assertEqual(len(output), len(expected), output)
        self.assertEqual(output[:at], expected[:at])
        self.assertRegex(output[at:at + 8].decode("ascii"), r"^[0-9A-F]{8}$")
        self.assertEqual(output[at + 8:], expected[at + 8:])

    def prepare_good(self, palette=PALETTE, template=TEMPLATE, old_output=None):
        self.write("vexa.bin", template)
        self.write("my.pal", palette)
        if old_output is not None:
            self.write("vexapal.bin", old_output)


class SuccessfulRuns(Case):
    def test_converts_and_waits(self):
        self.prepare_good()
        result = self.run_program(["my.pal"])
        self.assertEqual(result.status, 0)
        self.assertEqual(result.output, converting(b"my.pal") + MSG["MsgDone"])
        self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES))
        self.assertEqual(self.read("vexa.bin"), TEMPLATE, "the template is never written")

    def test_templates_of_every_length(self):
        for size in (0, 1, 255, 256, 300):
            with self.subTest(size=size):
                template = bytes((7 * i + 3) & 0xFF for i in range(size))
                self.prepare_good(template=template)
                self.assertEqual(self.run_program(["my.pal"]).status, 0)
                expected = image(template, ENTRIES)
                self.assertEqual(self.read("vexapal.bin"), expected)
                self.assertEqual(expected[255], 0)

    def test_rotation_only_for_exactly_Y(self):
        cases = [(["Y"], True), (["Y", "extra"], True), (["y"], False), (["YES"], False), (["N"], False),
                 ([], False), (["N", "Y"], False)]
        for extra, rotated in cases:
            with self.subTest(arguments=extra):
                self.prepare_good()
                result = self.run_program(["my.pal"] + extra)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.output, converting(b"my.pal") + MSG["MsgDone"])
                self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES, rotate=rotated))

    def test_lower_case_marker_is_accepted(self):
        self.prepare_good(palette=b"jasc-pal\n0100\n1\n9 8 7\n")
        self.assertEqual(self.run_program(["my.pal"]).status, 0)
        self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, [(9, 8, 7)]))

    def test_longer_old_image_is_replaced_by_exactly_1024_bytes(self):
        self.prepare_good(old_output=b"\xAA" * 5000)
        self.assertEqual(self.run_program(["my.pal"]).status, 0)
        self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES))

    def test_standard_input_at_its_end_never_blocks(self):
        for args in (["my.pal"], [], ["missing.pal"]):
            with self.subTest(arguments=args):
                self.prepare_good()
                result = self.run_program(args, stdin="empty")
                self.assertIn(result.status, (0, 2))
                self.assertTrue(result.output.startswith(BANNER))

    def test_standard_output_on_the_null_device(self):
        self.prepare_good()
        self.assertEqual(self.run_program(["my.pal"], stdout="null").status, 0)
        self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES))

    def test_palette_name_with_cyrillic_letters_is_echoed_with_its_own_bytes(self):
        if WINE:
            self.skipTest("Wine hands the name over in its own ANSI code page; see the Windows-only cases")
        name = "палитра.pal".encode("utf-8")
        self.write("vexa.bin", TEMPLATE)
        with open(os.path.join(self.dir.encode(), name), "wb") as f:
            f.write(PALETTE)
        result = self.run_program([name])
        self.assertEqual(result.status, 0)
        self.assertEqual(result.output, converting(name) + MSG["MsgDone"])


class GuardedFailures(Case):
    """Each failure shows one message, exits with 2, and leaves "vexapal.bin" alone."""

    OLD = b"an older vexapal.bin, to be left as it was"

    def check(self, args, shown, status=2, **kwargs):
        result = self.run_program(args, **kwargs)
        self.assertEqual(result.status, status)
        self.assertEqual(result.output, BANNER + shown)
        return result

    def test_no_arguments(self):
        self.write("vexa.bin", TEMPLATE)
        self.write("vexapal.bin", self.OLD)
        self.check([], line(MSG["MsgNoPalette"]))
        self.assertEqual(self.read("vexapal.bin"), self.OLD)

    def test_no_arguments_with_an_empty_one(self):
        self.check([""], line(MSG["MsgNoPalette"]))

    def test_template_missing(self):
        self.write("my.pal", PALETTE)
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgTemplateOpen"]))
        self.assertFalse(self.exists("vexapal.bin"))

    def test_template_and_palette_missing(self):
        self.check(["missing.pal"], line(MSG["MsgConverting"], b"missing.pal") + line(MSG["MsgTemplateOpen"]))

    def test_template_is_a_directory(self):
        os.mkdir(self.path("vexa.bin"))
        self.write("my.pal", PALETTE)
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgTemplateOpen"]))

    def test_template_that_cannot_be_opened_for_writing(self):
        self.prepare_good(old_output=self.OLD)
        os.chmod(self.path("vexa.bin"), 0o444)
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgTemplateOpen"]),
                   unprivileged=True)
        self.assertEqual(self.read("vexapal.bin"), self.OLD)

    def test_template_that_cannot_be_read(self):
        if WINE:
            self.skipTest("a FIFO is a POSIX device")
        os.mkfifo(self.path("vexa.bin"))
        self.write("my.pal", PALETTE)
        # Opened for reading and writing a FIFO does not block, but has no position.
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgTemplateRead"]))

    def test_palette_missing_is_echoed_as_typed(self):
        self.prepare_good(old_output=self.OLD)
        self.check(["./Missing.PAL"], line(MSG["MsgConverting"], b"./Missing.PAL") +
                   line(MSG["MsgPaletteOpen"], b"./Missing.PAL"))
        self.assertEqual(self.read("vexapal.bin"), self.OLD)

    def test_palette_is_a_directory(self):
        self.prepare_good()
        os.mkdir(self.path("folder"))
        self.check(["folder"], line(MSG["MsgConverting"], b"folder") + line(MSG["MsgPaletteOpen"], b"folder"))
        self.assertFalse(self.exists("vexapal.bin"))

    def test_palette_that_cannot_be_read(self):
        self.prepare_good()
        os.chmod(self.path("my.pal"), 0o200)
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgPaletteOpen"], b"my.pal"),
                   unprivileged=True)

    def test_palette_without_the_marker_echoes_its_first_line(self):
        self.prepare_good(palette=b"PALETTE\r\n1\r\n1 2 3\r\n", old_output=self.OLD)
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgBadFormat"], b"PALETTE"))
        self.assertEqual(self.read("vexapal.bin"), self.OLD)

    def test_empty_palette(self):
        self.prepare_good(palette=b"")
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgBadFormat"]))
        self.assertFalse(self.exists("vexapal.bin"))

    def test_palette_with_a_bad_token(self):
        self.prepare_good(palette=b"JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n255,0,0\r\n", old_output=self.OLD)
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgPaletteRead"], b"my.pal"))
        self.assertEqual(self.read("vexapal.bin"), self.OLD)

    def test_palette_whose_first_read_fails(self):
        if WINE:
            self.skipTest("/proc/self/mem is a Linux file")
        self.prepare_good()
        self.check(["/proc/self/mem"], line(MSG["MsgConverting"], b"/proc/self/mem") +
                   line(MSG["MsgPaletteRead"], b"/proc/self/mem"))

    def test_output_that_cannot_be_opened_for_writing_is_left_as_it_was(self):
        self.prepare_good(old_output=self.OLD)
        os.chmod(self.path("vexapal.bin"), 0o444)
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgOutputOpen"]),
                   unprivileged=True)
        self.assertEqual(self.read("vexapal.bin"), self.OLD)

    def test_output_is_a_directory(self):
        self.prepare_good()
        os.mkdir(self.path("vexapal.bin"))
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgOutputOpen"]))

    def test_write_failure_leaves_no_image_behind(self):
        if WINE:
            self.skipTest("a file-size limit brings down Wine's own server along with the program")
        self.prepare_good(old_output=self.OLD)
        self.check(["my.pal"], line(MSG["MsgConverting"], b"my.pal") + line(MSG["MsgOutputWrite"]),
                   limits=[(resource.RLIMIT_FSIZE, 500)])
        self.assertFalse(self.exists("vexapal.bin"), "no image shorter than 1024 bytes is left")


class ReportedFailures(Case):
    """Failures outside the guarded stages: the report and exit status 1."""

    def test_closed_standard_input(self):
        if WINE:
            self.skipTest("Wine hands a closed descriptor over as a handle whose reads fail with code 1")
        self.prepare_good()
        result = self.run_program(["my.pal"], stdin="closed")
        self.assertEqual(result.status, 1)
        self.assertReport(result.output, converting(b"my.pal") + MSG["MsgDone"] + report(b"I/O error 104."))
        self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES))

    def test_unreadable_standard_input(self):
        if WINE:
            self.skipTest("a write-only descriptor as standard input is a POSIX arrangement")
        self.prepare_good()
        with open(os.devnull, "wb") as write_only:
            process = subprocess.run(self.command(["my.pal"]), cwd=self.dir, stdin=write_only,
                                     stdout=subprocess.PIPE, timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, 1)
        self.assertReport(process.stdout, converting(b"my.pal") + MSG["MsgDone"] + report(b"I/O error 6."))

    def test_standard_output_on_a_full_device(self):
        self.prepare_good()
        result = self.run_program(["my.pal"], stdout="full")
        self.assertEqual(result.status, 1)
        self.assertFalse(self.exists("vexapal.bin"), "the run ends at the first banner line")

    def test_standard_output_into_a_closed_pipe(self):
        # The pipe's reader is gone before the first write: a failed write and
        # the report, never a silent death by signal.
        self.prepare_good()
        reader, writer = os.pipe()
        os.close(reader)
        process = subprocess.run(self.command(["my.pal"]), cwd=self.dir, stdin=subprocess.DEVNULL, stdout=writer,
                                 env=self.environment(), timeout=WAIT_LIMIT)
        os.close(writer)
        self.assertEqual(process.returncode, 1)
        self.assertFalse(self.exists("vexapal.bin"))

    def test_closed_standard_output(self):
        self.prepare_good()
        for args in (["my.pal"], []):
            with self.subTest(arguments=args):
                self.assertEqual(self.run_program(args, stdout="closed").status, 1)
        self.assertFalse(self.exists("vexapal.bin"))

    def test_out_of_memory(self):
        if WINE:
            self.skipTest("an address-space limit is a POSIX resource limit")
        if SANITIZED:
            self.skipTest("the sanitizers reserve more address space than the limit allows")
        # A first line far larger than the address space the run may use.
        self.write("vexa.bin", TEMPLATE)
        with open(self.path("huge.pal"), "wb") as f:
            f.truncate(512 << 20)
        result = self.run_program(["huge.pal"], limits=[(resource.RLIMIT_AS, 256 << 20)])
        self.assertEqual(result.status, 1)
        self.assertReport(result.output, converting(b"huge.pal") +
                          report(b"Out of memory.").replace(b"IoFailure", b"OutOfMemory"))
        self.assertFalse(self.exists("vexapal.bin"))

    def test_report_names_the_module_and_an_address_in_it(self):
        self.prepare_good()
        result = self.run_program(["missing.pal"], stdin="closed")
        self.assertEqual(result.status, 1)
        match = REPORT_FIRST_LINE.search(result.output)
        self.assertIsNotNone(match, result.output)
        self.assertEqual(match.group(1), module_name())
        self.assertGreater(int(match.group(2), 16), 0)
        self.assertLess(int(match.group(2), 16), os.path.getsize(EXE) + (16 << 20))
        # Wine hands a closed descriptor over as a handle whose reads fail with
        # a code of their own, where Linux has no handle at all.
        second = result.output[match.end():]
        self.assertRegex(second, rb"^I/O error (1|104)\.\r\n$" if WINE else rb"^I/O error 104\.\r\n$")


def blocked_reading_input(pid):
    """True once the process sits in a read (system call 0) of its standard input."""
    return in_system_call(pid, 0, "0x0")


def read_until(fd, size):
    data = b""
    deadline = time.monotonic() + WAIT_LIMIT
    while len(data) < size and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 1)
        if ready:
            try:
                chunk = os.read(fd, size - len(data))
            except OSError:
                break
            if not chunk:
                break
            data += chunk
    return data


class ConsoleDevices(Case):
    """What a user sees on a terminal and what a pipe receives, while the program waits."""

    def setUp(self):
        super().setUp()
        if WINE:
            self.skipTest("watching a waiting process through /proc and a pseudo-terminal is Linux-only")

    def test_done_message_is_visible_on_a_terminal_before_enter(self):
        self.prepare_good()
        master, slave = pty.openpty()
        tty.setraw(slave)  # the bytes exactly as written
        process = subprocess.Popen([EXE, "my.pal"], cwd=self.dir, stdin=subprocess.PIPE, stdout=slave)
        os.close(slave)
        expected = converting(b"my.pal") + MSG["MsgDone"]
        self.assertTrue(blocked_reading_input(process.pid))
        self.assertEqual(read_until(master, len(expected)), expected)
        self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES))
        process.stdin.write(b"\n")
        process.stdin.close()
        self.assertEqual(process.wait(WAIT_LIMIT), 0)
        os.close(master)

    def test_terminal_as_standard_input_and_output(self):
        self.prepare_good()
        master, slave = pty.openpty()
        attributes = termios.tcgetattr(slave)
        attributes[1] &= ~termios.OPOST  # no output translation
        attributes[3] &= ~termios.ECHO  # what is typed is not shown
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        process = subprocess.Popen([EXE, "my.pal"], cwd=self.dir, stdin=slave, stdout=slave)
        os.close(slave)
        expected = converting(b"my.pal") + MSG["MsgDone"]
        self.assertTrue(blocked_reading_input(process.pid))
        self.assertEqual(read_until(master, len(expected)), expected)
        os.write(master, b"some typing\r")  # Enter, as the terminal turns it into a line end
        self.assertEqual(process.wait(WAIT_LIMIT), 0)
        os.close(master)

    def test_pipe_receives_nothing_before_128_bytes_and_the_rest_after_enter(self):
        self.prepare_good()
        process = subprocess.Popen([EXE, "my.pal"], cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        expected = converting(b"my.pal") + MSG["MsgDone"]
        self.assertTrue(blocked_reading_input(process.pid))
        available = bytearray(4)
        fcntl.ioctl(process.stdout.fileno(), termios.FIONREAD, available)
        waiting = int.from_bytes(available, sys.byteorder)
        self.assertEqual(waiting, len(expected) // 128 * 128, "only whole blocks before Enter")
        before = os.read(process.stdout.fileno(), waiting)
        process.stdin.write(b"\n")
        process.stdin.close()
        after = process.stdout.read()
        self.assertEqual(process.wait(WAIT_LIMIT), 0)
        self.assertEqual(before + after, expected)

    def test_line_of_input_longer_than_a_block(self):
        self.prepare_good()
        result = self.run_program(["my.pal"], stdin=b"x" * 1000 + b"\r\n")
        self.assertEqual(result.status, 0)
        self.assertEqual(result.output, converting(b"my.pal") + MSG["MsgDone"])


class CatalogueBytes(Case):
    def test_every_message_is_code_page_866(self):
        # The texts above were encoded by iconv; here iconv reads the program's
        # own output back, so a byte the program got wrong shows as a wrong letter.
        self.prepare_good()
        result = self.run_program(["my.pal"])
        decoded = subprocess.run(["iconv", "-f", "CP866", "-t", "UTF-8"], input=result.output,
                                 stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
        self.assertIn(TEXTS["MsgTitle"], decoded)
        self.assertTrue(decoded.endswith(TEXTS["MsgDone"]))
        for key, text in TEXTS.items():
            self.assertEqual(MSG[key].decode("cp866"), text, key)


class WindowsOnly(Case):
    """Cases only the Windows build has: raw command lines, sharing, read-only attributes."""

    def setUp(self):
        super().setUp()
        if not WINE:
            self.skipTest("for sovrelin.exe under Wine")

    def launch(self, command_line, hold=None):
        with open(self.path(".command-line"), "wb") as f:
            f.write(command_line)
        command = [WINE, LAUNCHER] + (["--hold", hold] if hold else []) + [EXE, self.path(".command-line")]
        return self.run_program([], command=command)

    def test_raw_command_lines(self):
        cases = [
            (b'sovrelin.exe "my pal.pal" Y', b"my pal.pal", True),
            (b'sovrelin.exe "" "my pal.pal"', b"my pal.pal", False),
            (b'sovrelin.exe "my pal.pal Y', b"my pal.pal Y", False),
            (b'sovrelin.exe my" "pal.pal "Y"', b"my pal.pal", True),
            (b'sovrelin.exe "my pal.pal"\tY', b"my pal.pal", True),
            (b'sovrelin.exe "my pal.pal" y', b"my pal.pal", False),
        ]
        for command_line, name, rotated in cases:
            with self.subTest(command_line=command_line):
                self.prepare_good()
                if name != b"my pal.pal Y":
                    self.write(name.decode(), PALETTE)
                result = self.launch(command_line)
                if name == b"my pal.pal Y":
                    self.assertEqual(result.status, 2)
                    self.assertEqual(result.output, converting(name) + line(MSG["MsgPaletteOpen"], name))
                    continue
                self.assertEqual(result.status, 0)
                self.assertEqual(result.output, converting(name) + MSG["MsgDone"])
                self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES, rotate=rotated))

    def test_backslash_before_a_quote_is_an_ordinary_byte(self):
        self.prepare_good()
        os.mkdir(self.path("pal"))
        result = self.launch(b'sovrelin.exe "pal\\" Y')
        self.assertEqual(result.status, 2)
        self.assertEqual(result.output, converting(b"pal\\") + line(MSG["MsgPaletteOpen"], b"pal\\"))

    def test_only_blanks_after_the_program_name(self):
        result = self.launch(b"sovrelin.exe   \t ")
        self.assertEqual(result.status, 2)
        self.assertEqual(result.output, BANNER + line(MSG["MsgNoPalette"]))

    def test_palette_held_open_for_writing_by_another_process(self):
        self.prepare_good()
        result = self.launch(b"sovrelin.exe my.pal", hold="my.pal")
        self.assertEqual(result.status, 2)
        self.assertEqual(result.output, converting(b"my.pal") + line(MSG["MsgPaletteOpen"], b"my.pal"))
        self.assertFalse(self.exists("vexapal.bin"))

    def set_read_only(self, name):
        # The read-only attribute, as Windows keeps it; Wine keeps it in the
        # file's permissions, which stop every user but root, so the runs that
        # meet it are made as an unprivileged user.
        subprocess.run([WINE, "cmd", "/c", "attrib", "+R", name], cwd=self.dir, env=self.environment(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def test_read_only_template_fails_to_open(self):
        self.prepare_good()
        self.set_read_only("vexa.bin")
        result = self.run_program(["my.pal"], unprivileged=True)
        self.assertEqual(result.status, 2)
        self.assertEqual(result.output, converting(b"my.pal") + line(MSG["MsgTemplateOpen"]))

    def test_read_only_palette_opens(self):
        self.prepare_good()
        self.set_read_only("my.pal")
        result = self.run_program(["my.pal"])
        self.assertEqual(result.status, 0)
        self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES))

    def test_read_only_output_is_left_as_it_was(self):
        self.prepare_good(old_output=b"old image")
        self.set_read_only("vexapal.bin")
        result = self.run_program(["my.pal"], unprivileged=True)
        self.assertEqual(result.status, 2)
        self.assertEqual(result.output, converting(b"my.pal") + line(MSG["MsgOutputOpen"]))
        self.assertEqual(self.read("vexapal.bin"), b"old image")


FAULTS = {
    # kind: the report's kind name and message text, the function that faults
    "access": (b"AccessViolation", b"Access violation", "ProbeAccess"),
    "divide": (b"DivisionByZero", b"Division by zero", "ProbeDivide"),
    "illegal": (b"IllegalInstruction", b"Illegal instruction", "ProbeIllegal"),
    "stack": (b"StackOverflow", b"Stack overflow", "ProbeStack"),
}


def symbol_offset(executable, name):
    """The distance of a function from the start of the loaded image, from the symbol table."""
    nm = "x86_64-w64-mingw32-nm" if WINE else "nm"
    table = subprocess.run([nm, "--defined-only", executable], stdout=subprocess.PIPE, check=True).stdout.decode()
    address = next(int(f[0], 16) for f in (line.split() for line in table.splitlines())
                   if len(f) == 3 and f[2] == name)
    if WINE:
        headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", executable], stdout=subprocess.PIPE,
                                 check=True).stdout.decode()
        address -= int(re.search(r"ImageBase\s+([0-9a-fA-F]+)", headers).group(1), 16)
    return address


FAULT_REPORT = re.compile(rb"^Exception (\w+) in module (.+) at ([0-9A-F]{8})\.\n(.*)\r\n$", re.S)


class SystemFaults(Case):
    """Faults that the system reports reach the outermost guard: the report, status 1, no image left."""

    def setUp(self):
        super().setUp()
        if PROBE is None:
            self.skipTest("no fault probe given")

    def probe(self, *args):
        command = ([WINE, PROBE] if WINE else [PROBE]) + list(args)
        process = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=self.environment(), timeout=WAIT_LIMIT)
        return process

    def check_report(self, output, kind, text, module):
        match = FAULT_REPORT.match(output)
        self.assertIsNotNone(match, output)
        self.assertEqual(match.group(1), kind)
        self.assertRegex(match.group(2).decode(), module)
        self.assertEqual(match.group(4), text + b".")
        return int(match.group(3), 16)

    def test_each_fault_gives_its_report_and_status_1(self):
        if SANITIZED:
            self.skipTest("the sanitizers take these signals over for reports of their own")
        for where in ([], ["output"]):
            for name, (kind, text, function) in FAULTS.items():
                with self.subTest(fault=name, output=bool(where)):
                    self.write("vexapal.bin", b"an older image")
                    process = self.probe(name, *where)
                    self.assertEqual(process.returncode, 1, process.stdout)
                    offset = self.check_report(process.stdout, kind, text,
                                               "^" + re.escape(os.path.basename(PROBE)) + "$")
                    start = symbol_offset(PROBE, function)
                    self.assertTrue(start <= offset < start + 256,
                                    "%s faults at %X, not in %s at %X" % (name, offset, function, start))
                    if where:
                        self.assertFalse(self.exists("vexapal.bin"), "the half-written image is removed")
                    else:
                        self.assertEqual(self.read("vexapal.bin"), b"an older image")

    def test_bus_error(self):
        if SANITIZED:
            self.skipTest("the sanitizers take these signals over for reports of their own")
        process = self.probe("bus", "output")
        self.assertEqual(process.returncode, 1, process.stdout)
        if WINE:
            # Raised through the system's RaiseException, so the position lies in a system library.
            self.check_report(process.stdout, b"InPageError", b"In-page error", r"(?i)^\w+\.dll$")
        else:
            self.check_report(process.stdout, b"BusError", b"Bus error", "^fault_probe$")
        self.assertFalse(self.exists("vexapal.bin"))

    def test_interrupt_while_the_image_is_open_removes_it_and_ends_by_the_signal(self):
        if WINE:
            self.skipTest("a console control event needs a real console")
        process = self.probe("interrupt", "output")
        self.assertEqual(process.returncode, -signal.SIGINT)
        self.assertEqual(process.stdout, b"")
        self.assertFalse(self.exists("vexapal.bin"))


def fill_fifo(path):
    """Opens a FIFO and fills its buffer, so that the next writer blocks; the descriptor keeps it full."""
    fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ: a small buffer fills fast
    try:
        while True:
            os.write(fd, b"\0" * 4096)
    except BlockingIOError:
        pass
    return fd


def blocked_writing(pid):
    """True once the process sits in a write (system call 1)."""
    return in_system_call(pid, 1)


class SignalsToTheConverter(Case):
    """Signals sent to the real converter: a fault signal is reported, an interrupt removes an open image."""

    def setUp(self):
        super().setUp()
        if WINE:
            self.skipTest("signals are POSIX")

    def test_fault_signal_while_waiting_for_enter(self):
        self.prepare_good()
        with open(self.path(".out"), "wb") as out:
            process = subprocess.Popen([EXE, "my.pal"], cwd=self.dir, stdin=subprocess.PIPE, stdout=out)
            self.assertTrue(blocked_reading_input(process.pid))
            process.send_signal(signal.SIGSEGV)
            self.assertEqual(process.wait(WAIT_LIMIT), 1)
        output = self.read(".out")
        expected = converting(b"my.pal") + MSG["MsgDone"]
        self.assertTrue(output.startswith(expected), output)
        # The signal came while the system read standard input.
        match = FAULT_REPORT.match(output[len(expected):])
        self.assertIsNotNone(match, output)
        self.assertEqual(match.group(1), b"AccessViolation")
        self.assertIn(match.group(2), (b"libc.so.6", module_name()))
        self.assertEqual(match.group(4), b"Access violation.")
        self.assertEqual(self.read("vexapal.bin"), image(TEMPLATE, ENTRIES), "a finished image is kept")
        process.stdin.close()

    def test_signals_while_the_image_is_written(self):
        cases = [(signal.SIGSEGV, 1), (signal.SIGINT, -signal.SIGINT), (signal.SIGTERM, -signal.SIGTERM)]
        for sent, status in cases:
            with self.subTest(signal=sent.name):
                self.prepare_good()
                os.mkfifo(self.path("vexapal.bin"))
                keep = fill_fifo(self.path("vexapal.bin"))
                try:
                    with open(self.path(".out"), "wb") as out:
                        process = subprocess.Popen([EXE, "my.pal"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                                   stdout=out)
                        self.assertTrue(blocked_writing(process.pid))
                        process.send_signal(sent)
                        self.assertEqual(process.wait(WAIT_LIMIT), status)
                finally:
                    os.close(keep)
                self.assertFalse(self.exists("vexapal.bin"), "the image being written is removed")
                output = self.read(".out")
                if sent == signal.SIGSEGV:
                    report_start = output.index(b"Exception ")
                    self.assertEqual(output[:report_start], converting(b"my.pal"))
                    self.assertRegex(output[report_start:],
                                     rb"^Exception AccessViolation in module \S+ at [0-9A-F]{8}\.\n"
                                     rb"Access violation\.\r\n$")

    def test_interrupt_ignored_by_the_parent_stays_ignored(self):
        self.prepare_good()
        os.mkfifo(self.path("vexapal.bin"))
        keep = fill_fifo(self.path("vexapal.bin"))
        try:
            process = subprocess.Popen([EXE, "my.pal"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL,
                                       preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
            self.assertTrue(blocked_writing(process.pid))
            process.send_signal(signal.SIGINT)
            time.sleep(0.2)
            self.assertIsNone(process.poll(), "an ignored interrupt does not end the run")
            self.assertTrue(self.exists("vexapal.bin"))
            process.kill()
            process.wait(WAIT_LIMIT)
        finally:
            os.close(keep)

    def test_refused_removal_leaves_no_short_image(self):
        # The folder may not be changed, the old image may be written, and the
        # file-size limit stops the write at 500 bytes.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the program as another user")
        self.prepare_good(old_output=b"\xAA" * 2000)
        os.chmod(self.dir, 0o555)
        result = self.run_program(["my.pal"], unprivileged=True, limits=[(resource.RLIMIT_FSIZE, 500)])
        self.assertEqual(result.status, 2)
        self.assertEqual(result.output, converting(b"my.pal") + line(MSG["MsgOutputWrite"]))
        self.assertEqual(self.read("vexapal.bin"), b"", "emptied when it cannot be removed")


def main():
    global EXE, PROBE, WINE, LAUNCHER, WINE_ENV, SANITIZED
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--launcher")
    parser.add_argument("--probe", help="the fault probe built beside the executable")
    parser.add_argument("--sanitized", action="store_true", help="the executable runs under sanitizers")
    options, rest = parser.parse_known_args()
    EXE = os.path.abspath(options.exe)
    PROBE = os.path.abspath(options.probe) if options.probe else None
    SANITIZED = options.sanitized
    if options.wine:
        WINE = options.wine
        LAUNCHER = os.path.abspath(options.launcher)
        WINE_ENV = wine_environment(tempfile.mkdtemp(prefix="sovrelin-wine-"))
        start_wine(WINE_ENV)
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        if WINE:
            for environment in (WINE_ENV, NOBODY_WINE_ENV):
                if environment is not None:
                    subprocess.run(["wineserver", "-k"], env=environment,
                                   preexec_fn=drop_privileges if environment is NOBODY_WINE_ENV else None)
                    shutil.rmtree(environment["HOME"], ignore_errors=True)


if __name__ == "__main__":
    main()
