// The remap: entry colours come back as their entries, and every pixel gets
// its nearest entry and the error it is shown with.
#include "tool/quantise/remap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

#include "tool/base/parallel.h"
#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/pictures/png_encoder.h"
#include "tool/quantise/nearest.h"
#include "tool/support/picture_files.h"

namespace sovrelin::tool {
namespace {

TEST(RemapTest, EntryColoursComeBackAsTheirEntries)
{
    std::mt19937 random(9);
    std::vector<Colour> palette = RandomPalette(random, 256);
    palette[200] = palette[17];
    const std::vector<std::uint8_t> png = [&] {
        std::vector<std::uint8_t> indices(256);
        for (std::size_t n = 0; n < 256; ++n) {
            indices[n] = static_cast<std::uint8_t>(n);
        }
        return IndexedPng(indices, 16, 16, palette, "preview");
    }();
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(png, {{0, 0, 0}}, PictureLimits{}, picture, reason)) << reason;
    const Remapped plain = Remap(picture, palette, false, QuantiseSettings{});
    for (std::size_t n = 0; n < 256; ++n) {
        const std::size_t first =
            static_cast<std::size_t>(std::find(palette.begin(), palette.end(), palette[n]) - palette.begin());
        EXPECT_EQ(plain.Indices[n], first) << n;
    }
    EXPECT_EQ(plain.MeanError, 0.0);
    EXPECT_EQ(plain.LargestError, 0.0);
    EXPECT_EQ(plain.DistinctColours, 255U);
    EXPECT_EQ(plain.EntriesUsed, 255U);

    // A smooth picture through a few colours: dithering mixes them where the
    // plain remap bands, and chooses only among the entries.
    std::vector<std::uint8_t> ramp;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            ramp.insert(ramp.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(x * 4),
                                     static_cast<std::uint8_t>(x * 4)});
        }
    }
    ASSERT_TRUE(DecodePicture(PngOf(ramp, 64, 32, 3), {{0, 0, 0}}, PictureLimits{}, picture, reason));
    const std::vector<Colour> greys{{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
    const Remapped banded = Remap(picture, greys, false, QuantiseSettings{});
    const Remapped dithered = Remap(picture, greys, true, QuantiseSettings{});
    EXPECT_NE(banded.Indices, dithered.Indices);
    EXPECT_TRUE(std::all_of(dithered.Indices.begin(), dithered.Indices.end(), [](std::uint8_t i) { return i < 3; }));
    EXPECT_EQ(dithered.DistinctColours, banded.DistinctColours);
    EXPECT_EQ(banded.EntriesUsed, 3U);
    EXPECT_GT(banded.MeanError, 0.0);
}

Picture FlatPicture(Colour colour, int width, int height)
{
    std::vector<std::uint8_t> samples;
    for (int p = 0; p < width * height; ++p) {
        samples.insert(samples.end(), {colour.Red, colour.Green, colour.Blue});
    }
    Picture picture;
    std::string reason;
    EXPECT_TRUE(DecodePicture(PngOf(samples, width, height, 3), {{0, 0, 0}}, PictureLimits{}, picture, reason));
    return picture;
}

TEST(RemapTest, DitheringNeverSpecklesACalmArea)
{
    // A flat off-white the palette lacks: its nearest entry, white, is near,
    // and the blue it lacks piles up in the carried error. Unbounded, the
    // error would pay itself back with a yellow dot now and then, far from
    // every pixel's colour: however far apart the entries lie, no entry
    // beyond a speckle's distance is picked, and the area stays white.
    // Where the entries are all far apart (the greys), the nearest's
    // neighbours still mix.
    constexpr int width = 48;
    constexpr int height = 32;
    Picture picture = FlatPicture({250, 250, 238}, width, height);
    const std::vector<Colour> palette{{0, 0, 0}, {255, 255, 0}, {255, 255, 255}, {120, 20, 20}};
    const Remapped dithered = Remap(picture, palette, true, QuantiseSettings{});
    EXPECT_TRUE(std::all_of(dithered.Indices.begin(), dithered.Indices.end(), [](std::uint8_t i) { return i == 2; }));
    EXPECT_EQ(dithered.EntriesUsed, 1U);
    EXPECT_EQ(dithered.MeanError, Remap(picture, palette, false, QuantiseSettings{}).MeanError);

    picture = FlatPicture({64, 64, 64}, width, height);
    const std::vector<Colour> greys{{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
    const Remapped mixed = Remap(picture, greys, true, QuantiseSettings{});
    const auto blacks = std::count(mixed.Indices.begin(), mixed.Indices.end(), 0);
    const auto middles = std::count(mixed.Indices.begin(), mixed.Indices.end(), 1);
    EXPECT_GT(blacks, width * height / 4);
    EXPECT_GT(middles, width * height / 4);
    EXPECT_EQ(blacks + middles, width * height);
}

TEST(RemapTest, DitheringMixesARampBetweenFarEntriesEvenly)
{
    // A deep blue sky through a palette of few colours: its two ends are
    // entries far apart (140 apart in blue), and the other entries are far
    // from it. Over the middle half of the ramp the two ends mix in the
    // ramp's proportion, window by window, with no other entry anywhere: a
    // bound on the carried error that ignored the palette's spacing left
    // one end running on for rows of ten pixels and more, the band edges of
    // a sky.
    constexpr int width = 256;
    constexpr int height = 16;
    const Colour first{10, 10, 60};
    const Colour last{30, 40, 200};
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto along = [&](std::uint8_t a, std::uint8_t b) {
                return static_cast<std::uint8_t>(std::lround(a + (b - a) * x / double{width - 1}));
            };
            samples.insert(samples.end(),
                           {along(first.Red, last.Red), along(first.Green, last.Green), along(first.Blue, last.Blue)});
        }
    }
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(PngOf(samples, width, height, 3), {{0, 0, 0}}, PictureLimits{}, picture, reason));
    const std::vector<Colour> palette{{0, 0, 0},     first,         {255, 255, 255}, {200, 40, 40},  {40, 160, 40},
                                      {90, 90, 90},  last,          {230, 200, 60},  {150, 60, 150}, {200, 200, 200},
                                      {110, 70, 20}, {20, 110, 110}};
    const Remapped dithered = Remap(picture, palette, true, QuantiseSettings{});
    ASSERT_TRUE(
        std::all_of(dithered.Indices.begin(), dithered.Indices.end(), [](std::uint8_t i) { return i == 1 || i == 6; }));
    // The first row has no error from above yet; below it, each window of
    // 16 columns holds the far end in the share the ramp has there, and
    // along a row neither end runs on for half a window.
    constexpr int window = 16;
    for (int from = width / 4; from < width * 3 / 4; from += window) {
        int lasts = 0;
        for (int y = 1; y < height; ++y) {
            int run = 0;
            for (int x = from; x < from + window; ++x) {
                const std::size_t p = static_cast<std::size_t>(y * width + x);
                lasts += dithered.Indices[p] == 6 ? 1 : 0;
                run = x > from && dithered.Indices[p] == dithered.Indices[p - 1] ? run + 1 : 1;
                EXPECT_LT(run, window / 2) << "row " << y << ", column " << x;
            }
        }
        const double share = static_cast<double>(lasts) / (window * (height - 1));
        const double fraction = (from + window / 2.0) / (width - 1);
        EXPECT_NEAR(share, fraction, 0.1) << "columns " << from << " on";
    }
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
        const Colour colour = pool[p % 7 == 0 ? 3 : random() % pool.size()];
        samples.insert(samples.end(), {colour.Red, colour.Green, colour.Blue});
    }
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(PngOf(samples, width, height, 3), {{0, 0, 0}}, PictureLimits{}, picture, reason));
    const Remapped plain = Remap(picture, palette, false, QuantiseSettings{});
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
        errorSum += DeltaE2000(lab, search.Colours[best]);
        if (std::find(seen.begin(), seen.end(), picture.At(p)) == seen.end()) {
            seen.push_back(picture.At(p));
        }
    }
    EXPECT_EQ(plain.DistinctColours, seen.size());
    // Errors are kept in thousandths.
    EXPECT_NEAR(plain.MeanError, errorSum / static_cast<double>(picture.Pixels()), 0.0005);
}

TEST(RemapThreadsTest, TheSameEntriesAndErrorsOnAnyNumberOfThreads)
{
    // A picture of more than a million pixels, which goes straight to the
    // full table and is remapped by ranges, and a smaller one in the hash
    // table; plain and dithered, each colour told once however many threads
    // meet it first.
    std::mt19937 random(9);
    const std::vector<Colour> palette = RandomPalette(random, 200);
    for (const auto& [width, height] : {std::pair<std::size_t, std::size_t>{1200, 900}, {700, 400}}) {
        std::vector<std::uint8_t> samples;
        std::vector<bool> present(std::size_t{1} << 24U, false);
        std::size_t distinct = 0;
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                const Colour colour{static_cast<std::uint8_t>(x / 5 + random() % 6),
                                    static_cast<std::uint8_t>(y / 4 + random() % 6),
                                    static_cast<std::uint8_t>((x + y) / 9 + random() % 40)};
                samples.insert(samples.end(), {colour.Red, colour.Green, colour.Blue});
                const std::uint32_t packed = PackedColour(colour);
                distinct += present[packed] ? 0 : 1;
                present[packed] = true;
            }
        }
        Picture picture;
        picture.Width = width;
        picture.Height = height;
        picture.Rgb.reset(static_cast<std::uint8_t*>(std::malloc(samples.size())));
        std::copy(samples.begin(), samples.end(), picture.Rgb.get());
        for (const bool dither : {false, true}) {
            const Remapped one = Remap(picture, palette, dither, QuantiseSettings{});
            EXPECT_EQ(one.DistinctColours, distinct) << width;
            for (const std::size_t threads : {2U, 3U, 8U}) {
                QuantiseSettings settings;
                settings.Threads = threads;
                const Remapped many = Remap(picture, palette, dither, settings);
                ASSERT_TRUE(
                    std::equal(one.Indices.data(), one.Indices.data() + one.Indices.size(), many.Indices.data()))
                    << width << (dither ? " dithered, " : ", ") << threads << " threads";
                EXPECT_EQ(many.DistinctColours, one.DistinctColours) << threads;
                EXPECT_EQ(many.MeanError, one.MeanError) << threads;
                EXPECT_EQ(many.LargestError, one.LargestError) << threads;
                EXPECT_EQ(many.EntriesUsed, one.EntriesUsed) << threads;
            }
        }
    }
}

}  // namespace
}  // namespace sovrelin::tool
