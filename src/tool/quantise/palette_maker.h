// Making a palette for pictures: the colours that show them, through their
// histogram, with the least error through the palette as preview remaps them
// (the nearest entry by SquaredDistance, no dithering), kept colours first.
// The search goes by stages (search.h): a split start, k-means with swaps,
// rare colours, rounding to 8 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/quantise/histogram.h"
#include "tool/quantise/remap.h"
#include "tool/quantise/settings.h"

namespace sovrelin::tool {

// N colours: kept first, in their order, then those chosen. When the
// pictures hold no more distinct colours (other than kept ones) than there
// are free entries, exactly those, the most frequent first, ties by first
// appearance. Exact is set then.
// The histogram is the search's own: its weights go into the search, and
// all of it is let go once the search has what it needs.
std::vector<Colour> MakePalette(ColourHistogram histogram, const std::vector<Colour>& kept, std::size_t colours,
                                bool& exact, const QuantiseSettings& settings);

// The mean CIEDE2000 of each picture's pixels against the entries they are
// shown with through the palette; colours are the histogram's. shown,
// where given, gets each of them as a remap through the palette shows it,
// for ShownColoursOf.
std::vector<double> PictureErrors(const std::vector<Colour>& colours, const std::vector<PictureColours>& pictures,
                                  const std::vector<Colour>& palette, const QuantiseSettings& settings,
                                  std::vector<std::uint32_t>* shown = nullptr);

// One picture's colours as PictureErrors found them shown through the
// palette: what its preview's remap takes in place of its own search.
KnownColours ShownColoursOf(const std::vector<Colour>& colours, const PictureColours& picture,
                            const std::vector<std::uint32_t>& shown, const std::vector<Colour>& palette);

}  // namespace sovrelin::tool
