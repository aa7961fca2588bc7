#include "tool/pictures/indexed_png.h"

#include <algorithm>
#include <libdeflate.h>
#include <memory>
#include <string_view>

#include "tool/base/large_buffer.h"

namespace sovrelin::tool {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> static_cast<unsigned>(shift)));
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
// at the fastest level in one IDAT chunk: libdeflate compresses a whole
// buffer at once, faster than zlib's streaming deflate and into fewer bytes.
bool AppendIdat(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
                std::vector<std::uint8_t>& png)
{
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(1));
    if (compressor == nullptr) {
        return false;
    }
    LargeBytes rows(height * (width + 1));
    for (std::size_t y = 0; y < height; ++y) {
        std::copy_n(indices.data() + y * width, width, rows.data() + y * (width + 1) + 1);
    }
    LargeBytes deflated(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), deflated.data(), deflated.size());
    // A PNG chunk holds less than 2 GiB.
    if (size == 0 || size > INT32_MAX) {
        return false;
    }
    png.reserve(png.size() + 12 + size + 12);
    Chunk(png, "IDAT", deflated.data(), size);
    return true;
}

}  // namespace

std::vector<std::uint8_t> IndexedPng(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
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
