// The picture loader: compositing and the 16-bit reduction, transparency,
// the refusals in plain words, every format's row of the decoder table cut
// at every length and with a bit flipped, JPEGs cut short or too costly.
#include "tool/pictures/picture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "tool/support/picture_files.h"

namespace sovrelin::tool {
namespace {

TEST(PictureTest, CompositingAndTheSixteenBitReduction)
{
    EXPECT_EQ(Composited(200, 255, 30), 200);
    EXPECT_EQ(Composited(200, 0, 30), 30);
    EXPECT_EQ(Composited(255, 128, 0), 128);  // 128.0 exactly
    EXPECT_EQ(Composited(255, 127, 0), 127);
    EXPECT_EQ(Composited(0, 128, 255), 127);  // 126.998
    EXPECT_EQ(Composited(100, 51, 200), 180);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(EightBitsOf(static_cast<std::uint16_t>(v * 257)), v);
    }
    EXPECT_EQ(EightBitsOf(32767), 127);  // 127.498
    EXPECT_EQ(EightBitsOf(32768), 128);  // 127.502
    EXPECT_EQ(EightBitsOf(65535), 255);
    EXPECT_EQ(EightBitsOf(128), 0);
    EXPECT_EQ(EightBitsOf(129), 1);
    // The same pixel in 16 bits composites to what its 8 bits do.
    for (int c = 0; c < 256; c += 5) {
        for (int a = 0; a < 256; a += 3) {
            for (const int under : {0, 77, 255}) {
                ASSERT_EQ(Composited16(static_cast<std::uint16_t>(c * 257), static_cast<std::uint16_t>(a * 257),
                                       static_cast<std::uint8_t>(under)),
                          Composited(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a),
                                     static_cast<std::uint8_t>(under)))
                    << c << " " << a << " " << under;
            }
        }
    }
}

TEST(PictureTest, TransparencyIsCompositedOverTheBackground)
{
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 128, 10, 20, 30, 51};
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(PngOf(rgba, 2, 2, 4), {{200, 100, 0}}, PictureLimits{}, picture, reason)) << reason;
    ASSERT_EQ(picture.Pixels(), 4U);
    EXPECT_EQ(picture.At(0), (Colour{255, 0, 0}));
    EXPECT_EQ(picture.At(1), (Colour{200, 100, 0}));
    EXPECT_EQ(picture.At(2), (Colour{Composited(0, 128, 200), Composited(0, 128, 100), Composited(255, 128, 0)}));
    EXPECT_EQ(picture.At(3), (Colour{Composited(10, 51, 200), Composited(20, 51, 100), Composited(30, 51, 0)}));
}

TEST(PictureTest, BadPicturesAreRefusedInPlainWords)
{
    const std::vector<std::uint8_t> good = PngOf(std::vector<std::uint8_t>(3 * 64 * 64, 99), 64, 64, 3);
    const std::size_t idat = 33;  // after the signature and the 25 bytes of IHDR
    ASSERT_EQ(std::string(good.begin() + idat + 4, good.begin() + idat + 8), "IDAT");
    std::vector<std::uint8_t> huge = good;
    // The header's width and height: 60000 x 60000.
    for (const std::size_t at : {16U, 20U}) {
        huge[at] = 0;
        huge[at + 1] = 0;
        huge[at + 2] = 0xEA;
        huge[at + 3] = 0x60;
    }
    Recrc(huge, 8);
    std::vector<std::uint8_t> badCrc = good;
    badCrc[idat + 10] ^= 1;
    std::vector<std::uint8_t> corrupt = good;
    for (std::size_t at = idat + 10; at < good.size() - 16; ++at) {
        corrupt[at] ^= 0x5A;
    }
    Recrc(corrupt, idat);
    const struct {
        std::string What;
        std::vector<std::uint8_t> Bytes;
        PictureLimits Limits;
        std::string Reason;
    } cases[] = {
        {"empty", {}, {}, "the file is empty"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, {}, "not a PNG, JPEG, BMP or GIF picture"},
        {"over the side limit",
         huge,
         {},
         "it is 60000 x 60000 pixels, more than the 16384 pixels a side that can be read"},
        {"over a pixel limit", good, {64, 4000}, "it is 64 x 64 pixels, more than the 4,000 pixels that can be read"},
        {"cut short", {good.begin(), good.begin() + 60}, {}, "it is cut short: its PNG data ends early"},
        {"a wrong CRC", badCrc, {}, "it is damaged: the CRC of its IDAT chunk at byte 33 is wrong"},
        {"corrupt data", corrupt, {}, ""},
    };
    for (const auto& c : cases) {
        Picture picture;
        std::string reason;
        EXPECT_FALSE(DecodePicture(c.Bytes, {{0, 0, 0}}, c.Limits, picture, reason)) << c.What;
        if (c.Reason.empty()) {
            EXPECT_TRUE(reason.starts_with("it is damaged (the decoder says: ")) << c.What << ": " << reason;
        } else {
            EXPECT_EQ(reason, c.Reason) << c.What;
        }
        EXPECT_EQ(picture.Rgb, nullptr) << c.What;
    }
}

// The decoder fills in what a cut file lacks, grey, and warns; the picture
// is refused for it. A sequential file may lack its end marker, a
// progressive one not even that: cut between its scans, it would look whole.
TEST(PictureTest, AJpegCutShortIsRefused)
{
    constexpr unsigned width = 24;
    constexpr unsigned height = 16;
    std::vector<std::uint8_t> rgb;
    for (unsigned p = 0; p < width * height; ++p) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p * 7), static_cast<std::uint8_t>(p * 3),
                               static_cast<std::uint8_t>(p % width * 10)});
    }
    // Each path of the decoder: Huffman-coded in one scan, progressive,
    // arithmetic-coded, and sequential in one scan a component. Only a
    // Huffman-coded sequential file may lack its end marker alone.
    const std::vector<jpeg_scan_info> perComponent{{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    const struct {
        const char* What;
        std::vector<std::uint8_t> Jpeg;
        bool WithoutEnd;
    } paths[] = {
        {"baseline", JpegOf(rgb, width, height, false), true},
        {"progressive", JpegOf(rgb, width, height, true), false},
        {"arithmetic", JpegOf(rgb, width, height, false, {}, true), false},
        {"arithmetic progressive", JpegOf(rgb, width, height, true, {}, true), false},
        {"a scan a component", JpegOf(rgb, width, height, false, perComponent), true},
    };
    for (const auto& path : paths) {
        const std::vector<std::uint8_t>& jpeg = path.Jpeg;
        Picture whole;
        std::string reason;
        ASSERT_TRUE(DecodePicture(jpeg, {{0, 0, 0}}, {}, whole, reason)) << path.What << ": " << reason;
        ASSERT_EQ(whole.Pixels(), width * height);
        const std::size_t shortest = path.WithoutEnd ? jpeg.size() - 2 : jpeg.size();
        for (std::size_t length = 3; length < jpeg.size(); ++length) {
            Picture cut;
            const bool decoded = DecodePicture({jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(length)},
                                               {{0, 0, 0}}, {}, cut, reason);
            if (length >= shortest) {
                ASSERT_TRUE(decoded) << path.What << ": " << reason;
                EXPECT_TRUE(std::equal(whole.Rgb.get(), whole.Rgb.get() + 3 * whole.Pixels(), cut.Rgb.get()));
                continue;
            }
            EXPECT_FALSE(decoded) << path.What << ", cut at " << length << " of " << jpeg.size();
            EXPECT_EQ(reason, "it is cut short: its JPEG data ends early") << path.What << " " << length;
        }
    }
}

// Every row of the decoder table: the whole file gives its pixels; cut at
// any length it is refused with no pixels; a bit flipped anywhere in its
// header is refused or read, the same way on every try.
TEST(PictureTest, EveryFormatRefusesEveryCutAndSurvivesAFlippedBit)
{
    constexpr std::size_t width = 13;
    constexpr std::size_t height = 9;
    std::mt19937 random(11);
    std::vector<std::uint8_t> table;
    for (int n = 0; n < 3 * 256; ++n) {
        table.push_back(static_cast<std::uint8_t>(random()));
    }
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> rgb;
    for (std::size_t p = 0; p < width * height; ++p) {
        indices.push_back(static_cast<std::uint8_t>(random()));
        rgb.insert(rgb.end(), table.begin() + 3 * indices.back(), table.begin() + 3 * indices.back() + 3);
    }
    const struct {
        std::string Format;
        std::vector<std::uint8_t> Bytes;
        bool Exact;  // the pixels themselves, where the format loses none
    } rows[] = {
        {"PNG", PngOf(rgb, width, height, 3), true},
        {"BMP", BmpOf(rgb, width, height), true},
        {"GIF", GifOf(indices, table, width, height), true},
        {"JPEG", JpegOf(rgb, width, height, false), false},
    };
    for (const auto& row : rows) {
        Picture whole;
        std::string reason;
        ASSERT_NE(PictureFormatOf(row.Bytes), nullptr);
        ASSERT_EQ(PictureFormatOf(row.Bytes)->Name, row.Format);
        ASSERT_TRUE(DecodePicture(row.Bytes, {}, {}, whole, reason)) << row.Format << ": " << reason;
        ASSERT_EQ(whole.Width * 1000 + whole.Height, width * 1000 + height) << row.Format;
        if (row.Exact) {
            EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), whole.Rgb.get())) << row.Format;
        }
        // A JPEG may lack its end marker, and is tested for it on its own.
        const std::size_t whole_from = row.Format == "JPEG" ? row.Bytes.size() - 2 : row.Bytes.size();
        for (std::size_t length = 0; length < whole_from; ++length) {
            Picture cut;
            const bool decoded = DecodePicture(
                {row.Bytes.begin(), row.Bytes.begin() + static_cast<std::ptrdiff_t>(length)}, {}, {}, cut, reason);
            EXPECT_FALSE(decoded) << row.Format << " cut at " << length << " of " << row.Bytes.size();
            EXPECT_EQ(cut.Rgb, nullptr);
            EXPECT_FALSE(reason.empty());
            if (length > 64 && row.Format != "JPEG") {
                EXPECT_TRUE(reason.starts_with("it is cut short")) << row.Format << " " << length << ": " << reason;
            }
        }
        for (std::size_t at = 0; at < 64; ++at) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                std::vector<std::uint8_t> flipped = row.Bytes;
                flipped[at] ^= static_cast<std::uint8_t>(1U << bit);
                Picture first;
                Picture second;
                const bool decoded = DecodePicture(flipped, {}, {}, first, reason);
                ASSERT_EQ(DecodePicture(flipped, {}, {}, second, reason), decoded);
                if (decoded) {
                    ASSERT_EQ(first.Pixels(), second.Pixels());
                    EXPECT_TRUE(std::equal(first.Rgb.get(), first.Rgb.get() + 3 * first.Pixels(), second.Rgb.get()))
                        << row.Format << " byte " << at << " bit " << bit;
                }
            }
        }
    }
}

// A progressive JPEG's scans each go over their components' blocks again:
// what all the scans together decode is held to a budget, so that a small
// picture of many scans reads and a large one of too many is refused by
// name before the work is done. Apart from the other picture tests, which
// run under valgrind too: the large picture takes a while to encode.
TEST(JpegCostTest, ScansAreHeldToABudgetOfBlocks)
{
    // Each coefficient of the first `components` first at low precision,
    // then refined a bit at a time: up to `most` scans, after the DC of all
    // three components.
    const auto refinements = [](std::size_t most, int components) {
        std::vector<jpeg_scan_info> scans{{3, {0, 1, 2, 0}, 0, 0, 0, 0}};
        for (int low = 10; low >= 0 && scans.size() < most; --low) {
            for (int c = 0; c < components && scans.size() < most; ++c) {
                for (int k = 1; k <= 63 && scans.size() < most; ++k) {
                    scans.push_back({1, {c, 0, 0, 0}, k, k, low == 10 ? 0 : low + 1, low});
                }
            }
        }
        return scans;
    };
    const auto picture = [](unsigned width, unsigned height) {
        std::vector<std::uint8_t> rgb(3 * width * height);
        for (std::size_t n = 0; n < rgb.size(); ++n) {
            rgb[n] = static_cast<std::uint8_t>(n * 37 / 5);
        }
        return rgb;
    };
    // A small picture of a thousand scans decodes in a moment: it is read.
    Picture read;
    std::string reason;
    EXPECT_TRUE(DecodePicture(JpegOf(picture(64, 48), 64, 48, true, refinements(1000, 3)), {}, {}, read, reason))
        << reason;
    // 2048 x 2560 pixels hold 81,920 luma blocks: the 693 scans that refine
    // its coefficients one bit at a time decode more than 50 million.
    EXPECT_FALSE(
        DecodePicture(JpegOf(picture(2048, 2560), 2048, 2560, true, refinements(1000, 1)), {}, {}, read, reason));
    EXPECT_EQ(reason,
              "a JPEG whose scans would decode more than 50,000,000 blocks of 8 x 8 pixels, too costly to read");
}

// A BMP of pixel values of `bits` bits, rows of at most 256 from the top,
// with a 40-byte header and BI_BITFIELDS masks when given, BI_RGB without.
std::vector<std::uint8_t> BmpOfValues(const std::vector<std::uint32_t>& values, std::uint32_t bits,
                                      const std::vector<std::uint32_t>& masks)
{
    const std::size_t width = std::min<std::size_t>(values.size(), 256);
    const std::size_t height = values.size() / width;
    const std::size_t stride = (width * bits + 31) / 32 * 4;
    const std::size_t offset = 14 + 40 + 4 * masks.size();
    std::vector<std::uint8_t> bytes{'B', 'M'};
    PutLittle(bytes, offset + stride * height, 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, offset, 4);
    PutLittle(bytes, 40, 4);
    PutLittle(bytes, width, 4);
    PutLittle(bytes, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)), 4);
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, bits, 2);
    PutLittle(bytes, masks.empty() ? 0 : 3, 4);
    for (int field = 0; field < 5; ++field) {
        PutLittle(bytes, 0, 4);
    }
    for (const std::uint32_t mask : masks) {
        PutLittle(bytes, mask, 4);
    }
    // Top-down, as a negative height says.
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            PutLittle(bytes, values[y * width + x], bits / 8);
        }
        bytes.resize(offset + (y + 1) * stride, 0);
    }
    return bytes;
}

// Each channel of n bits to 8 bits: round(v x 255 / (2^n - 1)).
std::uint8_t Scaled(std::uint32_t value, unsigned bits)
{
    const double top = (1U << bits) - 1;
    return static_cast<std::uint8_t>(std::lround(value * 255.0 / top));
}

TEST(PictureTest, BmpChannelsAreScaledExactly)
{
    std::vector<std::uint32_t> all(65536);
    for (std::uint32_t v = 0; v < all.size(); ++v) {
        all[v] = v;
    }
    const struct {
        const char* What;
        std::vector<std::uint32_t> Masks;
        unsigned Red, Green, Blue;  // each channel's bits, from the top down
    } layouts[] = {
        {"5-6-5 bit fields", {0xF800, 0x07E0, 0x001F}, 5, 6, 5},
        {"5-5-5 bit fields", {0x7C00, 0x03E0, 0x001F}, 5, 5, 5},
        {"5-5-5 plain", {}, 5, 5, 5},
        {"4-4-4 bit fields", {0x0F00, 0x00F0, 0x000F}, 4, 4, 4},
    };
    for (const auto& layout : layouts) {
        Picture picture;
        std::string reason;
        ASSERT_TRUE(DecodePicture(BmpOfValues(all, 16, layout.Masks), {}, PictureLimits{}, picture, reason))
            << layout.What << ": " << reason;
        for (std::uint32_t v = 0; v < all.size(); ++v) {
            const unsigned blueShift = 0;
            const unsigned greenShift = layout.Blue;
            const unsigned redShift = layout.Blue + layout.Green;
            const Colour expected{Scaled((v >> redShift) & ((1U << layout.Red) - 1), layout.Red),
                                  Scaled((v >> greenShift) & ((1U << layout.Green) - 1), layout.Green),
                                  Scaled((v >> blueShift) & ((1U << layout.Blue) - 1), layout.Blue)};
            ASSERT_EQ(picture.At(v), expected) << layout.What << " " << v;
        }
    }
    // A 32-bit BI_RGB pixel's fourth byte is unused: opaque, whatever it holds.
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(BmpOfValues({0x00102030, 0x80405060, 0xFF708090}, 32, {}), {{255, 255, 255}},
                              PictureLimits{}, picture, reason))
        << reason;
    EXPECT_EQ(picture.At(0), (Colour{0x10, 0x20, 0x30}));
    EXPECT_EQ(picture.At(1), (Colour{0x40, 0x50, 0x60}));
    EXPECT_EQ(picture.At(2), (Colour{0x70, 0x80, 0x90}));
}

TEST(PictureTest, BmpMasksThatAreNotOneRunOfBitsAreRefusedByName)
{
    const struct {
        std::uint32_t Bits;
        std::vector<std::uint32_t> Masks;
        const char* Reason;
    } cases[] = {
        {16,
         {0xF800, 0x07C1, 0x001E},
         "a BMP variant that cannot be read (its colour mask 000007C1 is not one run of bits within its 16-bit "
         "pixels)"},
        {16,
         {0x1F0000, 0x07E0, 0x001F},
         "a BMP variant that cannot be read (its colour mask 001F0000 is not one run of bits within its 16-bit "
         "pixels)"},
        {32,
         {0xFF000000, 0x00F00F00, 0xFF},
         "a BMP variant that cannot be read (its colour mask 00F00F00 is not one "
         "run of bits within its 32-bit pixels)"},
    };
    for (const auto& c : cases) {
        Picture picture;
        std::string reason;
        EXPECT_FALSE(DecodePicture(BmpOfValues({1, 2}, c.Bits, c.Masks), {}, PictureLimits{}, picture, reason));
        EXPECT_EQ(reason, c.Reason);
    }
}

}  // namespace
}  // namespace sovrelin::tool
