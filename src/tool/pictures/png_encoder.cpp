/*
 * Builds whole PNG files in memory and reads back the mark that such files carry. Framed does the
 * work for both kinds of picture: it appends signature, header, mark, palette if there is one,
 * pixels and end to a single vector, in that order. Chunk gives each part its length and CRC.
 * PngMarkOf depends on that order, since it looks for the mark at one fixed offset. Failure comes
 * back as an empty result, without a reason.
 */
#include "tool/pictures/png_encoder.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>
#include <string_view>

#include "tool/base/byte_order.h"
#include "tool/base/large_buffer.h"
#include "tool/pictures/picture.h"

namespace sovrelin::tool {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Most significant byte first, as PNG stores its numbers: 13 becomes 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> static_cast<unsigned>(shift)));
    }
}

// Length, type, data and the CRC of type and data.
void Chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data, std::size_t size)
{
    Put32(out, static_cast<std::uint32_t>(size));
    // Kept as an offset, not a pointer, because the inserts below may move the vector's storage.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    Put32(out, libdeflate_crc32(0, out.data() + typeAt, 4 + size));
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Every row with filter type 0, which suits indexed pictures best, deflated
// at the fastest level in one IDAT chunk: libdeflate compresses a whole
// buffer at once, faster than zlib's streaming deflate and into fewer bytes.
// A row is width pixels of `bytes` bytes each.
bool AppendIdat(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t bytes, std::size_t height,
                std::vector<std::uint8_t>& png)
{
    const std::size_t rowBytes = width * bytes;
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(1));
    if (compressor == nullptr) {
        return false;
    }
    // One byte more per row for its filter type: at width 2 in RGB a row takes 7 bytes, so rows
    // start at 0, 7 and 14. The copy below skips that byte, so filter type 0 rests on the buffer
    // starting out zeroed.
    LargeBytes rows(height * (rowBytes + 1));
    for (std::size_t y = 0; y < height; ++y) {
        std::copy_n(pixels.data() + y * rowBytes, rowBytes, rows.data() + y * (rowBytes + 1) + 1);
    }
    // The bound is the worst case for this input, so the compressed data always has room.
    LargeBytes deflated(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), deflated.data(), deflated.size());
    // A PNG chunk holds less than 2 GiB.
    if (size == 0 || size > INT32_MAX) {
        return false;
    }
    // Room for the frame of IDAT, 12 bytes, and for the empty IEND that Framed adds after it,
    // another 12.
    png.reserve(png.size() + 12 + size + 12);
    Chunk(png, "IDAT", deflated.data(), size);
    return true;
}

// The file, of 8-bit samples: colour type 3 (indexed, with its palette) or 2
// (RGB); deflate, adaptive filtering, no interlace.
std::vector<std::uint8_t> Framed(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height,
                                 const std::vector<Colour>* palette, std::string_view verb)
{
    const std::size_t bytes = palette != nullptr ? 1 : 3;
    // AppendIdat copies rows by these sizes without checking them again, so a mismatch has to stop
    // here.
    if (pixels.size() != width * height * bytes) {
        return {};
    }
    std::vector<std::uint8_t> png(PngSignature.begin(), PngSignature.end());
    std::vector<std::uint8_t> header;
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, static_cast<std::uint8_t>(palette != nullptr ? 3 : 2), 0, 0, 0});
    Chunk(png, "IHDR", header.data(), header.size());
    std::string mark(PngMarkKeyword);
    mark.push_back('\0');
    mark.append(PngMarkPrefix).append(verb);
    Chunk(png, "tEXt", reinterpret_cast<const std::uint8_t*>(mark.data()), mark.size());
    // The palette has to come before IDAT; a colour's place in it is the number the pixels use.
    if (palette != nullptr) {
        std::vector<std::uint8_t> entries;
        for (const Colour& colour : *palette) {
            entries.insert(entries.end(), {colour.Red, colour.Green, colour.Blue});
        }
        Chunk(png, "PLTE", entries.data(), entries.size());
    }
    if (!AppendIdat(pixels, width, bytes, height, png)) {
        return {};
    }
    Chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace

std::string PngMarkOf(const std::vector<std::uint8_t>& head)
{
    // The signature, IHDR of 13 bytes with its frame, then the mark's frame.
    constexpr std::size_t markAt = PngSignature.size() + 12 + 13;
    const std::string_view bytes(reinterpret_cast<const char*>(head.data()), head.size());
    // The mark's chunk starts at 8 + 12 + 13 = 33, so at least 45 bytes are needed. This also
    // keeps the subtraction below from wrapping.
    if (!bytes.starts_with(PngSignature) || bytes.size() < markAt + 12 || bytes.substr(markAt + 4, 4) != "tEXt") {
        return {};
    }
    const std::uint64_t length = BigEndian(head, markAt, 4);
    // A mark that runs past the bytes given counts as none.
    if (length > bytes.size() - markAt - 12) {
        return {};
    }
    const std::uint32_t crc = libdeflate_crc32(0, head.data() + markAt + 4, length + 4);
    if (crc != BigEndian(head, markAt + 8 + length, 4)) {
        return {};
    }
    const std::string_view text = bytes.substr(markAt + 8, length);
    const std::size_t separator = text.find('\0');
    if (separator == std::string_view::npos || text.substr(0, separator) != PngMarkKeyword ||
        !text.substr(separator + 1).starts_with(PngMarkPrefix)) {
        return {};
    }
    // From "Software", a zero byte and "sovrelin-tool preview", the verb starts at 8 + 1 + 14 =
    // 23: "preview".
    return std::string(text.substr(separator + 1 + PngMarkPrefix.size()));
}

std::vector<std::uint8_t> IndexedPng(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
                                     const std::vector<Colour>& palette, std::string_view verb)
{
    // An index is one byte, so it can reach 256 colours at most. The indices themselves are not
    // compared with the palette's size: keeping them below it is the caller's part.
    if (palette.empty() || palette.size() > 256) {
        return {};
    }
    return Framed(indices, width, height, &palette, verb);
}

std::vector<std::uint8_t> RgbPng(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height,
                                 std::string_view verb)
{
    return Framed(rgb, width, height, nullptr, verb);
}

}  // namespace sovrelin::tool
