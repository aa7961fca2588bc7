"""Pictures written byte by byte, in the forms that paint programs and cameras
write and that Pillow cannot: every BMP header and bit depth, GIFs of several
images with their disposals, PNG and JPEG files with an EXIF orientation or a
colour profile."""

import struct
import zlib


def le(value, size):
    return value.to_bytes(size, "little", signed=value < 0)


def bmp(pixels, width, height, bits=24, header=40, compression=0, masks=(), palette=(), top_down=False,
        colours_used=None, gap=b"", alpha=None):
    """A BMP of pixels (RGB tuples, or palette indices where bits <= 8), row by
    row from the top. masks: the channel masks for BI_BITFIELDS (3) or 6;
    header: 12 (OS/2 1.x), 40, 52, 56, 108 or 124; gap: bytes between the
    palette and the pixels."""
    stride = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        if bits <= 8:
            bitstring = "".join(format(index, "0%db" % bits) for index in row)
            bitstring += "0" * (-len(bitstring) % 8)
            data = int(bitstring, 2).to_bytes(len(bitstring) // 8, "big") if bitstring else b""
        elif bits == 16:
            red, green, blue = masks[:3] if masks else (0x7C00, 0x03E0, 0x001F)
            data = b"".join(le(pack(p, (red, green, blue)), 2) for p in row)
        elif bits == 24:
            data = b"".join(bytes((b, g, r)) for r, g, b in row)
        else:
            if masks:
                data = b"".join(le(pack(p, masks), 4) for p in row)
            else:
                data = b"".join(bytes((p[2], p[1], p[0], p[3] if len(p) > 3 else 0)) for p in row)
        rows.append(data + b"\0" * (stride - len(data)))
    if not top_down:
        rows.reverse()
    table = b"".join(bytes((b, g, r)) + (b"" if header == 12 else b"\0") for r, g, b in palette)
    if header == 12:
        info = le(12, 4) + le(width, 2) + le(height, 2) + le(1, 2) + le(bits, 2)
    else:
        used = len(palette) if colours_used is None else colours_used
        info = (le(header, 4) + le(width, 4) + le(-height if top_down else height, 4) + le(1, 2) + le(bits, 2) +
                le(compression, 4) + le(stride * height, 4) + le(2835, 4) + le(2835, 4) + le(used, 4) + le(0, 4))
        field_bytes = b"".join(le(m, 4) for m in masks)
        if header == 40:
            info += field_bytes
        else:
            info += (field_bytes + b"\0" * 16)[:min(16, header - 40)]
            info += b"\0" * (header - len(info))
    offset = 14 + len(info) + len(table) + len(gap)
    data = b"".join(rows)
    return b"BM" + le(offset + len(data), 4) + le(0, 4) + le(offset, 4) + info + table + gap + data


def pack(pixel, masks):
    """An RGB(A) pixel packed under channel masks, each value's top bits kept."""
    value = 0
    for channel, mask in zip(pixel, masks):
        if mask == 0:
            continue
        shift = (mask & -mask).bit_length() - 1
        width = bin(mask).count("1")
        value |= (channel >> (8 - width)) << shift
    return value


def widened(value, bits):
    """A value of so many bits spread over 0 to 255, as a BMP reader scales it."""
    value <<= 8 - bits
    out = 0
    for shift in range(0, 8, bits):
        out |= value >> shift
    return out & 0xFF


def gif_data(indices, bits=8, clear_first=True):
    """LZW data of the indices that never lets the code table grow: a clear
    code at least every few codes, as an uncompressed GIF does it."""
    size = max(2, bits)
    clear, end = 1 << size, (1 << size) + 1
    width = size + 1
    codes = [clear] if clear_first else []
    run = 0
    for index in indices:
        if run == (1 << size) - 3:
            codes.append(clear)
            run = 0
        codes.append(index)
        run += 1
    codes.append(end)
    number = sum(code << (width * n) for n, code in enumerate(codes))
    data = number.to_bytes((width * len(codes) + 7) // 8, "little")
    blocks = b"".join(bytes([len(data[at:at + 255])]) + data[at:at + 255] for at in range(0, len(data), 255))
    return bytes([size]) + blocks + b"\0"


def gif_lzw(indices, size=8):
    """LZW data of the indices as an encoder compresses them: strings of the
    table, which grows to 4096 codes and then stays full, with no clear code
    after the first (a deferred clear, which decoders read on)."""
    clear, end = 1 << size, (1 << size) + 1
    table = {(i,): i for i in range(1 << size)}
    next_code, width = end + 1, size + 1
    bits, count = 0, 0

    def put(code):
        nonlocal bits, count
        bits |= code << count
        count += width
    put(clear)
    current = ()
    for index in indices:
        extended = current + (index,)
        if extended in table:
            current = extended
            continue
        put(table[current])
        if next_code < 4096:
            table[extended] = next_code
            next_code += 1
            # The decoder is one code behind: it widens a code later.
            if next_code > (1 << width) and width < 12:
                width += 1
        current = (index,)
    if current:
        put(table[current])
    put(end)
    data = bits.to_bytes((count + 7) // 8, "little")
    blocks = b"".join(bytes([len(data[at:at + 255])]) + data[at:at + 255] for at in range(0, len(data), 255))
    return bytes([size]) + blocks + b"\0"


def gif_table(colours, bits=8):
    return b"".join(bytes(c) for c in colours) + b"\0\0\0" * ((1 << bits) - len(colours))


def gif(width, height, images, global_colours=None, loop=False):
    """A GIF of images: each a dict with left, top, width, height, indices (or
    its LZW data) and optionally colours (a local table), delay, disposal,
    transparent. Images alike are made once, however many there are."""
    out = [b"GIF89a" + le(width, 2) + le(height, 2) + bytes([0xF7 if global_colours else 0x00, 0, 0])]
    if global_colours:
        out.append(gif_table(global_colours))
    if loop:
        out.append(b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00")
    made = {}
    for image in images:
        if id(image) not in made:
            part = b""
            if any(key in image for key in ("delay", "disposal", "transparent")):
                transparent = image.get("transparent")
                flags = (image.get("disposal", 0) << 2) | (1 if transparent is not None else 0)
                part += b"\x21\xF9\x04" + bytes([flags]) + le(image.get("delay", 0), 2) + bytes([transparent or 0, 0])
            local = image.get("colours")
            part += (b"\x2C" + le(image.get("left", 0), 2) + le(image.get("top", 0), 2) + le(image["width"], 2) +
                     le(image["height"], 2) + bytes([0x87 if local else 0]))
            if local:
                part += gif_table(local)
            if "data" in image:
                part += image["data"]
            else:
                part += gif_data(image["indices"], clear_first=image.get("clear", True))
            made[id(image)] = part
        out.append(made[id(image)])
    return b"".join(out) + b";"


def png_chunk(kind, data):
    return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")


def exif(orientation, big_endian=False):
    """A TIFF-structured EXIF block whose first directory holds the orientation."""
    order = ">" if big_endian else "<"
    head = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8)
    entry = struct.pack(order + "HHIHH", 0x0112, 3, 1, orientation, 0)
    return head + struct.pack(order + "H", 1) + entry + struct.pack(order + "I", 0)


def png_with(png, *chunks):
    """A PNG with chunks put in before its first IDAT."""
    at = png.index(b"IDAT") - 4
    return png[:at] + b"".join(png_chunk(kind, data) for kind, data in chunks) + png[at:]


def jpeg_with(jpeg, *segments):
    """A JPEG with APPn segments put in after its start marker."""
    return jpeg[:2] + b"".join(bytes([0xFF, marker]) + (len(data) + 2).to_bytes(2, "big") + data
                               for marker, data in segments) + jpeg[2:]
