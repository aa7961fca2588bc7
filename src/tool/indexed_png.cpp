#include "tool/indexed_png.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>
#include <string_view>

namespace sovrelin::tool {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> static_cast<unsigned>(shift)));
    }
}

void Put32At(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// Length, type, data and the CRC of type and data.
void Chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data, std::size_t size)
{
    Put32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    Put32(out, libdeflate_crc32(0, out.data() + typeAt, 4 + size));
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// Every row with filter type 0, which suits indexed pictures best, deflated
// at the fastest level in one IDAT chunk, straight into the file's bytes:
// libdeflate compresses a whole buffer at once, several times faster than
// zlib's streaming deflate and into fewer bytes.
bool AppendIdat(const std::vector<std::uint8_t>& indices, std::size_t width, std::size_t height,
                std::vector<std::uint8_t>& png)
{
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(1));
    if (compressor == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> rows(height * (width + 1));
    for (std::size_t y = 0; y < height; ++y) {
        std::copy_n(indices.data() + y * width, width, rows.data() + y * (width + 1) + 1);
    }
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rows.size());
    const std::size_t lengthAt = png.size();
    png.resize(lengthAt + 8 + bound);
    std::copy_n("IDAT", 4, png.begin() + static_cast<std::ptrdiff_t>(lengthAt + 4));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), png.data() + lengthAt + 8, bound);
    // A PNG chunk holds less than 2 GiB.
    if (size == 0 || size > INT32_MAX) {
        return false;
    }
    png.resize(lengthAt + 8 + size);
    Put32At(png, lengthAt, static_cast<std::uint32_t>(size));
    Put32(png, libdeflate_crc32(0, png.data() + lengthAt + 4, 4 + size));
    return true;
}

}  // namespace

std::vector<std::uint8_t> IndexedPng(const std::vector<std::uint8_t>& indices, std::size_t width, std::size_t height,
                                     const std::vector<Colour>& palette)
{
    if (indices.size() != width * height || palette.empty() || palette.size() > 256) {
        return {};
    }
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header, static_cast<std::uint32_t>(height));
    // Bit depth 8, colour type 3 (indexed), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 3, 0, 0, 0});
    Chunk(png, "IHDR", header.data(), header.size());
    std::vector<std::uint8_t> entries;
    for (const Colour& colour : palette) {
        entries.insert(entries.end(), {colour.Red, colour.Green, colour.Blue});
    }
    Chunk(png, "PLTE", entries.data(), entries.size());
    if (!AppendIdat(indices, width, height, png)) {
        return {};
    }
    Chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace sovrelin::tool
