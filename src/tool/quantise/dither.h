// The dithers a remap may take: each pixel's entry chosen so that an area
// averages to its colour, within bounds that keep far-off colours out of
// calm areas. Private to quantise/.
#pragma once

#include <vector>

#include "tool/base/tool_types.h"
#include "tool/pictures/picture.h"
#include "tool/quantise/nearest.h"
#include "tool/quantise/remap.h"
#include "tool/quantise/settings.h"
#include "tool/quantise/shown_colours.h"

namespace sovrelin::tool {

// Error diffusion (Floyd-Steinberg, serpentine): each pixel's error, times
// strength, carried ahead and to the row below, within the bounds of the
// palette's spacing; the errors told into the tally.
void RemapDithered(const Picture& picture, const std::vector<Colour>& palette, const EntrySearch& search,
                   double strength, Remapped& result, Tally& tally, const QuantiseSettings& settings,
                   KnownColours* known);

// Ordered: each pixel shown by its nearest entry or by the entry it mixes
// with best, in linear light, as a threshold of a fixed 8 x 8 matrix at the
// pixel's place falls below the share of the other in the mix (times
// strength); within the same bounds as the diffusion's picks. The errors
// told into the tally.
void RemapOrdered(const Picture& picture, const std::vector<Colour>& palette, const EntrySearch& search,
                  double strength, Remapped& result, Tally& tally, const QuantiseSettings& settings,
                  KnownColours* known);

// Both start from each pixel's nearest entry; known, where given, is each
// colour's through the palette as its making found them, let go once the
// table of the nearest entries holds them.

}  // namespace sovrelin::tool
