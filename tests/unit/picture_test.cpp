// Pictures and colours: sRGB to CIELAB against published values, CIEDE2000
// against Sharma's test pairs, the nearest entry and its ties, compositing and
// the 16-bit reduction, the decoders' refusals, and the indexed PNG read back
// by stb's decoder and zlib.
#include "tool/pictures/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/pictures/png_encoder.h"
#include "tool/quantise/remap.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace sovrelin::tool {
namespace {

// Each test checks the code against an answer it works out another way: published tables, a scan
// over every entry, files built byte by byte, or zlib. PngOf, JpegOf, BmpOf and GifOf make
// pictures in memory, DecodePicture turns them into a Picture, and the remap tests pass that
// Picture on to Remap. Random data comes from a generator with a fixed seed inside the test, so a
// failure repeats on the next run and no test depends on another having run first.
TEST(ColourSpaceTest, SrgbToCielabMatchesPublishedValues)
{
    // sRGB (IEC 61966-2-1) under D65, as colour calculators publish them.
    const struct {
        Colour In;
        Lab Out;
    } cases[] = {
        {{255, 0, 0}, {53.2408, 80.0925, 67.2032}},
        {{0, 255, 0}, {87.7347, -86.1827, 83.1793}},
        {{0, 0, 255}, {32.2970, 79.1875, -107.8602}},
        {{255, 255, 255}, {100.0, 0.0, 0.0}},
        {{0, 0, 0}, {0.0, 0.0, 0.0}},
        {{128, 128, 128}, {53.5850, 0.0, 0.0}},
        {{255, 255, 0}, {97.1393, -21.5537, 94.4780}},
        {{0, 255, 255}, {91.1132, -48.0875, -14.1312}},
    };
    for (const auto& c : cases) {
        // The table has four decimals but the tolerance is 0.005, so small differences in how the
        // conversion constants are rounded do not fail the test.
        const Lab lab = LabOf(c.In);
        EXPECT_NEAR(lab.L, c.Out.L, 0.005) << int(c.In.Red) << " " << int(c.In.Green) << " " << int(c.In.Blue);
        EXPECT_NEAR(lab.A, c.Out.A, 0.005) << int(c.In.Red) << " " << int(c.In.Green) << " " << int(c.In.Blue);
        EXPECT_NEAR(lab.B, c.Out.B, 0.005) << int(c.In.Red) << " " << int(c.In.Green) << " " << int(c.In.Blue);
    }
}

TEST(ColourSpaceTest, BackToSrgbGivesTheSameColour)
{
    // One channel has just 256 values, so the transfer curve is checked for all of them; whole
    // colours are too many for that and are sampled below.
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(EncodedOf(LinearOf(static_cast<std::uint8_t>(k))), k);
    }
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        // The cast keeps the low 8 bits of each draw. Braces evaluate from left to right, so red,
        // green and blue take their draws in a fixed order and the sequence is the same with every
        // compiler.
        const Colour colour{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                            static_cast<std::uint8_t>(random())};
        EXPECT_EQ(ColourOf(LabOf(colour)), colour);
    }
    // A lightness of 150 is beyond white's 100, so all three channels come out above their range
    // and must stop at 255 instead of wrapping round.
    EXPECT_EQ(ColourOf({150, 0, 0}), (Colour{255, 255, 255})) << "clipped";
}

// Several pairs sit where the formula is most easily got wrong. With nearly opposite hues, moving
// the second colour's b from 0.0009 to 0.0011 lifts the difference from 7.1792 to 7.2195, because
// the mean hue jumps to the other side of the circle.
TEST(ColourSpaceTest, Ciede2000MatchesSharmasPairs)
{
    // G. Sharma, W. Wu, E. N. Dalal: The CIEDE2000 color-difference formula:
    // implementation notes, supplementary test data and mathematical observations (2005).
    const struct {
        Lab First;
        Lab Second;
        double Difference;
    } pairs[] = {
        {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
        {{50.0, 3.1571, -77.2803}, {50.0, 0.0, -82.7485}, 2.8615},
        {{50.0, 2.8361, -74.0200}, {50.0, 0.0, -82.7485}, 3.4412},
        {{50.0, -1.3802, -84.2814}, {50.0, 0.0, -82.7485}, 1.0},
        {{50.0, 0.0, 0.0}, {50.0, -1.0, 2.0}, 2.3669},
        {{50.0, 2.49, -0.001}, {50.0, -2.49, 0.0009}, 7.1792},
        {{50.0, 2.49, -0.001}, {50.0, -2.49, 0.0011}, 7.2195},
        {{50.0, -0.001, 2.49}, {50.0, 0.0009, -2.49}, 4.8045},
        {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
        {{50.0, 2.5, 0.0}, {56.0, -27.0, -3.0}, 31.9030},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const auto& pair : pairs) {
        // Each pair is measured in both orders, as the difference must not depend on which colour
        // comes first. The tolerance is one unit in the table's last decimal.
        EXPECT_NEAR(DeltaE2000(pair.First, pair.Second), pair.Difference, 0.0001) << pair.Difference;
        EXPECT_NEAR(DeltaE2000(pair.Second, pair.First), pair.Difference, 0.0001) << pair.Difference;
    }
    // Equal colours must give exactly zero, with no rounding residue; the remap test further down
    // relies on this when it expects a mean error of 0.0.
    EXPECT_EQ(DeltaE2000(LabOf({12, 34, 56}), LabOf({12, 34, 56})), 0.0);
}

// Takes three draws per colour from the caller's generator and leaves it advanced, so changing the
// size also changes everything the caller draws afterwards. Equal colours are not filtered out.
std::vector<Colour> RandomPalette(std::mt19937& random, std::size_t size)
{
    std::vector<Colour> palette;
    for (std::size_t n = 0; n < size; ++n) {
        palette.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                           static_cast<std::uint8_t>(random())});
    }
    return palette;
}

TEST(NearestEntryTest, SameAsLookingAtEveryEntry)
{
    // Random colours, and colours packed close together, where a cell's list
    // must still hold every colour that can be nearest.
    std::mt19937 random(11);
    // Size 255 doubles as the mark for the tightly packed palette; the other sizes keep their
    // random colours.
    for (const std::size_t size : {1U, 2U, 16U, 256U, 255U}) {
        std::vector<Colour> palette = RandomPalette(random, size);
        if (size == 255) {
            for (Colour& colour : palette) {
                // The remainders squeeze the palette into red 120 to 127, green 60 to 67 and blue
                // 0 to 7, so 255 entries share 512 possible colours.
                colour = {static_cast<std::uint8_t>(120 + colour.Red % 8),
                          static_cast<std::uint8_t>(60 + colour.Green % 8), static_cast<std::uint8_t>(colour.Blue % 8)};
            }
        }
        if (size > 2) {
            // With 16 entries, entry 8 becomes a copy of entry 1. The size check matters: a
            // palette of one has no entry 1, and with two entries the line would copy entry 1 onto
            // itself.
            palette[size / 2] = palette[1];  // two equal entries
        }
        const EntrySearch search = SearchOver(palette);
        for (int i = 0; i < 3000; ++i) {
            const Lab lab = LabOf({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                   static_cast<std::uint8_t>(random())});
            std::size_t best = 0;
            for (std::size_t n = 1; n < size; ++n) {
                // The strict comparison keeps the earlier entry on a tie, which is the rule
                // NearestEntry has to follow. Distances are taken to the search's own CIELAB
                // colours, so both sides compare the same numbers.
                if (SquaredDistance(search.Colours[n], lab) < SquaredDistance(search.Colours[best], lab)) {
                    best = n;
                }
            }
            ASSERT_EQ(NearestEntry(search, lab), best) << size;
        }
    }
}

TEST(NearestEntryTest, AnEntrysOwnColourAndTies)
{
    std::mt19937 random(5);
    const std::vector<Colour> palette = RandomPalette(random, 256);
    const EntrySearch search = SearchOver(palette);
    for (std::size_t n = 0; n < palette.size(); ++n) {
        // An entry's own colour is at distance zero, so no other entry can beat it. If the palette
        // holds the colour twice, std::find gives the first place, which is the index expected
        // here.
        const std::size_t first =
            static_cast<std::size_t>(std::find(palette.begin(), palette.end(), palette[n]) - palette.begin());
        EXPECT_EQ(NearestEntry(search, LabOf(palette[n])), first);
    }
    // Equal entries: the lowest index, wherever they stand.
    const std::vector<Colour> twins{{9, 9, 9}, {200, 10, 10}, {0, 0, 0}, {200, 10, 10}, {200, 10, 10}};
    // The colour looked up is not itself an entry, so entries 1, 3 and 4 tie at a distance above
    // zero and the answer must still be 1.
    EXPECT_EQ(NearestEntry(SearchOver(twins), LabOf({201, 10, 10})), 1U);
    // Two colours at exactly the same distance on either side: the lower
    // index, whichever is lighter.
    for (const bool darkerFirst : {false, true}) {
        // The entries are given in CIELAB directly, because colours converted from whole sRGB
        // values would hardly ever lie at exactly equal distances.
        const std::vector<Lab> colours =
            darkerFirst ? std::vector<Lab>{{40, 0, 0}, {60, 0, 0}} : std::vector<Lab>{{60, 0, 0}, {40, 0, 0}};
        const EntrySearch search = SearchOverLab(colours);
        EXPECT_EQ(NearestEntry(search, {50, 0, 0}), 0U) << darkerFirst;
        // The lightness is 10 away from either entry and the other two offsets are shared: 100 + 9
        // + 16 = 125 for both, so only the index can decide.
        EXPECT_EQ(NearestEntry(search, {50, 3, -4}), 0U) << darkerFirst;
        EXPECT_EQ(NearestEntry(search, {50, 0, 300}), 0U) << darkerFirst << ": outside the cells";
    }
}

TEST(PictureTest, CompositingAndTheSixteenBitReduction)
{
    EXPECT_EQ(Composited(200, 255, 30), 200);
    EXPECT_EQ(Composited(200, 0, 30), 30);
    EXPECT_EQ(Composited(255, 128, 0), 128);  // 128.0 exactly
    EXPECT_EQ(Composited(255, 127, 0), 127);
    EXPECT_EQ(Composited(0, 128, 255), 127);  // 126.998
    // An alpha of 51 is exactly a fifth of 255: 100 / 5 + 200 * 4 / 5 = 20 + 160 = 180.
    EXPECT_EQ(Composited(100, 51, 200), 180);
    for (int v = 0; v < 256; ++v) {
        // Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080, and 255 * 257 = 65535.
        // Every value widened this way must come back unchanged.
        EXPECT_EQ(EightBitsOf(static_cast<std::uint16_t>(v * 257)), v);
    }
    EXPECT_EQ(EightBitsOf(32767), 127);  // 127.498
    EXPECT_EQ(EightBitsOf(32768), 128);  // 127.502
    EXPECT_EQ(EightBitsOf(65535), 255);
    // The first rounding step lies between these two values: 128 / 257 = 0.498 goes down to 0 and
    // 129 / 257 = 0.502 goes up to 1. Simply dropping the low byte would give 0 for both.
    EXPECT_EQ(EightBitsOf(128), 0);
    EXPECT_EQ(EightBitsOf(129), 1);
    // The same pixel in 16 bits composites to what its 8 bits do.
    for (int c = 0; c < 256; c += 5) {
        // Steps of 5 and 3 both divide 255, so the loops reach 0 and 255 exactly and cover fully
        // transparent and fully opaque pixels as well as those between.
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

// Write callback for stb's encoder. The context must point to a vector of bytes; data is appended
// rather than assigned, so the result is right however many pieces the encoder delivers.
void Collect(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// Encodes rows packed without padding, which is why the stride is width * channels; pixels must
// hold height such rows. Three channels are RGB and four are RGBA.
std::vector<std::uint8_t> PngOf(const std::vector<std::uint8_t>& pixels, int width, int height, int channels)
{
    std::vector<std::uint8_t> bytes;
    stbi_write_png_to_func(Collect, &bytes, width, height, channels, pixels.data(), width * channels);
    return bytes;
}

TEST(PictureTest, TransparencyIsCompositedOverTheBackground)
{
    // Four pixels: opaque red, red with alpha 0, blue with alpha 128, and a dark colour with alpha
    // 51.
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 128, 10, 20, 30, 51};
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(PngOf(rgba, 2, 2, 4), {{200, 100, 0}}, PictureLimits{}, picture, reason)) << reason;
    ASSERT_EQ(picture.Pixels(), 4U);
    EXPECT_EQ(picture.At(0), (Colour{255, 0, 0}));
    // The stored red of a fully transparent pixel must not show through; only the background
    // remains.
    EXPECT_EQ(picture.At(1), (Colour{200, 100, 0}));
    // Composited is checked against plain numbers in the test above, so it can supply the expected
    // values here: (100, 50, 128) for this pixel and (162, 84, 6) for the next.
    EXPECT_EQ(picture.At(2), (Colour{Composited(0, 128, 200), Composited(0, 128, 100), Composited(255, 128, 0)}));
    EXPECT_EQ(picture.At(3), (Colour{Composited(10, 51, 200), Composited(20, 51, 100), Composited(30, 51, 0)}));
}

std::uint32_t Crc(const std::uint8_t* data, std::size_t size)
{
    // PNG's CRC-32 bit by bit, so that the check does not lean on zlib's table.
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // This is the reflected form of the CRC: the lowest bit is shifted out first, and when
            // it is 1 the polynomial is mixed in. Starting from all ones and inverting the result
            // are both part of PNG's definition.
            crc = (crc & 1U) != 0 ? 0xEDB88320U ^ (crc >> 1U) : crc >> 1U;
        }
    }
    return crc ^ 0xFFFFFFFFU;
}

// A PNG's chunk after a change, its CRC made right again.
void Recrc(std::vector<std::uint8_t>& png, std::size_t chunk)
{
    // chunk is the offset of the chunk's length field, which is read from the bytes themselves. A
    // caller may change the chunk's data but not its length, or the CRC would be written in the
    // wrong place.
    const std::size_t length = static_cast<std::size_t>(png[chunk]) << 24U |
                               static_cast<std::size_t>(png[chunk + 1]) << 16U |
                               static_cast<std::size_t>(png[chunk + 2]) << 8U | png[chunk + 3];
    // PNG's CRC covers the four type bytes and the data but not the length field, hence the start
    // at chunk + 4 and the size length + 4.
    const std::uint32_t crc = Crc(png.data() + chunk + 4, length + 4);
    for (std::size_t i = 0; i < 4; ++i) {
        // Stored with the high byte first, straight after the data. For the IHDR at 8 with its 13
        // bytes of data, that is bytes 29 to 32.
        png[chunk + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
}

TEST(PictureTest, BadPicturesAreRefusedInPlainWords)
{
    const std::vector<std::uint8_t> good = PngOf(std::vector<std::uint8_t>(3 * 64 * 64, 99), 64, 64, 3);
    const std::size_t idat = 33;  // after the signature and the 25 bytes of IHDR
    ASSERT_EQ(std::string(good.begin() + idat + 4, good.begin() + idat + 8), "IDAT");
    std::vector<std::uint8_t> huge = good;
    // The header's width and height: 60000 x 60000.
    for (const std::size_t at : {16U, 20U}) {
        // Big-endian 0x0000EA60 is 60000. IHDR starts at byte 8 and its data 8 bytes later, which
        // puts the width at 16 and the height at 20.
        huge[at] = 0;
        huge[at + 1] = 0;
        huge[at + 2] = 0xEA;
        huge[at + 3] = 0x60;
    }
    // With the CRC put right, the size is the only thing wrong with the header, so the refusal has
    // to come from the limits.
    Recrc(huge, 8);
    std::vector<std::uint8_t> badCrc = good;
    // The CRC is deliberately left as it was, so that it no longer fits the changed data.
    badCrc[idat + 10] ^= 1;
    std::vector<std::uint8_t> corrupt = good;
    // Starting at idat + 10 leaves the two bytes of zlib header intact, and stopping 16 bytes
    // before the end spares the CRC of IDAT and the 12 bytes of IEND. Only the compressed stream
    // is spoiled.
    for (std::size_t at = idat + 10; at < good.size() - 16; ++at) {
        corrupt[at] ^= 0x5A;
    }
    // The new CRC fits the spoiled data, so the chunk check passes and the decoder itself has to
    // notice the damage.
    Recrc(corrupt, idat);
    const struct {
        std::string What;
        std::vector<std::uint8_t> Bytes;
        // Empty braces stand for the default limits. The {64, 4000} case fails on pixels alone: a
        // side of 64 is still allowed, but 64 * 64 = 4096 is more than 4000. Its message says 0
        // million because 4000 is less than one whole million.
        PictureLimits Limits;
        // Empty when the wording comes from the decoder; then only the start of the message is
        // compared.
        std::string Reason;
    } cases[] = {
        {"empty", {}, {}, "the file is empty"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, {}, "not a PNG, JPEG, BMP or GIF picture"},
        {"over the side limit",
         huge,
         {},
         "it is 60000 x 60000 pixels, more than the 16384 a side and 100 million pixels that can be read"},
        {"over a pixel limit",
         good,
         {64, 4000},
         "it is 64 x 64 pixels, more than the 64 a side and 0 million pixels "
         "that can be read"},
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
        // A refused picture must leave the caller's Picture without pixels, not with a half-filled
        // buffer.
        EXPECT_EQ(picture.Rgb, nullptr) << c.What;
    }
}

// A JPEG of the pixels (RGB, row by row), made by libjpeg's encoder.
std::vector<std::uint8_t> JpegOf(const std::vector<std::uint8_t>& rgb, unsigned width, unsigned height,
                                 bool progressive, const std::vector<jpeg_scan_info>& scans = {})
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager goes in before jpeg_create_compress, which may already report errors
    // through it. It is referred to by pointer, so it has to live as long as info.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A null buffer with size 0 makes libjpeg allocate its own and grow it as needed. The
    // variables out and size hold the final values only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. Quality and scans come
    // afterwards, because this call would reset them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    if (!scans.empty()) {
        // Replaces any script set by jpeg_simple_progression. libjpeg keeps just the pointer, so
        // the scans must stay alive until compression has finished.
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row;
    while (info.next_scanline < height) {
        // JSAMPROW points to writable samples while rgb is const, so each row is copied first.
        // next_scanline is advanced by jpeg_write_scanlines, and that is what ends the loop.
        row.assign(rgb.begin() + info.next_scanline * width * 3, rgb.begin() + (info.next_scanline + 1) * width * 3);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    // libjpeg leaves the buffer of jpeg_mem_dest to the caller, even after jpeg_destroy_compress,
    // so it is freed here once its bytes have been copied.
    std::free(out);
    return bytes;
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
        // The casts let the products wrap at 256, which gives a busy picture, so that a decoder
        // filling in missing parts would be noticed.
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p * 7), static_cast<std::uint8_t>(p * 3),
                               static_cast<std::uint8_t>(p % width * 10)});
    }
    for (const bool progressive : {false, true}) {
        const std::vector<std::uint8_t> jpeg = JpegOf(rgb, width, height, progressive);
        Picture whole;
        std::string reason;
        ASSERT_TRUE(DecodePicture(jpeg, {{0, 0, 0}}, {}, whole, reason)) << reason;
        ASSERT_EQ(whole.Pixels(), width * height);
        // The end marker is two bytes long. A sequential file may lose one or both of them and
        // still be accepted, while for a progressive file only the full length will do.
        const std::size_t shortest = progressive ? jpeg.size() : jpeg.size() - 2;
        for (std::size_t length = 3; length < jpeg.size(); ++length) {
            Picture cut;
            const bool decoded = DecodePicture({jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(length)},
                                               {{0, 0, 0}}, {}, cut, reason);
            if (length >= shortest) {
                ASSERT_TRUE(decoded) << reason;
                // Without its end marker the file must still give the very same pixels, not merely
                // decode without complaint.
                EXPECT_TRUE(std::equal(whole.Rgb.get(), whole.Rgb.get() + 3 * whole.Pixels(), cut.Rgb.get()));
                continue;
            }
            EXPECT_FALSE(decoded) << "progressive " << progressive << ", cut at " << length << " of " << jpeg.size();
            EXPECT_EQ(reason, "it is cut short: its JPEG data ends early") << progressive << " " << length;
        }
    }
}

// Appends the lowest count bytes of value, low byte first, as BMP and GIF store numbers: 300 in
// two bytes becomes 0x2C, 0x01. Higher bytes are dropped without notice, so the value has to fit.
void PutLittle(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t count)
{
    for (std::size_t b = 0; b < count; ++b) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
}

// A 24-bit BMP of the pixels (RGB, row by row from the top), bottom-up as most are.
std::vector<std::uint8_t> BmpOf(const std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height)
{
    // BMP rows are padded to a multiple of four bytes: 13 pixels take 39 bytes, and (39 + 3) / 4 *
    // 4 = 40.
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> bytes{'B', 'M'};
    // The pixels start at 54, after the 14-byte file header and the 40-byte information header, so
    // the whole file is 54 bytes plus the rows.
    PutLittle(bytes, 54 + stride * height, 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, 54, 4);
    for (const std::size_t field : {std::size_t{40}, width, height}) {
        PutLittle(bytes, field, 4);
    }
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, 24, 2);
    // Six fields of zero close the header. The first of them, compression, says that the pixels
    // are stored plainly.
    for (int field = 0; field < 6; ++field) {
        PutLittle(bytes, 0, 4);
    }
    // Testing before decrementing lets the unsigned y run from height - 1 down to 0 without
    // wrapping. A positive height in the header means that the bottom row comes first.
    for (std::size_t y = height; y-- > 0;) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* const pixel = &rgb[3 * (y * width + x)];
            // BMP stores blue, green, red.
            bytes.insert(bytes.end(), {pixel[2], pixel[1], pixel[0]});
        }
        bytes.resize(bytes.size() + stride - width * 3);
    }
    return bytes;
}

// A GIF of one image of 8-bit indices into its global table, its LZW data
// with a clear code every 250 codes so that the codes stay 9 bits wide.
std::vector<std::uint8_t> GifOf(const std::vector<std::uint8_t>& indices, const std::vector<std::uint8_t>& table,
                                std::size_t width, std::size_t height)
{
    std::vector<std::uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a'};
    PutLittle(bytes, width, 2);
    PutLittle(bytes, height, 2);
    // 0xF7 announces a global colour table, and its low three bits, 7, give the size as 2^(7 + 1)
    // = 256 entries. The two zeros are the background index and the aspect ratio.
    bytes.insert(bytes.end(), {0xF7, 0, 0});
    std::vector<std::uint8_t> colours = table;
    // The flags promise 256 entries of three bytes, so a shorter table is filled up with black;
    // otherwise the decoder would read the image descriptor as colours.
    colours.resize(768);
    bytes.insert(bytes.end(), colours.begin(), colours.end());
    bytes.push_back(0x2C);
    for (const std::size_t field : {std::size_t{0}, std::size_t{0}, width, height}) {
        PutLittle(bytes, field, 2);
    }
    bytes.push_back(0);
    // With 8-bit indices, code 256 clears the decoder's table and 257 ends the data. The stream
    // opens with a clear code.
    std::vector<unsigned> codes{256};
    for (std::size_t n = 0; n < indices.size(); ++n) {
        // The decoder adds an entry, from 258 on, for each code after the first one following a
        // clear. After 250 codes it has reached 258 + 248 = 506, still below 511, where the width
        // would grow to 10 bits.
        if (n > 0 && n % 250 == 0) {
            codes.push_back(256);
        }
        codes.push_back(indices[n]);
    }
    codes.push_back(257);
    std::vector<std::uint8_t> data((codes.size() * 9 + 7) / 8);
    for (std::size_t n = 0; n < codes.size(); ++n) {
        for (std::size_t bit = 0; bit < 9; ++bit) {
            if ((codes[n] >> bit & 1U) != 0) {
                // Codes are packed from the lowest bit up and run across byte borders: code 1
                // starts at bit 9, which is bit 1 of byte 1. The buffer starts as zeros, so
                // setting the ones is enough.
                data[(n * 9 + bit) / 8] |= static_cast<std::uint8_t>(1U << ((n * 9 + bit) % 8));
            }
        }
    }
    bytes.push_back(8);
    // GIF carries the data in blocks of at most 255 bytes, each preceded by its size in one byte.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t count = std::min<std::size_t>(255, data.size() - at);
        bytes.push_back(static_cast<std::uint8_t>(count));
        bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    // A block of size 0 ends the image data, and the semicolon is the file's trailer.
    bytes.insert(bytes.end(), {0, ';'});
    return bytes;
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
        // The same index picks the colour for rgb, so the GIF and the RGB formats describe one
        // picture and can be compared with the same pixels.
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
        ASSERT_EQ(PictureFormatOf(row.Bytes), row.Format);
        ASSERT_TRUE(DecodePicture(row.Bytes, {}, {}, whole, reason)) << row.Format << ": " << reason;
        // Joins both sides into one number, 13009 here, so that one assertion checks width and
        // height together.
        ASSERT_EQ(whole.Width * 1000 + whole.Height, width * 1000 + height) << row.Format;
        if (row.Exact) {
            EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), whole.Rgb.get())) << row.Format;
        }
        // A JPEG may lack its end marker, and is tested for it on its own.
        const std::size_t whole_from = row.Format == "JPEG" ? row.Bytes.size() - 2 : row.Bytes.size();
        // Starts at length 0, so the empty file is among the cuts.
        for (std::size_t length = 0; length < whole_from; ++length) {
            Picture cut;
            const bool decoded = DecodePicture(
                {row.Bytes.begin(), row.Bytes.begin() + static_cast<std::ptrdiff_t>(length)}, {}, {}, cut, reason);
            EXPECT_FALSE(decoded) << row.Format << " cut at " << length << " of " << row.Bytes.size();
            EXPECT_EQ(cut.Rgb, nullptr);
            EXPECT_FALSE(reason.empty());
            // A very short piece may be refused for an unfinished header in other words, so the
            // wording is checked only beyond 64 bytes. JPEG's wording is checked in the test
            // above.
            if (length > 64 && row.Format != "JPEG") {
                EXPECT_TRUE(reason.starts_with("it is cut short")) << row.Format << " " << length << ": " << reason;
            }
        }
        for (std::size_t at = 0; at < 64; ++at) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                std::vector<std::uint8_t> flipped = row.Bytes;
                // Indexing up to byte 63 relies on every file in the table being at least 64 bytes
                // long.
                flipped[at] ^= static_cast<std::uint8_t>(1U << bit);
                Picture first;
                Picture second;
                const bool decoded = DecodePicture(flipped, {}, {}, first, reason);
                // No particular outcome is demanded of a flipped bit, only the same one twice.
                // Pixels left uninitialised by the decoder could differ between the two tries and
                // show up in the comparison below.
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
// past 40 passes' worth, it is refused by name before the work is done.
TEST(PictureTest, AJpegOfTooCostlyScansIsRefused)
{
    constexpr unsigned width = 64;
    constexpr unsigned height = 48;
    std::vector<std::uint8_t> rgb(3 * width * height);
    for (std::size_t n = 0; n < rgb.size(); ++n) {
        rgb[n] = static_cast<std::uint8_t>(n * 37 / 5);
    }
    // The DC of every component, then each AC coefficient on its own: 64
    // passes' worth; in two bands per component, a few.
    for (const int bands : {2, 63}) {
        std::vector<jpeg_scan_info> scans{{3, {0, 1, 2, 0}, 0, 0, 0, 0}};
        for (int c = 0; c < 3; ++c) {
            for (int band = 0; band < bands; ++band) {
                // The bands split coefficients 1 to 63 without gap or overlap. Two bands give 1 to
                // 31 and 32 to 63; with 63 bands, first and last are equal and each coefficient
                // has a scan to itself.
                const int first = 1 + band * 63 / bands;
                const int last = (band + 1) * 63 / bands;
                // Progressive JPEG allows only one component in an AC scan, while the DC scan
                // above may hold all three. That makes 1 + 3 * 2 = 7 scans in one case and 1 + 3 *
                // 63 = 190 in the other.
                scans.push_back({1, {c, 0, 0, 0}, first, last, 0, 0});
            }
        }
        const std::vector<std::uint8_t> jpeg = JpegOf(rgb, width, height, true, scans);
        Picture picture;
        std::string reason;
        const bool decoded = DecodePicture(jpeg, {}, {}, picture, reason);
        if (bands == 2) {
            // The cheap script must decode, which shows that the refusal below is due to the cost
            // and not to progressive files or custom scripts as such.
            EXPECT_TRUE(decoded) << reason;
        } else {
            EXPECT_FALSE(decoded);
            EXPECT_EQ(reason,
                      "a progressive JPEG whose scans would cost more than 40 passes over its pixels to decode");
        }
    }
}

// Reads a PNG number, high byte first. The caller makes sure that four bytes are there from at
// onwards.
std::uint32_t Big32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24U | static_cast<std::uint32_t>(bytes[at + 1]) << 16U |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8U | bytes[at + 3];
}

TEST(IndexedPngTest, ReadBackByAnotherDecoder)
{
    std::mt19937 random(3);
    const std::vector<Colour> palette = RandomPalette(random, 256);
    // A width above 255 needs two bytes in the header, so a wrong byte order cannot go unnoticed.
    const std::size_t width = 300;
    const std::size_t height = 7;
    std::vector<std::uint8_t> indices(width * height);
    for (auto& index : indices) {
        index = static_cast<std::uint8_t>(random());
    }
    const std::vector<std::uint8_t> png = IndexedPng(indices, width, height, palette);
    ASSERT_GT(png.size(), 8U);

    // The chunks: IHDR, PLTE, IDAT, IEND and nothing else, each CRC right.
    std::vector<std::string> types;
    std::vector<std::uint8_t> compressed;
    for (std::size_t at = 8; at < png.size();) {
        const std::uint32_t length = Big32(png, at);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        EXPECT_EQ(Big32(png, at + 8 + length), Crc(png.data() + at + 4, length + 4)) << type;
        if (type == "IDAT") {
            // The compressed stream may be spread over several IDAT chunks, so their data is
            // joined before it is unpacked.
            compressed.insert(compressed.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        // Neighbouring chunks of the same type count once, so the expected list holds whether
        // there is one IDAT or more.
        if (types.empty() || types.back() != type) {
            types.push_back(type);
        }
        // Each chunk has 12 bytes besides its data: length, type and CRC, four each.
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(Big32(png, 8), 13U);
    // IHDR's data: width 1 * 256 + 44 = 300, height 7, 8 bits a pixel, colour type 3 for indexed,
    // then zeros for compression, filter method and no interlacing.
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + 16, png.begin() + 29),
              (std::vector<std::uint8_t>{0, 0, 1, 44, 0, 0, 0, 7, 8, 3, 0, 0, 0}));
    EXPECT_EQ(Big32(png, 33), 768U) << "a PLTE of 256 entries";

    // zlib gives back the rows: a filter byte of 0, then the indices.
    std::vector<std::uint8_t> rows((width + 1) * height);
    // uncompress takes the room available in size and puts the length actually written there, so
    // the second assertion catches a stream that is too short.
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

TEST(RemapTest, EntryColoursComeBackAsTheirEntries)
{
    std::mt19937 random(9);
    std::vector<Colour> palette = RandomPalette(random, 256);
    // Entries 17 and 200 now share a colour, so pixel 200 must come back as entry 17.
    palette[200] = palette[17];
    const std::vector<std::uint8_t> png = [&] {
        std::vector<std::uint8_t> indices(256);
        for (std::size_t n = 0; n < 256; ++n) {
            // Pixel n shows entry n, so the decoded picture lists the palette in order.
            indices[n] = static_cast<std::uint8_t>(n);
        }
        return IndexedPng(indices, 16, 16, palette);
    }();
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(png, {{0, 0, 0}}, PictureLimits{}, picture, reason)) << reason;
    const Remapped plain = Remap(picture, palette, false);
    for (std::size_t n = 0; n < 256; ++n) {
        const std::size_t first =
            static_cast<std::size_t>(std::find(palette.begin(), palette.end(), palette[n]) - palette.begin());
        EXPECT_EQ(plain.Indices[n], first) << n;
    }
    EXPECT_EQ(plain.MeanError, 0.0);
    EXPECT_EQ(plain.LargestError, 0.0);
    // The 256 entries hold 255 different colours because of the one pair made above. The count
    // also needs the other random colours to differ, which holds for this seed but has to be
    // checked if the seed changes.
    EXPECT_EQ(plain.DistinctColours, 255U);
    EXPECT_EQ(plain.EntriesUsed, 255U);

    // A smooth picture through a few colours: dithering mixes them where the
    // plain remap bands, and chooses only among the entries.
    std::vector<std::uint8_t> ramp;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Each column has one grey, from 0 at the left to 63 * 4 = 252 at the right, so the
            // picture has 64 colours.
            ramp.insert(ramp.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(x * 4),
                                     static_cast<std::uint8_t>(x * 4)});
        }
    }
    ASSERT_TRUE(DecodePicture(PngOf(ramp, 64, 32, 3), {{0, 0, 0}}, PictureLimits{}, picture, reason));
    const std::vector<Colour> greys{{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
    const Remapped banded = Remap(picture, greys, false);
    const Remapped dithered = Remap(picture, greys, true);
    EXPECT_NE(banded.Indices, dithered.Indices);
    EXPECT_TRUE(std::all_of(dithered.Indices.begin(), dithered.Indices.end(), [](std::uint8_t i) { return i < 3; }));
    // This counts the colours of the source picture, so dithering must leave it unchanged.
    EXPECT_EQ(dithered.DistinctColours, banded.DistinctColours);
    EXPECT_EQ(banded.EntriesUsed, 3U);
    EXPECT_GT(banded.MeanError, 0.0);
}

TEST(RemapTest, EveryPixelGetsItsNearestEntryAndItsError)
{
    // Colours from a small pool, so that a colour repeats within the pixels
    // looked up together and across them, over a count no block size divides.
    std::mt19937 random(5);
    const std::vector<Colour> pool = RandomPalette(random, 40);
    const std::vector<Colour> palette = RandomPalette(random, 24);
    constexpr int width = 37;
    constexpr int height = 29;
    std::vector<std::uint8_t> samples;
    for (int p = 0; p < width * height; ++p) {
        // Every seventh pixel takes the same pool colour without a draw, so that one colour is
        // certain to come back regularly. The picture has 37 * 29 = 1073 pixels.
        const Colour colour = pool[p % 7 == 0 ? 3 : random() % pool.size()];
        samples.insert(samples.end(), {colour.Red, colour.Green, colour.Blue});
    }
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(PngOf(samples, width, height, 3), {{0, 0, 0}}, PictureLimits{}, picture, reason));
    const Remapped plain = Remap(picture, palette, false);
    const EntrySearch search = SearchOver(palette);
    double errorSum = 0;
    std::vector<Colour> seen;
    for (std::size_t p = 0; p < picture.Pixels(); ++p) {
        const Lab lab = LabOf(picture.At(p));
        std::size_t best = 0;
        for (std::size_t n = 1; n < palette.size(); ++n) {
            if (SquaredDistance(search.Colours[n], lab) < SquaredDistance(search.Colours[best], lab)) {
                best = n;
            }
        }
        ASSERT_EQ(plain.Indices[p], best) << p;
        // The entry is chosen by squared CIELAB distance, but its error is measured with
        // CIEDE2000, so the error is not the smallest CIEDE2000 difference the palette could
        // offer.
        errorSum += DeltaE2000(lab, search.Colours[best]);
        // A plain list is quick enough here, since it can never hold more than the pool's 40
        // colours.
        if (std::find(seen.begin(), seen.end(), picture.At(p)) == seen.end()) {
            seen.push_back(picture.At(p));
        }
    }
    EXPECT_EQ(plain.DistinctColours, seen.size());
    // Errors are kept in thousandths.
    EXPECT_NEAR(plain.MeanError, errorSum / static_cast<double>(picture.Pixels()), 0.0005);
}

}  // namespace
}  // namespace sovrelin::tool
