#include "tool/indexed_png.h"

#include <array>
#include <string_view>
#include <zlib.h>

namespace sovrelin::tool {

namespace {

// Deflated pixel data is split into chunks of this size, as encoders usually do.
constexpr std::size_t IdatSize = 1U << 20U;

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
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + size));
    Put32(out, static_cast<std::uint32_t>(crc));
}

// Every row with filter type 0, which suits indexed pictures best; runs
// only, which keeps a large picture's deflating several times faster than
// zlib's default for a fifth more bytes.
bool Deflated(const std::vector<std::uint8_t>& indices, std::size_t width, std::size_t height,
              std::vector<std::uint8_t>& out)
{
    z_stream stream{};
    constexpr int windowBits = 15;
    constexpr int memoryLevel = 8;
    if (deflateInit2(&stream, 1, Z_DEFLATED, windowBits, memoryLevel, Z_RLE) != Z_OK) {
        return false;
    }
    std::array<std::uint8_t, 1U << 16U> buffer{};
    bool good = true;
    const std::uint8_t filter = 0;
    const auto pump = [&](const std::uint8_t* data, std::size_t size, int flush) {
        stream.next_in = const_cast<Bytef*>(data);  // NOLINT(cppcoreguidelines-pro-type-const-cast): zlib's API
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            const int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                good = false;
                return;
            }
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    for (std::size_t y = 0; y < height && good; ++y) {
        pump(&filter, 1, Z_NO_FLUSH);
        pump(indices.data() + y * width, width, Z_NO_FLUSH);
    }
    if (good) {
        pump(nullptr, 0, Z_FINISH);
    }
    deflateEnd(&stream);
    return good;
}

}  // namespace

std::vector<std::uint8_t> IndexedPng(const std::vector<std::uint8_t>& indices, std::size_t width, std::size_t height,
                                     const std::vector<Colour>& palette)
{
    std::vector<std::uint8_t> deflated;
    if (indices.size() != width * height || palette.empty() || palette.size() > 256 ||
        !Deflated(indices, width, height, deflated)) {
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
    for (std::size_t at = 0; at < deflated.size(); at += IdatSize) {
        Chunk(png, "IDAT", deflated.data() + at, std::min(IdatSize, deflated.size() - at));
    }
    Chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace sovrelin::tool
