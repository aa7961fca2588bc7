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

const Dithering Plain{};
const Dithering Diffused{DitherMode::Diffusion, 1.0};
const Dithering Ordered{DitherMode::Ordered, 1.0};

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
    const Remapped plain = Remap(picture, palette, Plain, QuantiseSettings{});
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
    const Remapped banded = Remap(picture, greys, Plain, QuantiseSettings{});
    const Remapped dithered = Remap(picture, greys, Diffused, QuantiseSettings{});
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
    for (const Dithering& dither : {Diffused, Ordered}) {
        Picture picture = FlatPicture({250, 250, 238}, width, height);
        const std::vector<Colour> palette{{0, 0, 0}, {255, 255, 0}, {255, 255, 255}, {120, 20, 20}};
        const Remapped dithered = Remap(picture, palette, dither, QuantiseSettings{});
        EXPECT_TRUE(
            std::all_of(dithered.Indices.begin(), dithered.Indices.end(), [](std::uint8_t i) { return i == 2; }));
        EXPECT_EQ(dithered.EntriesUsed, 1U);
        EXPECT_EQ(dithered.MeanError, Remap(picture, palette, Plain, QuantiseSettings{}).MeanError);

        picture = FlatPicture({64, 64, 64}, width, height);
        const std::vector<Colour> greys{{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
        const Remapped mixed = Remap(picture, greys, dither, QuantiseSettings{});
        const auto blacks = std::count(mixed.Indices.begin(), mixed.Indices.end(), 0);
        const auto middles = std::count(mixed.Indices.begin(), mixed.Indices.end(), 1);
        EXPECT_GT(blacks, width * height / 4) << static_cast<int>(dither.Mode);
        EXPECT_GE(middles, width * height / 4) << static_cast<int>(dither.Mode);
        EXPECT_EQ(blacks + middles, width * height);
    }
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
    const auto at = [](int x, int y) { return static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x); };
    const auto onlyTheEnds = [](const Remapped& dithered) {
        return std::all_of(dithered.Indices.begin(), dithered.Indices.end(),
                           [](std::uint8_t i) { return i == 1 || i == 6; });
    };
    const Remapped diffused = Remap(picture, palette, Diffused, QuantiseSettings{});
    ASSERT_TRUE(onlyTheEnds(diffused));
    // The first row has no error from above yet; below it, each window of
    // 16 columns holds the far end in the share the ramp has there, and
    // along a row neither end runs on for half a window.
    constexpr int window = 16;
    for (int from = width / 4; from < width * 3 / 4; from += window) {
        int lasts = 0;
        for (int y = 1; y < height; ++y) {
            int run = 0;
            for (int x = from; x < from + window; ++x) {
                const std::size_t p = at(x, y);
                lasts += diffused.Indices[p] == 6 ? 1 : 0;
                run = x > from && diffused.Indices[p] == diffused.Indices[p - 1] ? run + 1 : 1;
                EXPECT_LT(run, window / 2) << "row " << y << ", column " << x;
            }
        }
        const double share = static_cast<double>(lasts) / (window * (height - 1));
        const double fraction = (from + window / 2.0) / (width - 1);
        EXPECT_NEAR(share, fraction, 0.1) << "columns " << from << " on";
    }
    // Ordered, the mix is planned in linear light, so the far end's share
    // is the ramp's share of the light between the ends; and the pattern
    // repeats every 4 x 4 pixels, each square of the middle half holding
    // both ends.
    const Remapped ordered = Remap(picture, palette, Ordered, QuantiseSettings{});
    ASSERT_TRUE(onlyTheEnds(ordered));
    const auto light = [&](int x) {
        double sum = 0;
        for (const std::size_t c : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
            sum += LinearOf(samples[3 * static_cast<std::size_t>(x) + c]);
        }
        return sum;
    };
    constexpr int square = 4;
    for (int from = width / 4; from < width * 3 / 4; from += square) {
        int lasts = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = from; x < from + square; ++x) {
                lasts += ordered.Indices[at(x, y)] == 6 ? 1 : 0;
            }
        }
        const double share = static_cast<double>(lasts) / (square * height);
        const double fraction = (light(from + 1) + light(from + 2) - 2 * light(0)) / 2 / (light(width - 1) - light(0));
        EXPECT_NEAR(share, fraction, 1.0 / 16 + 0.02) << "columns " << from << " on";
        for (int y = 0; y < height; y += square) {
            int squareLasts = 0;
            for (int dy = 0; dy < square; ++dy) {
                for (int x = from; x < from + square; ++x) {
                    squareLasts += ordered.Indices[at(x, y + dy)] == 6 ? 1 : 0;
                }
            }
            EXPECT_GT(squareLasts, 0) << "row " << y << ", column " << from;
            EXPECT_LT(squareLasts, square * square) << "row " << y << ", column " << from;
        }
    }
}

TEST(RemapTest, TransparentPixelsTakeTheKeyEntryAndNothingElseDoes)
{
    // A soft ramp with a transparent square in it, whose colours differ
    // wildly between two pictures: in any dither, the square takes the key
    // entry and every other pixel comes out the same, so no error went into
    // the square or out of it. The key's colour is the ramp's own, and still
    // no opaque pixel takes it.
    constexpr std::size_t width = 64;
    constexpr std::size_t height = 32;
    std::vector<std::uint8_t> white;
    std::vector<std::uint8_t> black;
    std::vector<std::uint8_t> transparent(width * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const bool inside = x >= 20 && x < 36 && y >= 8 && y < 24;
            transparent[y * width + x] = inside ? 1 : 0;
            const auto level = static_cast<std::uint8_t>(60 + 2 * x);
            white.insert(white.end(), {inside ? std::uint8_t{255} : level, inside ? std::uint8_t{255} : level, 90});
            black.insert(black.end(), {inside ? std::uint8_t{0} : level, inside ? std::uint8_t{0} : level, 90});
        }
    }
    std::vector<Colour> palette{{60, 60, 90}, {100, 100, 90}, {140, 140, 90}, {180, 180, 90}, {90, 90, 90}};
    constexpr std::size_t key = 4;
    for (const Dithering& dither : {Plain, Diffused, Ordered}) {
        std::vector<Remapped> shown;
        for (const std::vector<std::uint8_t>* samples : {&white, &black}) {
            Picture picture;
            std::string reason;
            ASSERT_TRUE(
                DecodePicture(PngOf(*samples, width, height, 3), {{0, 0, 0}}, PictureLimits{}, picture, reason));
            picture.Transparent = transparent;
            shown.push_back(Remap(picture, palette, dither, QuantiseSettings{}, key));
        }
        const auto mode = static_cast<int>(dither.Mode);
        EXPECT_TRUE(std::equal(shown[0].Indices.begin(), shown[0].Indices.end(), shown[1].Indices.begin())) << mode;
        for (std::size_t p = 0; p < width * height; ++p) {
            ASSERT_EQ(shown[0].Indices[p] == key, transparent[p] == 1) << "pixel " << p << ", mode " << mode;
        }
        EXPECT_EQ(shown[0].TransparentPixels, 16U * 16U);
        EXPECT_EQ(shown[0].MeanError, shown[1].MeanError);
        EXPECT_EQ(shown[0].LargestError, shown[1].LargestError);
        // The square's own colours count for nothing, the key as one entry used.
        EXPECT_LT(shown[0].LargestError, 20.0) << mode;
    }
    // A key past the entries that pixels may take, as preview --entries allows.
    Picture picture;
    std::string reason;
    ASSERT_TRUE(DecodePicture(PngOf(white, width, height, 3), {{0, 0, 0}}, PictureLimits{}, picture, reason));
    picture.Transparent = transparent;
    const Remapped past = Remap(picture, {palette.begin(), palette.begin() + 2}, Plain, QuantiseSettings{}, 200);
    EXPECT_EQ(past.Indices[8 * width + 20], 200);
    EXPECT_EQ(past.Indices[0], 0);
    EXPECT_EQ(past.EntriesUsed, 3U);
}

TEST(RemapTest, TheOrderedDitherStandsStillWhereThePictureDoesNot)
{
    // A soft photo, and the same with one block of 32 x 32 pixels painted
    // over: ordered, no pixel outside the block changes, as the same colour
    // at the same place takes the same entry. Diffusion carries the block's
    // change on across the picture.
    std::mt19937 random(3);
    constexpr std::size_t width = 160;
    constexpr std::size_t height = 120;
    std::vector<std::uint8_t> samples;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            samples.insert(samples.end(), {static_cast<std::uint8_t>(40 + x + random() % 4),
                                           static_cast<std::uint8_t>(30 + y + random() % 4),
                                           static_cast<std::uint8_t>(90 + (x + y) / 3)});
        }
    }
    std::vector<std::uint8_t> changed = samples;
    for (std::size_t y = 40; y < 72; ++y) {
        for (std::size_t x = 64; x < 96; ++x) {
            changed[3 * (y * width + x)] = 250;
        }
    }
    Picture before;
    Picture after;
    std::string reason;
    ASSERT_TRUE(DecodePicture(PngOf(samples, width, height, 3), {{0, 0, 0}}, PictureLimits{}, before, reason));
    ASSERT_TRUE(DecodePicture(PngOf(changed, width, height, 3), {{0, 0, 0}}, PictureLimits{}, after, reason));
    const std::vector<Colour> palette = RandomPalette(random, 32);
    const auto outside = [&](const Dithering& dither) {
        const Remapped one = Remap(before, palette, dither, QuantiseSettings{});
        const Remapped two = Remap(after, palette, dither, QuantiseSettings{});
        std::size_t differ = 0;
        for (std::size_t p = 0; p < width * height; ++p) {
            const std::size_t x = p % width;
            const std::size_t y = p / width;
            const bool inside = x >= 64 && x < 96 && y >= 40 && y < 72;
            differ += !inside && one.Indices[p] != two.Indices[p] ? 1 : 0;
        }
        return differ;
    };
    EXPECT_EQ(outside(Ordered), 0U);
    EXPECT_GT(outside(Diffused), 100U);
    // A strength of none leaves each pixel its nearest entry.
    const Remapped nearest = Remap(before, palette, Plain, QuantiseSettings{});
    for (const DitherMode mode : {DitherMode::Diffusion, DitherMode::Ordered}) {
        const Remapped none = Remap(before, palette, {mode, 0.0}, QuantiseSettings{});
        EXPECT_TRUE(std::equal(none.Indices.begin(), none.Indices.end(), nearest.Indices.begin()))
            << static_cast<int>(mode);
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
    const Remapped plain = Remap(picture, palette, Plain, QuantiseSettings{});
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
        for (const DitherMode mode : {DitherMode::None, DitherMode::Diffusion, DitherMode::Ordered}) {
            const Dithering dither{mode, 1.0};
            const Remapped one = Remap(picture, palette, dither, QuantiseSettings{});
            EXPECT_EQ(one.DistinctColours, distinct) << width;
            for (const std::size_t threads : {2U, 3U, 8U}) {
                QuantiseSettings settings;
                settings.Threads = threads;
                const Remapped many = Remap(picture, palette, dither, settings);
                ASSERT_TRUE(
                    std::equal(one.Indices.data(), one.Indices.data() + one.Indices.size(), many.Indices.data()))
                    << width << ", mode " << static_cast<int>(mode) << ", " << threads << " threads";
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
