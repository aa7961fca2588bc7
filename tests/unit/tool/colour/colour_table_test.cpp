// The colour table: a hash table keeps every colour's slot as it grows and
// when it becomes the full table.
#include "tool/colour/colour_table.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace sovrelin::tool {
namespace {

TEST(ColourTableTest, EverySlotSurvivesGrowthIntoTheFullTable)
{
    std::mt19937 random(3);
    for (const std::size_t colours : {std::size_t{10}, std::size_t{5000}, std::size_t{100000}}) {
        ColourTable table = ZeroedColourTable();
        EXPECT_FALSE(table.Full);
        std::map<std::uint32_t, std::uint32_t> written;
        while (written.size() < colours) {
            const std::uint32_t packed = random() & 0xFFFFFFU;
            const Colour colour{static_cast<std::uint8_t>(packed >> 16U), static_cast<std::uint8_t>(packed >> 8U),
                                static_cast<std::uint8_t>(packed)};
            std::uint32_t& slot = ValueFor(table, colour);
            if (written.count(packed) != 0) {
                ASSERT_EQ(slot, written[packed]);
            }
            EXPECT_TRUE(slot == 0 || written.count(packed) != 0);
            slot = static_cast<std::uint32_t>(written.size() + 1);
            written[packed] = slot;
        }
        EXPECT_EQ(static_cast<bool>(table.Full), colours > 32768) << colours;
        for (const auto& [packed, value] : written) {
            const Colour colour{static_cast<std::uint8_t>(packed >> 16U), static_cast<std::uint8_t>(packed >> 8U),
                                static_cast<std::uint8_t>(packed)};
            ASSERT_EQ(ValueFor(table, colour), value) << colours;
        }
        // A colour never written reads as nothing.
        EXPECT_EQ(ValueFor(table, {1, 2, 3}), written.count(0x010203) != 0 ? written[0x010203] : 0U);
    }
    EXPECT_TRUE(ZeroedColourTable(ColourSlots).Full);
}

TEST(ColourTableTest, APicturesTableHoldsItsColoursInTheHashTableBelowAMillionPixels)
{
    // Every colour a picture of so many pixels can have: below the bound a
    // hash table, which never becomes the full one; from it, the full table.
    const struct {
        std::size_t Pixels;
        bool FullAtStart;
    } cases[] = {{100, false}, {400000, false}, {FullTablePixels - 1, false}, {FullTablePixels, true}};
    for (const auto& c : cases) {
        ColourTable table = ColourTableFor(c.Pixels);
        ASSERT_EQ(static_cast<bool>(table.Full), c.FullAtStart) << c.Pixels;
        if (c.FullAtStart) {
            continue;
        }
        const std::size_t colours = std::min<std::size_t>(c.Pixels, 300000);
        for (std::uint32_t k = 0; k < colours; ++k) {
            const std::uint32_t packed = k * 53U;  // spread over the cube
            ValueFor(table, {static_cast<std::uint8_t>(packed >> 16U), static_cast<std::uint8_t>(packed >> 8U),
                             static_cast<std::uint8_t>(packed)}) = k + 1;
        }
        EXPECT_FALSE(table.Full) << c.Pixels;
        for (std::uint32_t k = 0; k < colours; ++k) {
            const std::uint32_t packed = k * 53U;
            ASSERT_EQ(ValueFor(table, {static_cast<std::uint8_t>(packed >> 16U),
                                       static_cast<std::uint8_t>(packed >> 8U), static_cast<std::uint8_t>(packed)}),
                      k + 1)
                << c.Pixels;
        }
    }
    // A table that has colours makes room for the next picture's too, and
    // goes to the full table only when they may pass the bound.
    ColourTable table = ColourTableFor(200000);
    const auto fill = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t k = from; k < to; ++k) {
            ValueFor(table, {static_cast<std::uint8_t>(k >> 16U), static_cast<std::uint8_t>(k >> 8U),
                             static_cast<std::uint8_t>(k)}) = k + 1;
        }
    };
    fill(0, 200000);
    MakeRoomFor(table, 200000);
    fill(200000, 400000);
    EXPECT_FALSE(table.Full);
    MakeRoomFor(table, FullTablePixels);
    fill(400000, 600000);
    EXPECT_TRUE(table.Full);
    EXPECT_EQ(ValueFor(table, {0, 0, 7}), 8U);
}

}  // namespace
}  // namespace sovrelin::tool
