/*
 * Allocates a table with one 32-bit value for each 24-bit colour, and works out a colour's place
 * in it. SlotOf interleaves the channel bits through masks that are built once, on first use, and
 * then shared by later calls.
 */
#include "tool/colour_table.h"

#include <array>
#include <new>

#include "platform/platform.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t TableBytes = ColourSlots * sizeof(std::uint32_t);

struct Interleaving {
    std::array<std::uint32_t, 256> Red{};
    std::array<std::uint32_t, 256> Green{};
    std::array<std::uint32_t, 256> Blue{};
};

const Interleaving& Spread()
{
    static const Interleaving spread = [] {
        Interleaving made;
        for (std::uint32_t value = 0; value < 256; ++value) {
            std::uint32_t bits = 0;
            for (std::uint32_t bit = 0; bit < 8; ++bit) {
                bits |= ((value >> bit) & 1U) << (3 * bit);
            }
            // Red takes bit 2 of each group of three, green bit 1 and blue bit 0, so the masks
            // never overlap: red 1 with green 1 gives slot 6.
            made.Red.at(value) = bits << 2U;
            made.Green.at(value) = bits << 1U;
            made.Blue.at(value) = bits;
        }
        return made;
    }();
    return spread;
}

}  // namespace

// The size must match the one ZeroedColourTable asked for.
void TableRelease::operator()(std::uint32_t* table) const { platform::FreeTable(table, TableBytes); }

ColourTable ZeroedColourTable()
{
    auto* const table = static_cast<std::uint32_t*>(platform::ZeroedTable(TableBytes));
    if (table == nullptr) {
        throw std::bad_alloc();
    }
    return ColourTable(table);
}

std::uint32_t SlotOf(Colour colour)
{
    const Interleaving& spread = Spread();
    return spread.Red[colour.Red] | spread.Green[colour.Green] | spread.Blue[colour.Blue];
}

}  // namespace sovrelin::tool
