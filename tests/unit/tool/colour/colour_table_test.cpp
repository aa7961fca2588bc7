// The colour table: a hash table keeps every colour's slot as it grows and
// when it becomes the full table.
#include "tool/colour/colour_table.h"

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
            std::uint32_t& slot = SlotFor(table, colour);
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
            ASSERT_EQ(SlotFor(table, colour), value) << colours;
        }
        // A colour never written reads as nothing.
        EXPECT_EQ(SlotFor(table, {1, 2, 3}), written.count(0x010203) != 0 ? written[0x010203] : 0U);
    }
    EXPECT_TRUE(ZeroedColourTable(ColourSlots).Full);
}

}  // namespace
}  // namespace sovrelin::tool
