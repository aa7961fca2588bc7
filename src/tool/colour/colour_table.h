// A table with one slot for every 24-bit colour, for the work that looks up
// each pixel's colour: zeroed page by page as pictures first touch it, and
// laid out so that colours near each other have slots near each other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

inline constexpr std::size_t ColourSlots = std::size_t{1} << 24U;

struct TableRelease {
    void operator()(std::uint32_t* table) const;
};
using ColourTable = std::unique_ptr<std::uint32_t[], TableRelease>;

// All slots zero; throws std::bad_alloc when the memory cannot be had.
ColourTable ZeroedColourTable();

// A channel's eight bits spread three apart, for SlotOf.
constexpr std::array<std::uint32_t, 256> SpreadBits = [] {
    std::array<std::uint32_t, 256> spread{};
    for (std::uint32_t value = 0; value < 256; ++value) {
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
            spread.at(value) |= ((value >> bit) & 1U) << (3 * bit);
        }
    }
    return spread;
}();

// The colour's slot: the bits of its channels interleaved, so that a
// picture's smooth areas keep to a few pages of the table. Inline, as it is
// looked up for every pixel.
inline std::uint32_t SlotOf(Colour colour)
{
    return SpreadBits[colour.Red] << 2U | SpreadBits[colour.Green] << 1U | SpreadBits[colour.Blue];
}

}  // namespace sovrelin::tool
