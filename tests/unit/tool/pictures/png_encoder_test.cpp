// The PNG files the tool writes, read back by other decoders: zlib for the
// data, stb's loader and the tool's own for the pixels.
#include "tool/pictures/png_encoder.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "tool/pictures/picture.h"
#include "tool/support/picture_files.h"

namespace sovrelin::tool {
namespace {

// Two tests take the written files apart by byte offset. The first walks an indexed file's chunks
// with Big32, gathers the IDAT bytes, inflates them and compares the rows with the indices, then
// decodes the whole file and compares colours with the palette. The second gives PngMarkOf whole
// and altered files. Both rely on a fixed layout: 8 signature bytes and 25 of IHDR put the mark's
// chunk at 33 and its text at 41. Big32 needs four bytes from its offset on.
std::uint32_t Big32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24U | static_cast<std::uint32_t>(bytes[at + 1]) << 16U |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8U | bytes[at + 3];
}

TEST(IndexedPngTest, ReadBackByAnotherDecoder)
{
    // The fixed seed gives the same palette and indices on every run.
    std::mt19937 random(3);
    const std::vector<Colour> palette = RandomPalette(random, 256);
    // More than 255, so the width needs two bytes in IHDR: 300 = 1 x 256 + 44, the 0, 0, 1, 44
    // expected below.
    const std::size_t width = 300;
    const std::size_t height = 7;
    std::vector<std::uint8_t> indices(width * height);
    for (auto& index : indices) {
        // The cast keeps the low 8 bits, 0 to 255, so each index has an entry in the 256-colour
        // palette.
        index = static_cast<std::uint8_t>(random());
    }
    const std::vector<std::uint8_t> png = IndexedPng(indices, width, height, palette, "preview");
    ASSERT_GT(png.size(), 8U);

    // The chunks: IHDR, the mark, PLTE, IDAT, IEND and nothing else, each CRC right.
    std::vector<std::string> types;
    std::vector<std::uint8_t> compressed;
    for (std::size_t at = 8; at < png.size();) {
        const std::uint32_t length = Big32(png, at);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // A chunk's CRC covers its type and data but not its length field, hence the start at byte
        // 4 and the 4 added to the length.
        EXPECT_EQ(Big32(png, at + 8 + length), Crc(png.data() + at + 4, length + 4)) << type;
        if (type == "IDAT") {
            compressed.insert(compressed.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        // Neighbouring chunks of one type count once, so the encoder may split its data over
        // several IDATs.
        if (types.empty() || types.back() != type) {
            types.push_back(type);
        }
        // 12 is the length, type and CRC fields, 4 bytes each.
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "tEXt", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(Big32(png, 8), 13U);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + 16, png.begin() + 29),
              (std::vector<std::uint8_t>{0, 0, 1, 44, 0, 0, 0, 7, 8, 3, 0, 0, 0}));
    // The explicit length keeps the text after the zero byte, where a plain C string would end.
    const std::string mark("Software\0sovrelin-tool preview", 30);
    EXPECT_EQ(Big32(png, 33), mark.size());
    EXPECT_EQ(std::string(png.begin() + 41, png.begin() + 41 + 30), mark);
    EXPECT_EQ(PngMarkOf(png), "preview");
    EXPECT_EQ(Big32(png, 33 + 12 + 30), 768U) << "a PLTE of 256 entries";

    // zlib gives back the rows: a filter byte of 0, then the indices.
    std::vector<std::uint8_t> rows((width + 1) * height);
    // On entry the room in the buffer, on return the bytes written: 301 x 7 = 2107 for both here.
    // Longer data fails the call, shorter data the size check.
    uLongf size = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &size, compressed.data(), compressed.size()), Z_OK);
    ASSERT_EQ(size, rows.size());
    for (std::size_t y = 0; y < height; ++y) {
        EXPECT_EQ(rows[y * (width + 1)], 0);
        EXPECT_TRUE(std::equal(indices.begin() + static_cast<std::ptrdiff_t>(y * width),
                               indices.begin() + static_cast<std::ptrdiff_t>((y + 1) * width),
                               rows.begin() + static_cast<std::ptrdiff_t>(y * (width + 1) + 1)));
    }

    // stb's decoder shows each pixel in its entry's colour.
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(png, {{0, 0, 0}}, PictureLimits{}, picture, reason)) << reason;
    ASSERT_EQ(picture.Pixels(), indices.size());
    for (std::size_t p = 0; p < indices.size(); ++p) {
        ASSERT_EQ(picture.At(p), palette[indices[p]]) << p;
    }
}

// Only the mark as the tool writes it, whole, straight after IHDR, names a verb.
TEST(IndexedPngTest, TheMarkIsFoundOnlyWhereTheToolPutsIt)
{
    const std::vector<Colour> palette{{1, 2, 3}};
    const std::vector<std::uint8_t> indices(4, 0);
    const std::vector<std::uint8_t> sheet = RgbPng(std::vector<std::uint8_t>(12, 7), 2, 2, "png");
    const std::vector<std::uint8_t> png = IndexedPng(indices, 2, 2, palette, "preview");
    EXPECT_EQ(PngMarkOf(sheet), "png");
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = png;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* What;
        std::vector<std::uint8_t> Head;
    } cases[] = {
        {"cut inside the mark", std::vector<std::uint8_t>(png.begin(), png.begin() + 60)},
        {"a wrong CRC", changed(33 + 12 + 30 - 1, png[33 + 12 + 30 - 1] ^ 1U)},
        {"another keyword", changed(41, 'X')},
        {"another program", changed(41 + 9, 'X')},
        {"no signature", changed(0, 0)},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PngMarkOf(c.Head), "") << c.What;
    }
}

}  // namespace
}  // namespace sovrelin::tool
