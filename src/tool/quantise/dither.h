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

// Error diffusion (Floyd-Steinberg, serpentine): each pixel's error carried
// ahead and to the row below, within the bounds of the palette's spacing;
// the errors told into the tally.
void RemapDithered(const Picture& picture, const std::vector<Colour>& palette, const EntrySearch& search,
                   Remapped& result, Tally& tally, const QuantiseSettings& settings);

}  // namespace sovrelin::tool
