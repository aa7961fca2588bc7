// The nearest entry over the search grid against a look at every entry,
// with its ties.
#include "tool/quantise/nearest.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "tool/colour/colour_difference.h"
#include "tool/support/picture_files.h"

namespace sovrelin::tool {
namespace {

TEST(NearestEntryTest, SameAsLookingAtEveryEntry)
{
    // Random colours, and colours packed close together, where a cell's list
    // must still hold every colour that can be nearest.
    std::mt19937 random(11);
    for (const std::size_t size : {1U, 2U, 16U, 256U, 255U}) {
        std::vector<Colour> palette = RandomPalette(random, size);
        if (size == 255) {
            for (Colour& colour : palette) {
                colour = {static_cast<std::uint8_t>(120 + colour.Red % 8),
                          static_cast<std::uint8_t>(60 + colour.Green % 8), static_cast<std::uint8_t>(colour.Blue % 8)};
            }
        }
        if (size > 2) {
            palette[size / 2] = palette[1];  // two equal entries
        }
        const EntrySearch search = SearchOver(palette);
        for (int i = 0; i < 3000; ++i) {
            const Lab lab = LabOf({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                   static_cast<std::uint8_t>(random())});
            std::size_t best = 0;
            for (std::size_t n = 1; n < size; ++n) {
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
        const std::size_t first =
            static_cast<std::size_t>(std::find(palette.begin(), palette.end(), palette[n]) - palette.begin());
        EXPECT_EQ(NearestEntry(search, LabOf(palette[n])), first);
    }
    // Equal entries: the lowest index, wherever they stand.
    const std::vector<Colour> twins{{9, 9, 9}, {200, 10, 10}, {0, 0, 0}, {200, 10, 10}, {200, 10, 10}};
    EXPECT_EQ(NearestEntry(SearchOver(twins), LabOf({201, 10, 10})), 1U);
    // Two colours at exactly the same distance on either side: the lower
    // index, whichever is lighter.
    for (const bool darkerFirst : {false, true}) {
        const std::vector<Lab> colours =
            darkerFirst ? std::vector<Lab>{{40, 0, 0}, {60, 0, 0}} : std::vector<Lab>{{60, 0, 0}, {40, 0, 0}};
        const EntrySearch search = SearchOverLab(colours);
        EXPECT_EQ(NearestEntry(search, {50, 0, 0}), 0U) << darkerFirst;
        EXPECT_EQ(NearestEntry(search, {50, 3, -4}), 0U) << darkerFirst;
        EXPECT_EQ(NearestEntry(search, {50, 0, 300}), 0U) << darkerFirst << ": outside the cells";
    }
}

TEST(NearestEntryTest, AnEntrysNearestOtherColourPassesOverItsTwins)
{
    // Entry 1's twins (3, 4) are not its spacing; an entry with only its own
    // colour has none; of two at equal distance, the first.
    const std::vector<Colour> twins{{100, 100, 100}, {200, 10, 10}, {90, 90, 90},
                                    {200, 10, 10},   {200, 10, 10}, {190, 10, 10}};
    const EntrySearch search = SearchOver(twins);
    EXPECT_EQ(NearestOtherColour(search, 1), 5U);
    EXPECT_EQ(NearestOtherColour(search, 4), 5U);
    EXPECT_EQ(NearestOtherColour(search, 5), 1U);
    EXPECT_EQ(NearestOtherColour(search, 0), 2U);
    const std::vector<Colour> alone{{5, 6, 7}, {5, 6, 7}};
    EXPECT_EQ(NearestOtherColour(SearchOver(alone), 1), 1U);
    const std::vector<Lab> even{{50, 0, 0}, {60, 0, 0}, {40, 0, 0}, {50, 0, 0}};
    EXPECT_EQ(NearestOtherColour(SearchOverLab(even), 3), 1U);
}

}  // namespace
}  // namespace sovrelin::tool
