"""What the end-to-end cases of sovrelin-tool share: the case class that runs the tool in a
temporary folder, and the writers of the palettes and pictures they give it."""

import os
import random
import resource
import select
import subprocess
import time
from support import WAIT_LIMIT, TemporaryDirectoryCase, drop_privileges

# Set by the runner (test_tool.py) in every module of the suite.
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
        # Seeded by class and case, not by module, so a case draws the same
        # pictures however the runner names it.
        self.rng = random.Random(f"{type(self).__name__}.{self._testMethodName}")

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

        def run():
            # Standard input is a pipe that holds stdin's bytes, when given.
            return subprocess.run(self.command(*args, tool=tool), cwd=self.dir,
                                  stdin=subprocess.DEVNULL if stdin is None else None, input=stdin,
                                  stdout=None if close_stdout else stdout, stderr=subprocess.PIPE,
                                  env=self.environment(env), timeout=WAIT_LIMIT,
                                  preexec_fn=prepare if (limits or unprivileged or close_stdout) else None)
        process = run()
        # The tool never ends with status 1 and nothing said; under Wine that
        # is Wine failing to start the program (its own messages are off),
        # which a loaded machine does now and then. Status 127 with the
        # system loader's own complaint is Wine's loader failing as the
        # process ends. Either way the run is made again.
        started_badly = process.returncode == 1 and not process.stderr and process.stdout == b""
        ended_badly = process.returncode == 127 and b"Inconsistency detected by ld.so" in process.stderr
        if WINE and (started_badly or ended_badly):
            process = run()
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
