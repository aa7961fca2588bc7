// A value for each colour of a picture (its number, its entry), for the
// work that looks up each pixel's colour. For a large picture, a slot for
// every 24-bit colour,
// zeroed page by page as the picture first touches it and laid out so that
// colours near each other have slots near each other; for a small one, a
// hash table sized to its colours, whose cost follows the picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

inline constexpr std::size_t ColourSlots = std::size_t{1} << 24U;

struct TableRelease {
    void operator()(std::uint32_t* table) const;
};

struct ColourTable {
    std::unique_ptr<std::uint32_t[], TableRelease> Full;  // every colour's slot, or none
    // The hash table: each used place holds its colour plus one in Keys.
    std::vector<std::uint32_t> Keys;
    std::vector<std::uint32_t> Values;
    unsigned Bits = 0;
    std::size_t Used = 0;
    // The hash table's largest size, as a power of 2: past it, the full table.
    unsigned MostBits = 16;
};

// From this many pixels on, a picture's colours go straight to the full table.
inline constexpr std::size_t FullTablePixels = std::size_t{1} << 20U;

// All slots zero, with room for so many colours: a hash table for a few,
// which grows as colours come and becomes the full table once they are
// many. Throws std::bad_alloc when the memory cannot be had.
ColourTable ZeroedColourTable(std::size_t colours = 0);
// A table for a picture of so many pixels: the full table from the start
// for a large one; for a smaller one a hash table that grows to hold every
// colour it can have, as a few megabytes of places cost less than the
// pages of the full table its colours would touch.
ColourTable ColourTableFor(std::size_t pixels);
// Lets a hash table grow to hold the colours of a picture of so many more
// pixels, while they and the colours it has are fewer than FullTablePixels.
void MakeRoomFor(ColourTable& table, std::size_t pixels);

// A channel's eight bits spread three apart, for FullTableIndex.
constexpr std::array<std::uint32_t, 256> SpreadBits = [] {
    std::array<std::uint32_t, 256> spread{};
    for (std::uint32_t value = 0; value < 256; ++value) {
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
            spread.at(value) |= ((value >> bit) & 1U) << (3 * bit);
        }
    }
    return spread;
}();

// Where the colour's value is in the full table: the bits of its channels interleaved,
// so that a picture's smooth areas keep to a few pages of the table. Inline,
// as it is looked up for every pixel.
inline std::uint32_t FullTableIndex(Colour colour)
{
    return SpreadBits[colour.Red] << 2U | SpreadBits[colour.Green] << 1U | SpreadBits[colour.Blue];
}

// The colour whose slot in the full table this is.
inline Colour ColourOfFullTableIndex(std::uint32_t index)
{
    const auto gathered = [index](unsigned shift) {
        std::uint32_t value = 0;
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
            value |= ((index >> (3 * bit + shift)) & 1U) << bit;
        }
        return static_cast<std::uint8_t>(value);
    };
    return {gathered(2), gathered(1), gathered(0)};
}

// A colour's value in a hash table, to be set: the colour is added with 0
// where it is not held yet.
std::uint32_t& HashedValueFor(ColourTable& table, Colour colour);
// A colour's value in a hash table, 0 for one it does not hold; it stays as it is.
std::uint32_t HashedValue(const ColourTable& table, Colour colour);

// A colour's value without adding the colour, 0 for none yet: for threads
// that read a table together.
inline std::uint32_t ValueOf(const ColourTable& table, Colour colour)
{
    return table.Full ? table.Full[FullTableIndex(colour)] : HashedValue(table, colour);
}

// A colour's value to be set, whichever kind the table is.
inline std::uint32_t& ValueFor(ColourTable& table, Colour colour)
{
    return table.Full ? table.Full[FullTableIndex(colour)] : HashedValueFor(table, colour);
}

}  // namespace sovrelin::tool
