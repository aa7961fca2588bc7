// BMP pictures. No BMP library made for hostile input is packaged, so the
// header is checked here, strictly, and the file rewritten into the one plain
// form the stb loader reads without surprises: a V4 header with the channel
// masks in it, a whole palette (the entries a file lacks are black), then
// exactly the pixel rows. Whatever the loader is given is therefore whole.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tool/base/byte_order.h"
#include "tool/pictures/decoder.h"

// Only the BMP loader: PNG, JPEG and GIF have decoders of their own.
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace sovrelin::tool {

namespace {

constexpr std::size_t FileHeaderBytes = 14;
constexpr std::uint32_t CoreHeader = 12;
constexpr std::uint32_t InfoHeader = 40;
constexpr std::uint32_t V4Header = 108;

enum Compression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, Jpeg = 4, Png = 5, AlphaBitFields = 6 };

struct BmpHeader {
    std::uint32_t HeaderBytes = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::uint32_t Bits = 0;
    std::uint32_t Compression = Rgb;
    std::uint32_t ColoursUsed = 0;
    std::array<std::uint32_t, 4> Masks{};
    std::size_t PixelOffset = 0;
    // Where the palette starts, after the header and any masks behind it.
    std::size_t PaletteStart = 0;
};

// The header as the file holds it; empty when it is sound, else what is wrong.
std::string ReadHeader(const std::vector<std::uint8_t>& bytes, BmpHeader& header)
{
    if (bytes.size() < FileHeaderBytes + 4) {
        return "it is cut short: its BMP header ends early";
    }
    header.PixelOffset = LittleEndian(bytes, 10, 4);
    header.HeaderBytes = static_cast<std::uint32_t>(LittleEndian(bytes, 14, 4));
    const std::uint32_t size = header.HeaderBytes;
    if (size != CoreHeader && size != InfoHeader && size != 52 && size != 56 && size != V4Header && size != 124) {
        return "a BMP variant that cannot be read (a header of " + std::to_string(size) + " bytes)";
    }
    if (bytes.size() < FileHeaderBytes + size) {
        return "it is cut short: its BMP header ends early";
    }
    std::uint64_t planes = 0;
    if (size == CoreHeader) {
        header.Width = static_cast<std::int64_t>(LittleEndian(bytes, 18, 2));
        header.Height = static_cast<std::int64_t>(LittleEndian(bytes, 20, 2));
        planes = LittleEndian(bytes, 22, 2);
        header.Bits = static_cast<std::uint32_t>(LittleEndian(bytes, 24, 2));
    } else {
        header.Width = static_cast<std::int32_t>(LittleEndian(bytes, 18, 4));
        header.Height = static_cast<std::int32_t>(LittleEndian(bytes, 22, 4));
        planes = LittleEndian(bytes, 26, 2);
        header.Bits = static_cast<std::uint32_t>(LittleEndian(bytes, 28, 2));
        header.Compression = static_cast<std::uint32_t>(LittleEndian(bytes, 30, 4));
        header.ColoursUsed = static_cast<std::uint32_t>(LittleEndian(bytes, 46, 4));
    }
    header.PaletteStart = FileHeaderBytes + size;
    const bool fields = header.Compression == BitFields || header.Compression == AlphaBitFields;
    if (fields) {
        // A 40-byte header has its masks behind it; the longer ones hold them.
        const std::size_t count = header.Compression == AlphaBitFields ? 4 : 3;
        const std::size_t at = size == InfoHeader ? header.PaletteStart : FileHeaderBytes + InfoHeader;
        if (size == InfoHeader) {
            header.PaletteStart += 4 * count;
        }
        const std::size_t held = size == InfoHeader ? count : std::min<std::size_t>(4, (size - InfoHeader) / 4);
        if (bytes.size() < at + 4 * held) {
            return "it is cut short: its BMP header ends early";
        }
        for (std::size_t m = 0; m < held; ++m) {
            header.Masks.at(m) = static_cast<std::uint32_t>(LittleEndian(bytes, at + 4 * m, 4));
        }
    }
    if (planes != 1) {
        return "it is damaged: its BMP header says " + std::to_string(planes) + " planes";
    }
    if (header.Compression == Rle8 || header.Compression == Rle4) {
        return "a BMP variant that cannot be read (RLE compression): save it uncompressed";
    }
    if (header.Compression == Jpeg || header.Compression == Png) {
        return "a BMP variant that cannot be read (a JPEG or PNG inside): save it as a plain BMP";
    }
    if (header.Compression > AlphaBitFields) {
        return "a BMP variant that cannot be read (compression " + std::to_string(header.Compression) + ")";
    }
    const std::uint32_t bits = header.Bits;
    const bool paletted = bits == 1 || bits == 4 || bits == 8;
    if (!paletted && bits != 16 && bits != 24 && bits != 32) {
        return "it is damaged: its BMP header says " + std::to_string(bits) + " bits a pixel";
    }
    if (fields && bits != 16 && bits != 32) {
        return "it is damaged: its channel masks are for 16 or 32 bits a pixel, not " + std::to_string(bits);
    }
    if (fields && (header.Masks[0] == 0 || header.Masks[1] == 0 || header.Masks[2] == 0 ||
                   (header.Masks[0] & header.Masks[1]) != 0 || (header.Masks[1] & header.Masks[2]) != 0 ||
                   (header.Masks[0] & header.Masks[2]) != 0)) {
        return "it is damaged: its channel masks overlap or are empty";
    }
    if (header.Width <= 0 || header.Height == 0) {
        return "it is damaged: it is " + std::to_string(header.Width) + " x " + std::to_string(header.Height) +
               " pixels";
    }
    if (header.PixelOffset < header.PaletteStart) {
        return "it is damaged: its pixels would start inside its header";
    }
    return {};
}

// The four channel masks, as a V4 header holds them.
void PutMasks(std::vector<std::uint8_t>& out, std::size_t at, const std::array<std::uint32_t, 4>& masks)
{
    for (std::size_t m = 0; m < masks.size(); ++m) {
        for (std::size_t b = 0; b < 4; ++b) {
            out[at + 4 * m + b] = static_cast<std::uint8_t>(masks.at(m) >> (8 * b));
        }
    }
}

void PutLittle(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t b = 0; b < bytes; ++b) {
        out[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
}

}  // namespace

bool DecodeBmp(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded,
               std::string& reason)
{
    BmpHeader header;
    reason = ReadHeader(bytes, header);
    if (!reason.empty()) {
        return false;
    }
    const auto width = static_cast<std::size_t>(header.Width);
    const auto height = static_cast<std::size_t>(header.Height < 0 ? -header.Height : header.Height);
    if (!WithinLimits(width, height, request.Limits)) {
        reason = TooLarge(width, height, request.Limits);
        return false;
    }
    const std::size_t stride = (width * header.Bits + 31) / 32 * 4;
    const std::size_t pixelBytes = stride * height;
    if (header.PixelOffset > bytes.size() || bytes.size() - header.PixelOffset < pixelBytes) {
        reason = "it is cut short: its pixels need " + std::to_string(pixelBytes) + " bytes after byte " +
                 std::to_string(header.PixelOffset) + ", and the file is " + std::to_string(bytes.size()) +
                 " bytes long";
        return false;
    }

    // The plain form: file header, V4 header, a whole palette, the rows.
    const bool paletted = header.Bits <= 8;
    const std::size_t entries = paletted ? std::size_t{1} << header.Bits : 0;
    const std::size_t offset = FileHeaderBytes + V4Header + 4 * entries;
    std::vector<std::uint8_t> plain;
    try {
        plain.assign(offset + pixelBytes, 0);
    } catch (const std::bad_alloc&) {
        reason = NoMemoryFor(width, height);
        return false;
    }
    plain[0] = 'B';
    plain[1] = 'M';
    PutLittle(plain, 2, std::min<std::size_t>(plain.size(), UINT32_MAX), 4);
    PutLittle(plain, 10, offset, 4);
    PutLittle(plain, 14, V4Header, 4);
    PutLittle(plain, 18, width, 4);
    PutLittle(plain, 22, static_cast<std::uint32_t>(static_cast<std::int32_t>(header.Height)), 4);
    PutLittle(plain, 26, 1, 2);
    PutLittle(plain, 28, header.Bits, 2);
    const bool fields = header.Compression == BitFields || header.Compression == AlphaBitFields;
    PutLittle(plain, 30, fields ? BitFields : Rgb, 4);
    PutMasks(plain, 54, header.Masks);
    if (paletted) {
        // The entries the file holds before its pixels, as many as it says
        // it uses; the rest stay black.
        const std::size_t entryBytes = header.HeaderBytes == CoreHeader ? 3 : 4;
        const std::size_t room = (header.PixelOffset - header.PaletteStart) / entryBytes;
        const std::size_t said = header.ColoursUsed != 0 ? std::min<std::size_t>(header.ColoursUsed, entries) : entries;
        const std::size_t held = std::min(said, room);
        for (std::size_t n = 0; n < held; ++n) {
            std::memcpy(&plain[FileHeaderBytes + V4Header + 4 * n], &bytes[header.PaletteStart + n * entryBytes], 3);
        }
    }
    std::memcpy(plain.data() + offset, bytes.data() + header.PixelOffset, pixelBytes);

    int decodedWidth = 0;
    int decodedHeight = 0;
    int channels = 0;
    const int size = static_cast<int>(std::min<std::size_t>(plain.size(), INT32_MAX));
    if (plain.size() > static_cast<std::size_t>(INT32_MAX) ||
        stbi_info_from_memory(plain.data(), size, &decodedWidth, &decodedHeight, &channels) == 0) {
        reason = "a BMP variant that cannot be read";
        return false;
    }
    // A 32-bit BMP with alpha is composited, or kept for a caller that reads it.
    const bool alpha = channels == 4;
    const int wanted = request.KeepAlpha || alpha ? 4 : 3;
    std::uint8_t* const samples =
        stbi_load_from_memory(plain.data(), size, &decodedWidth, &decodedHeight, &channels, wanted);
    plain = {};
    if (samples == nullptr) {
        const std::string_view said = stbi_failure_reason() != nullptr ? stbi_failure_reason() : "";
        reason = said == "outofmem" ? NoMemoryFor(width, height)
                                    : "it is damaged (the decoder says: " + std::string(said) + ")";
        return false;
    }
    PixelBlock pixels(samples, FreePixels{});
    if (static_cast<std::size_t>(decodedWidth) != width || static_cast<std::size_t>(decodedHeight) != height) {
        reason = "it is damaged: its size changes between its header and its pixels";
        return false;
    }
    if (wanted == 4 && !request.KeepAlpha) {
        // Packed into RGB in place: each pixel is written at or before where it was read.
        const std::uint8_t under[3] = {request.Background.Red, request.Background.Green, request.Background.Blue};
        for (std::size_t p = 0; p < width * height; ++p) {
            const std::uint8_t* const pixel = samples + 4 * p;
            std::uint8_t rgb[3];
            for (std::size_t c = 0; c < 3; ++c) {
                rgb[c] = Composited(pixel[c], pixel[3], under[c]);
            }
            std::memcpy(samples + 3 * p, rgb, 3);
        }
        // Give back what packing freed; a failed shrink keeps the larger block.
        void* const shrunk = std::realloc(pixels.get(), std::max<std::size_t>(1, 3 * width * height));
        if (shrunk != nullptr) {
            static_cast<void>(pixels.release());
            pixels.reset(static_cast<std::uint8_t*>(shrunk));
        }
    }
    decoded.Width = width;
    decoded.Height = height;
    decoded.Samples = std::move(pixels);
    return true;
}

}  // namespace sovrelin::tool
