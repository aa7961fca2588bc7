// Making a palette for pictures: the histogram and the pictures' equal
// weight, the exact colours where no loss is needed and their order, kept
// colours, the same bytes on every run, and an entry for a rare colour.
#include "tool/quantise/palette_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "tool/base/parallel.h"
#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/quantise/nearest.h"
#include "tool/quantise/remap.h"
#include "tool/quantise/search.h"

namespace sovrelin::tool {
namespace {

Picture PictureOf(std::size_t width, std::size_t height, const std::vector<Colour>& pixels)
{
    Picture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Rgb.reset(static_cast<std::uint8_t*>(std::malloc(3 * pixels.size())));
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        picture.Rgb[3 * p] = pixels[p].Red;
        picture.Rgb[3 * p + 1] = pixels[p].Green;
        picture.Rgb[3 * p + 2] = pixels[p].Blue;
    }
    return picture;
}

struct Made {
    ColourHistogram Histogram;
    std::vector<PictureColours> Counts;
};

// The quantiser on so many threads, telling no one of its progress.
QuantiseSettings On(std::size_t threads)
{
    QuantiseSettings settings;
    settings.Threads = threads;
    return settings;
}

Made HistogramOf(const std::vector<Picture>& pictures, bool fullTable = false, std::size_t threads = 1)
{
    HistogramBuilder builder(fullTable ? ColourSlots : 0);
    Made made;
    made.Counts.resize(pictures.size());
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        AddPicture(builder, pictures[n], made.Counts[n], On(threads));
    }
    made.Histogram = FinishHistogram(builder, made.Counts);
    return made;
}

// A square of one colour painted over a picture's pixels, width a row.
void PaintSquare(std::vector<Colour>& pixels, std::size_t width, std::size_t left, std::size_t top, std::size_t side,
                 Colour colour)
{
    for (std::size_t y = top; y < top + side; ++y) {
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y * width + left), side, colour);
    }
}

// The palette of the given number of colours made for one square picture,
// side pixels a side.
std::vector<Colour> PaletteForSquare(const std::vector<Colour>& pixels, std::size_t side, std::size_t colours)
{
    std::vector<Picture> pictures;
    pictures.push_back(PictureOf(side, side, pixels));
    bool exact = true;
    return MakePalette(HistogramOf(pictures).Histogram, {}, colours, exact, On(1));
}

// How far the colour is from the palette's nearest entry, in CIEDE2000.
double DistanceToPalette(const std::vector<Colour>& palette, Colour colour)
{
    const EntrySearch search = SearchOver(palette);
    const Lab lab = LabOf(colour);
    return DeltaE2000(lab, search.Colours[NearestEntry(search, lab)]);
}

const Colour Red{255, 0, 0};
const Colour Green{0, 200, 0};
const Colour Blue{0, 0, 255};
const Colour Grey{128, 128, 128};

TEST(PaletteMakerTest, HistogramInOrderOfFirstAppearanceEveryPictureWeighingTheSame)
{
    std::vector<Picture> pictures;
    pictures.push_back(PictureOf(4, 1, {Green, Red, Green, Green}));
    // A run of a colour the first picture has already.
    pictures.push_back(PictureOf(3, 1, {Blue, Red, Red}));
    const Made made = HistogramOf(pictures);
    EXPECT_EQ(made.Histogram.Colours, (std::vector<Colour>{Green, Red, Blue}));
    ASSERT_EQ(made.Histogram.Weights.size(), 3U);
    // Four pixels in one picture weigh what three weigh in the other.
    EXPECT_DOUBLE_EQ(made.Histogram.Weights[0], 0.5 * 3 / 4);
    EXPECT_DOUBLE_EQ(made.Histogram.Weights[1], 0.5 * 1 / 4 + 0.5 * 2 / 3);
    EXPECT_DOUBLE_EQ(made.Histogram.Weights[2], 0.5 * 1 / 3);
    EXPECT_EQ(made.Histogram.Pictures, 2U);
    EXPECT_EQ(made.Counts[0].Pixels, 4U);
    // The first picture's colours are the histogram's first, in order.
    EXPECT_TRUE(made.Counts[0].Index.empty());
    EXPECT_EQ(HistogramIndexOf(made.Counts[0], 1), 1U);
    EXPECT_EQ(made.Counts[0].Count, (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(made.Counts[1].Index, (std::vector<std::uint32_t>{2, 1}));
    EXPECT_EQ(made.Counts[1].Count, (std::vector<std::uint32_t>{1, 2}));
}

TEST(PaletteMakerTest, NoLossWhereNoneIsNeeded)
{
    std::vector<Picture> pictures;
    // Grey twice, blue and green once each: green came first of the two.
    pictures.push_back(PictureOf(5, 1, {Green, Grey, Blue, Grey, Red}));
    pictures.push_back(PictureOf(1, 1, {Red}));
    const Made made = HistogramOf(pictures);
    bool exact = false;
    const std::vector<Colour> palette = MakePalette(made.Histogram, {}, 256, exact, On(1));
    EXPECT_TRUE(exact);
    // Red: 1/10 + 1/2; grey 2/10; green and blue 1/10 each, green first.
    EXPECT_EQ(palette, (std::vector<Colour>{Red, Grey, Green, Blue}));
    // Kept colours come first, and a picture's colour that is kept is not repeated.
    const std::vector<Colour> withKept = MakePalette(made.Histogram, {Blue, {1, 2, 3}}, 6, exact, On(1));
    EXPECT_TRUE(exact);
    EXPECT_EQ(withKept, (std::vector<Colour>{Blue, {1, 2, 3}, Red, Grey, Green}));
    EXPECT_EQ(PictureErrors(made.Histogram.Colours, made.Counts, palette, On(1)), (std::vector<double>{0.0, 0.0}));
    // One entry short: no longer exact.
    MakePalette(made.Histogram, {Blue, {1, 2, 3}}, 4, exact, On(1));
    EXPECT_FALSE(exact);
}

std::vector<Colour> Photo(std::mt19937& random, std::size_t width, std::size_t height)
{
    // A smooth picture with noise, as a photograph has.
    std::vector<Colour> pixels;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            pixels.push_back({static_cast<std::uint8_t>(60 + x / 2 + random() % 8),
                              static_cast<std::uint8_t>(80 + y / 3 + random() % 8),
                              static_cast<std::uint8_t>(90 + random() % 30)});
        }
    }
    return pixels;
}

TEST(PaletteMakerTest, KeptColoursStayAndEveryRunGivesTheSameColours)
{
    std::mt19937 random(17);
    std::vector<Picture> pictures;
    pictures.push_back(PictureOf(200, 120, Photo(random, 200, 120)));
    const Made made = HistogramOf(pictures);
    ASSERT_GT(made.Histogram.Colours.size(), 300U);
    const std::vector<Colour> kept{{0, 0, 0}, {255, 255, 255}, {7, 7, 7}, {0, 0, 0}};
    bool exact = true;
    const std::vector<Colour> first = MakePalette(made.Histogram, kept, 32, exact, On(1));
    EXPECT_FALSE(exact);
    ASSERT_EQ(first.size(), 32U);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), first.begin())) << "the kept colours, unchanged and in order";
    const std::vector<Colour> second = MakePalette(made.Histogram, kept, 32, exact, On(1));
    EXPECT_EQ(first, second);
    // The chosen colours serve the picture: far better than the kept ones alone.
    const double error = PictureErrors(made.Histogram.Colours, made.Counts, first, On(1)).front();
    const double keptOnly = PictureErrors(made.Histogram.Colours, made.Counts, kept, On(1)).front();
    EXPECT_LT(error, 4.0);
    EXPECT_LT(error, keptOnly / 5);
}

// However many entries the kept colours take, the palette holds exactly the
// entries asked for, the kept ones first: never one more (the converter reads
// a count of 257 as 1).
TEST(PaletteMakerTest, KeptColoursNeverMakeThePaletteLongerThanAsked)
{
    std::mt19937 random(5);
    std::vector<Picture> pictures;
    pictures.push_back(PictureOf(120, 80, Photo(random, 120, 80)));
    const Made made = HistogramOf(pictures);
    ASSERT_GT(made.Histogram.Colours.size(), 300U);
    struct Case {
        std::size_t Kept;
        std::size_t Colours;
    };
    for (const Case& c : {Case{0, 256}, Case{0, 16}, Case{1, 1}, Case{16, 16}, Case{15, 16}, Case{255, 256},
                          Case{256, 256}, Case{3, 8}}) {
        std::vector<Colour> kept;
        for (std::size_t k = 0; k < c.Kept; ++k) {
            // Colours the picture lacks: every kept one is an entry of its own.
            kept.push_back({static_cast<std::uint8_t>(k), 255, static_cast<std::uint8_t>(255 - k / 2)});
        }
        bool exact = true;
        const std::vector<Colour> palette = MakePalette(made.Histogram, kept, c.Colours, exact, On(1));
        EXPECT_EQ(palette.size(), c.Colours) << c.Kept << " kept of " << c.Colours;
        EXPECT_FALSE(exact);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), palette.begin())) << c.Kept << " kept of " << c.Colours;
    }
}

TEST(PaletteMakerTest, ARareColourFarFromTheRestKeepsAnEntry)
{
    // A 16 x 16 patch of a saturated colour, 0.1 % of a 512 x 512 picture
    // that is otherwise nothing like it, with only 16 entries to share.
    std::mt19937 random(5);
    std::vector<Colour> pixels = Photo(random, 512, 512);
    const Colour patch{230, 20, 200};
    PaintSquare(pixels, 512, 300, 200, 16, patch);
    const std::vector<Colour> palette = PaletteForSquare(pixels, 512, 16);
    EXPECT_LE(DistanceToPalette(palette, patch), 5.0);
}

TEST(PaletteMakerTest, ARareColourKeepsItsEntryWhereFewEntriesLeaveMuchElseFar)
{
    // An evening sky from deep blue to orange, too smooth for 16 entries to
    // follow closely, so that much of it lies far from every entry; and a
    // small red light. A later round of the rare-colour search must not give
    // the light's entry away to the sky.
    std::vector<Colour> pixels;
    for (std::size_t y = 0; y < 512; ++y) {
        const double t = static_cast<double>(y) / 511;
        const Colour sky{static_cast<std::uint8_t>(20 + 225 * t), static_cast<std::uint8_t>(30 + 110 * t * t),
                         static_cast<std::uint8_t>(90 - 50 * t)};
        pixels.insert(pixels.end(), 512, sky);
    }
    const Colour light{235, 0, 40};
    PaintSquare(pixels, 512, 100, 400, 16, light);
    for (const std::size_t colours : {16U, 8U}) {
        const std::vector<Colour> palette = PaletteForSquare(pixels, 512, colours);
        EXPECT_LE(DistanceToPalette(palette, light), 5.0) << colours << " colours";
    }
}

// A patch of grain around a colour, width a row: each channel up to half of
// spread off it.
void PaintGrain(std::vector<Colour>& pixels, std::size_t width, std::size_t left, std::size_t top, std::size_t side,
                Colour colour, int spread, std::mt19937& random)
{
    const auto grained = [&](std::uint8_t value) {
        return static_cast<std::uint8_t>(std::clamp(value + static_cast<int>(random() % spread) - spread / 2, 0, 255));
    };
    for (std::size_t y = top; y < top + side; ++y) {
        for (std::size_t x = left; x < left + side; ++x) {
            pixels[y * width + x] = {grained(colour.Red), grained(colour.Green), grained(colour.Blue)};
        }
    }
}

TEST(PaletteMakerTest, ASmallObjectShownAsAnotherColourGetsAnEntryAtFewColours)
{
    // Fields of warm colours with grain, more than 16 entries can follow, so
    // that much of the picture lies a little far from every entry; a small
    // green leaf, the most distinct colour there; and a small yellow flower,
    // 0.1 % of the picture, which its nearest entry otherwise (an orange)
    // shows as another colour, though it is less distinct than the leaf.
    std::mt19937 random(35);
    std::vector<Colour> pixels;
    for (std::size_t y = 0; y < 512; ++y) {
        for (std::size_t x = 0; x < 512; ++x) {
            const double u = static_cast<double>(x) / 511;
            const double v = static_cast<double>(y) / 511;
            pixels.push_back({static_cast<std::uint8_t>(120 + 120 * u + random() % 12),
                              static_cast<std::uint8_t>(40 + 90 * v * u + random() % 12),
                              static_cast<std::uint8_t>(20 + 60 * (1 - u) * v + random() % 12)});
        }
    }
    const Colour leaf{40, 200, 60};
    const Colour flower{250, 194, 51};
    PaintGrain(pixels, 512, 50, 400, 16, leaf, 20, random);
    PaintGrain(pixels, 512, 300, 100, 16, flower, 12, random);
    const std::vector<Colour> palette = PaletteForSquare(pixels, 512, 16);
    EXPECT_LE(DistanceToPalette(palette, leaf), 10.0);
    EXPECT_LE(DistanceToPalette(palette, flower), 10.0);
}

}  // namespace
}  // namespace sovrelin::tool

namespace sovrelin::tool {
namespace {

TEST(PaletteMakerTest, TheSmallPicturesTableGivesWhatTheFullOneGives)
{
    // Two pictures: one of a few hundred colours, one of more than the hash
    // table holds, which it becomes the full table for on the way.
    std::mt19937 random(8);
    std::vector<Picture> pictures;
    std::vector<Colour> few;
    for (std::size_t p = 0; p < 64 * 64; ++p) {
        few.push_back({static_cast<std::uint8_t>(p % 17 * 15), static_cast<std::uint8_t>(p % 23 * 11), 40});
    }
    pictures.push_back(PictureOf(64, 64, few));
    pictures.push_back(PictureOf(300, 300, Photo(random, 300, 300)));
    const Made hashed = HistogramOf(pictures);
    const Made full = HistogramOf(pictures, true);
    ASSERT_GT(hashed.Histogram.Colours.size(), 40000U);
    EXPECT_EQ(hashed.Histogram.Colours, full.Histogram.Colours);
    EXPECT_EQ(hashed.Histogram.Weights, full.Histogram.Weights);
    EXPECT_EQ(hashed.Histogram.Visible, full.Histogram.Visible);
    bool exact = false;
    EXPECT_EQ(MakePalette(hashed.Histogram, {}, 64, exact, On(1)), MakePalette(full.Histogram, {}, 64, exact, On(1)));
}

TEST(PaletteMakerTest, ASmoothRampBesideANoisyPatchGetsMoreEntriesForItsVisibility)
{
    // The left half a smooth grey ramp, where every step shows; the right a
    // patch of colour noise, which hides its errors.
    std::mt19937 random(4);
    constexpr std::size_t width = 256;
    constexpr std::size_t height = 64;
    std::vector<Colour> pixels;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const auto grey = static_cast<std::uint8_t>(x * 2);
            pixels.push_back(x < width / 2
                                 ? Colour{grey, grey, grey}
                                 : Colour{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                          static_cast<std::uint8_t>(random())});
        }
    }
    std::vector<Picture> pictures;
    pictures.push_back(PictureOf(width, height, pixels));
    Made made = HistogramOf(pictures);
    const auto greys = [](const std::vector<Colour>& palette) {
        return std::count_if(palette.begin(), palette.end(), [](Colour c) {
            const Lab lab = LabOf(c);
            return lab.A * lab.A + lab.B * lab.B < 4.0;
        });
    };
    bool exact = false;
    const std::vector<Colour> seen = MakePalette(made.Histogram, {}, 256, exact, On(1));
    made.Histogram.Visible.clear();
    const std::vector<Colour> counted = MakePalette(made.Histogram, {}, 256, exact, On(1));
    EXPECT_GT(greys(seen), greys(counted));
    // And the ramp is shown closer, where its steps would show.
    const auto rampError = [&](const std::vector<Colour>& palette) {
        double sum = 0;
        for (std::size_t x = 0; x < width / 2; ++x) {
            sum += DistanceToPalette(palette, pixels[x]);
        }
        return sum / (width / 2);
    };
    EXPECT_LT(rampError(seen), 0.95 * rampError(counted)) << rampError(seen) << " against " << rampError(counted);
}

TEST(PaletteMakerThreadsTest, TheSameHistogramPaletteAndErrorsOnAnyNumberOfThreads)
{
    // A photo of more colours than the search takes one by one (so the
    // colours are merged into cells, and handed down), one of a few
    // thousand, and a drawing of flat areas, each large enough for the
    // histogram's chunks and every stage's parts to be many.
    std::mt19937 random(21);
    std::vector<Colour> drawing(700 * 420);
    for (std::size_t p = 0; p < drawing.size(); ++p) {
        const std::size_t x = p % 700;
        const std::size_t y = p / 700;
        drawing[p] = {static_cast<std::uint8_t>(x / 70 * 25), static_cast<std::uint8_t>(y / 60 * 36),
                      static_cast<std::uint8_t>((x + y) / 100 * 20)};
    }
    std::vector<Colour> fewThousand = Photo(random, 500, 400);
    for (Colour& colour : fewThousand) {
        colour.Blue = static_cast<std::uint8_t>(colour.Blue & 0xF0U);
        colour.Red = static_cast<std::uint8_t>(colour.Red & 0xFCU);
        colour.Green = static_cast<std::uint8_t>(colour.Green & 0xFCU);
    }
    const std::vector<std::vector<Picture>> sets = [&] {
        std::vector<std::vector<Picture>> made(3);
        made[0].push_back(PictureOf(640, 480, Photo(random, 640, 480)));
        made[1].push_back(PictureOf(500, 400, fewThousand));
        made[2].push_back(PictureOf(700, 420, drawing));
        made[2].push_back(PictureOf(640, 480, Photo(random, 640, 480)));
        return made;
    }();
    for (std::size_t set = 0; set < sets.size(); ++set) {
        std::vector<Colour> first;
        std::vector<double> firstErrors;
        Made firstMade;
        for (const std::size_t threads : {1U, 2U, 3U, 8U}) {
            const Made made = HistogramOf(sets[set], false, threads);
            bool exact = false;
            const std::vector<Colour> palette = MakePalette(made.Histogram, {}, 256, exact, On(threads));
            const std::vector<double> errors = PictureErrors(made.Histogram.Colours, made.Counts, palette, On(threads));
            if (threads == 1) {
                first = palette;
                firstErrors = errors;
                firstMade = made;
                continue;
            }
            EXPECT_EQ(made.Histogram.Colours, firstMade.Histogram.Colours) << set << ", " << threads << " threads";
            EXPECT_EQ(made.Histogram.Weights, firstMade.Histogram.Weights) << set << ", " << threads << " threads";
            EXPECT_EQ(made.Histogram.Visible, firstMade.Histogram.Visible) << set << ", " << threads << " threads";
            EXPECT_EQ(palette, first) << set << ", " << threads << " threads";
            EXPECT_EQ(errors, firstErrors) << set << ", " << threads << " threads";
        }
        ASSERT_FALSE(first.empty());
    }
    EXPECT_GT(HistogramOf(sets[0]).Histogram.Colours.size(), search::MostColoursExact);
    const std::size_t few = HistogramOf(sets[1]).Histogram.Colours.size();
    EXPECT_GT(few, 4096U);
    EXPECT_LT(few, search::MostColoursExact);
}

TEST(PaletteMakerThreadsTest, ThePalettesShownColoursGiveEachPreviewWhatItsOwnSearchGives)
{
    // Two pictures of one palette, a small one (a hash table) and one of
    // more than a million pixels (the full table), on one thread and many:
    // the colours as the error's measure showed them, handed to the remap,
    // give the same entries and figures as the remap's own search. A list
    // that lacks a colour, or was made through other entries, is passed over.
    std::mt19937 random(33);
    std::vector<Picture> pictures;
    pictures.push_back(PictureOf(300, 200, Photo(random, 300, 200)));
    pictures.push_back(PictureOf(1100, 1000, Photo(random, 1100, 1000)));
    const Made made = HistogramOf(pictures);
    bool exact = false;
    const std::vector<Colour> palette = MakePalette(made.Histogram, {}, 64, exact, On(1));
    std::vector<std::uint32_t> shown;
    const std::vector<double> errors = PictureErrors(made.Histogram.Colours, made.Counts, palette, On(1), &shown);
    EXPECT_EQ(errors, PictureErrors(made.Histogram.Colours, made.Counts, palette, On(1)));
    const auto same = [](const Remapped& one, const Remapped& two) {
        return std::equal(one.Indices.begin(), one.Indices.end(), two.Indices.begin()) &&
               one.MeanError == two.MeanError && one.LargestError == two.LargestError &&
               one.DistinctColours == two.DistinctColours && one.EntriesUsed == two.EntriesUsed;
    };
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        const KnownColours known = ShownColoursOf(made.Histogram.Colours, made.Counts[n], shown, palette);
        EXPECT_EQ(known.Colours.size(), made.Counts[n].Count.size());
        for (const std::size_t threads : {1U, 8U}) {
            // Each dither starts from the nearest entries the list gives
            // (on many threads only: a dither of the large picture takes long on one).
            for (const DitherMode mode : {DitherMode::Diffusion, DitherMode::Ordered}) {
                if (threads == 1) {
                    break;
                }
                const Dithering dither{mode, 1.0};
                KnownColours taken = known;
                EXPECT_TRUE(same(Remap(pictures[n], palette, dither, On(threads), NoKeyEntry, &taken),
                                 Remap(pictures[n], palette, dither, On(threads))))
                    << n << ", mode " << static_cast<int>(mode) << ", " << threads << " threads";
            }
            const Remapped own = Remap(pictures[n], palette, Dithering{}, On(threads));
            KnownColours taken = known;
            EXPECT_TRUE(same(Remap(pictures[n], palette, Dithering{}, On(threads), NoKeyEntry, &taken), own))
                << n << ", " << threads << " threads";
            // Its memory is let go once the remap's table holds it.
            EXPECT_TRUE(taken.Colours.empty() && taken.Shown.empty());
            KnownColours lacking = known;
            lacking.Colours.pop_back();
            lacking.Shown.pop_back();
            EXPECT_TRUE(same(Remap(pictures[n], palette, Dithering{}, On(threads), NoKeyEntry, &lacking), own)) << n;
            // Shown wrongly, through other entries: not taken.
            KnownColours other = known;
            other.Palette.pop_back();
            std::fill(other.Shown.begin(), other.Shown.end(), 1U);
            EXPECT_TRUE(same(Remap(pictures[n], palette, Dithering{}, On(threads), NoKeyEntry, &other), own)) << n;
        }
        const Remapped own = Remap(pictures[n], palette, Dithering{}, On(1));
        EXPECT_NEAR(own.MeanError, errors[n], 0.001) << n;
    }
}

TEST(PaletteMakerTest, WeightsLeftUnmadeForAnExactPaletteAreMadeAsBeforeOnceTheColoursAreMore)
{
    // Rows of a few colours, then a photo below them, past the first chunk's
    // rows: the weights of the rows counted before the colours were more are
    // made then, and come out as if they had been made from the start.
    std::mt19937 random(5);
    const std::size_t width = 300;
    std::vector<Colour> pixels(width * 1200);
    for (std::size_t p = 0; p < width * 900; ++p) {
        pixels[p] = p % width < 150 ? Red : Blue;
    }
    const std::vector<Colour> below = Photo(random, width, 300);
    std::copy(below.begin(), below.end(), pixels.begin() + static_cast<std::ptrdiff_t>(width * 900));
    const Picture picture = PictureOf(width, 1200, pixels);
    for (const std::size_t threads : {1U, 3U}) {
        HistogramBuilder always;
        HistogramBuilder deferred;
        std::vector<PictureColours> alwaysCounts(1);
        std::vector<PictureColours> deferredCounts(1);
        AddPicture(always, picture, alwaysCounts[0], On(threads));
        AddPicture(deferred, picture, deferredCounts[0], On(threads), 256);
        const ColourHistogram weighed = FinishHistogram(always, alwaysCounts);
        const ColourHistogram late = FinishHistogram(deferred, deferredCounts);
        EXPECT_EQ(late.Colours, weighed.Colours);
        EXPECT_EQ(late.Weights, weighed.Weights);
        EXPECT_EQ(late.Visible, weighed.Visible) << threads << " threads";
    }
    // Colours no more than the palette keeps: no weights are made, and the
    // palette is the same exact one.
    std::vector<Colour> flat(width * 200, Green);
    std::fill_n(flat.begin(), width * 50, Grey);
    HistogramBuilder builder;
    std::vector<PictureColours> counts(1);
    AddPicture(builder, PictureOf(width, 200, flat), counts[0], On(1), 2);
    const ColourHistogram histogram = FinishHistogram(builder, counts);
    EXPECT_EQ(histogram.Visible, std::vector<double>(2, 0.0));
    bool exact = false;
    EXPECT_EQ(MakePalette(histogram, {}, 2, exact, On(1)), (std::vector<Colour>{Green, Grey}));
    EXPECT_TRUE(exact);
}

TEST(PaletteMakerTest, ABoundIsKeptAsTheLargestFloatNoMoreThanIt)
{
    // A bound that rounded up could keep a point from the search that
    // another centre is nearer.
    const float infinite = std::numeric_limits<float>::infinity();
    for (const double bound : {1.0 / 3, -1.0 / 3, 0.0, 2.5, 1e-9, 123456.789, 1e30, -1e30}) {
        const float kept = search::BoundBelow(bound);
        EXPECT_LE(static_cast<double>(kept), bound) << bound;
        EXPECT_GT(static_cast<double>(std::nextafter(kept, infinite)), bound) << bound;
    }
    EXPECT_EQ(search::BoundBelow(std::numeric_limits<double>::infinity()), infinite);
}

TEST(PaletteMakerTest, CellKeysInOrderAsAStableSortGivesThem)
{
    std::mt19937 random(6);
    std::vector<std::uint64_t> keys;
    for (int k = 0; k < 5000; ++k) {
        const Point point{static_cast<float>(random() % 101),
                          static_cast<float>(static_cast<int>(random() % 200) - 100),
                          static_cast<float>(static_cast<int>(random() % 220) - 110)};
        keys.push_back(search::CellKey(point, 8.0, 8.0));
    }
    std::vector<std::uint32_t> sorted(keys.size());
    std::iota(sorted.begin(), sorted.end(), 0U);
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    for (const std::size_t threads : {1U, 3U, 8U}) {
        EXPECT_EQ(search::OrderOfKeys(keys, threads), sorted) << threads << " threads";
        EXPECT_TRUE(search::OrderOfKeys({}, threads).empty());
    }
}

}  // namespace
}  // namespace sovrelin::tool
