// How a remap tells what it shows: each colour's entry and its error
// (CIEDE2000) packed in one value, the tally of a picture's errors and
// entries, the cache of errors through other entries than the nearest one,
// and the nearest-entry remap that a dither starts from. Private to quantise/.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/colour/colour_table.h"
#include "tool/pictures/picture.h"
#include "tool/quantise/nearest.h"
#include "tool/quantise/remap.h"
#include "tool/quantise/settings.h"

namespace sovrelin::tool {

// A colour as shown: its entry number plus one in the low bits (0 for
// none yet), and its CIEDE2000 error in thousandths above them.
constexpr std::uint32_t EntryBits = 9;
constexpr std::uint32_t EntryMask = (1U << EntryBits) - 1;
constexpr double Thousandths = 1000;
constexpr std::uint32_t LargestThousandths = (1U << (32 - EntryBits)) - 1;

inline std::uint32_t ShownAs(std::size_t entry, double error)
{
    const auto thousandths =
        static_cast<std::uint32_t>(std::min(std::round(error * Thousandths), static_cast<double>(LargestThousandths)));
    return static_cast<std::uint32_t>(entry + 1) | thousandths << EntryBits;
}

// A colour shown by its nearest entry.
std::uint32_t ShownByNearest(Colour colour, const EntrySearch& search);

// What a remap has shown: the errors added up, the largest, the entries used
// and the distinct colours.
struct Tally {
    std::uint64_t ErrorSum = 0;  // thousandths
    std::uint32_t LargestError = 0;
    std::array<bool, 256> Used{};
    std::size_t Distinct = 0;
};

// Adds a part's tally to the whole: sums and the largest, which come out
// the same in any order.
void Merge(Tally& whole, const Tally& part);
// A pixel shown so.
void Count(Tally& tally, std::uint32_t shown);
// A colour's first sight: one more colour, its entry used.
void Seen(Tally& tally, std::uint32_t shown);

// The errors of colours shown through other entries than their nearest, as
// dithering shows them, in a direct-mapped cache by the colour and the
// entry: a few megabytes at most in place of a value for every pair, fewer
// for a small picture.
struct ErrorCache {
    std::uint32_t Mask = 0;
    std::vector<std::uint64_t> Places;
};

// A cache of at most 2^MostCacheBits places (8 MiB).
constexpr unsigned MostCacheBits = 20;

ErrorCache ErrorCacheFor(std::size_t pixels, unsigned mostBits);
// A colour shown through an entry other than its nearest; with its CIELAB
// where the caller has it already.
std::uint32_t CachedError(ErrorCache& cache, Colour colour, std::size_t entry, const EntrySearch& search);
std::uint32_t CachedError(ErrorCache& cache, Colour colour, const Lab& lab, std::size_t entry,
                          const EntrySearch& search);

// Pixels looked up together: the table is far larger than the caches, and
// loads that do not wait on each other let the memory serve them at once.
constexpr std::size_t Block = 64;

// Progress is told every so many pixels: often enough for a line that moves,
// rarely enough to cost nothing.
constexpr std::size_t ProgressPixels = std::size_t{1} << 20U;

void TellRemapped(const ProgressReport& progress, std::size_t done, std::size_t all);

// Pixels a part of a pass over a picture takes.
constexpr std::size_t RemapGrain = std::size_t{1} << 16U;

// Each pixel its nearest entry; the table keeps, for each colour seen, how
// it is shown (ShownAs).
void RemapNearest(const Picture& picture, const EntrySearch& search, ColourTable& table, Remapped& result, Tally& tally,
                  const QuantiseSettings& settings);

// Each pixel its entry as known already, the table (new from
// ColourTableFor) filled with the known colours as RemapNearest fills it;
// the list is let go once the table holds it. False where a pixel's colour
// is not among them: the tally is untouched and the table made new again.
bool RemapKnown(const Picture& picture, KnownColours& known, ColourTable& table, Remapped& result, Tally& tally,
                const QuantiseSettings& settings);

}  // namespace sovrelin::tool
