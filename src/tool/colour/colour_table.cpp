#include "tool/colour/colour_table.h"

#include <algorithm>
#include <new>

#include "platform/platform.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t TableBytes = ColourSlots * sizeof(std::uint32_t);
// A hash table of at most 2^16 places, half of them used, stays in the
// processor's caches: for colours of unknown number, beyond that the full
// table, whose near colours have near slots, costs less than a hash table's
// scattered places.
constexpr unsigned MostHashBits = 16;

// The places for so many colours, twice as many; most + 1 when they are
// more than a table of most bits takes.
unsigned BitsFor(std::size_t colours, unsigned most)
{
    unsigned bits = 4;
    while (bits <= most && (std::size_t{1} << bits) < 2 * colours) {
        ++bits;
    }
    return bits;
}

std::unique_ptr<std::uint32_t[], TableRelease> FullTable()
{
    auto* const table = static_cast<std::uint32_t*>(platform::LargeBlock(TableBytes));
    if (table == nullptr) {
        throw std::bad_alloc();
    }
    return std::unique_ptr<std::uint32_t[], TableRelease>(table);
}

std::uint32_t KeyOf(Colour colour) { return PackedColour(colour) + 1; }

Colour ColourOfKey(std::uint32_t key)
{
    const std::uint32_t packed = key - 1;
    return {static_cast<std::uint8_t>(packed >> 16U), static_cast<std::uint8_t>(packed >> 8U),
            static_cast<std::uint8_t>(packed)};
}

std::size_t PlaceOf(const ColourTable& table, std::uint32_t key)
{
    const std::size_t mask = (std::size_t{1} << table.Bits) - 1;
    std::size_t place = (key * 2654435761U) >> (32U - table.Bits);
    while (table.Keys[place] != 0 && table.Keys[place] != key) {
        place = (place + 1) & mask;
    }
    return place;
}

// Places for colours in all, or the full table once they are many.
void Grow(ColourTable& table, std::size_t colours)
{
    ColourTable grown;
    grown.MostBits = table.MostBits;
    const unsigned bits = BitsFor(colours, table.MostBits);
    if (bits > table.MostBits) {
        grown.Full = FullTable();
    } else {
        grown.Bits = bits;
        grown.Keys.assign(std::size_t{1} << bits, 0);
        grown.Values.assign(std::size_t{1} << bits, 0);
    }
    for (std::size_t place = 0; place < table.Keys.size(); ++place) {
        if (table.Keys[place] != 0) {
            ValueFor(grown, ColourOfKey(table.Keys[place])) = table.Values[place];
        }
    }
    table = std::move(grown);
}

}  // namespace

void TableRelease::operator()(std::uint32_t* table) const { platform::FreeLargeBlock(table, TableBytes); }

ColourTable ZeroedColourTable(std::size_t colours)
{
    ColourTable table;
    const unsigned bits = BitsFor(colours, MostHashBits);
    if (bits > MostHashBits) {
        table.Full = FullTable();
        return table;
    }
    table.Bits = bits;
    table.Keys.assign(std::size_t{1} << bits, 0);
    table.Values.assign(std::size_t{1} << bits, 0);
    return table;
}

ColourTable ColourTableFor(std::size_t pixels)
{
    ColourTable table = ZeroedColourTable(pixels >= FullTablePixels ? ColourSlots : 0);
    MakeRoomFor(table, pixels);
    return table;
}

void MakeRoomFor(ColourTable& table, std::size_t pixels)
{
    if (!table.Full && table.Used + pixels < FullTablePixels) {
        table.MostBits = std::max(table.MostBits, BitsFor(table.Used + pixels, 32));
    }
}

std::uint32_t HashedValue(const ColourTable& table, Colour colour)
{
    const std::size_t place = PlaceOf(table, KeyOf(colour));
    return table.Keys[place] == 0 ? 0 : table.Values[place];
}

std::uint32_t& HashedValueFor(ColourTable& table, Colour colour)
{
    const std::uint32_t key = KeyOf(colour);
    const std::size_t place = PlaceOf(table, key);
    if (table.Keys[place] == 0) {
        if (2 * (table.Used + 1) > table.Keys.size()) {
            Grow(table, table.Used + 1);
            return ValueFor(table, colour);
        }
        table.Keys[place] = key;
        ++table.Used;
    }
    return table.Values[place];
}

}  // namespace sovrelin::tool
