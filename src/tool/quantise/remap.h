// A picture remapped to a palette's entries as the device shows it: each
// pixel the entry nearest to its colour (by SquaredDistance, which weighs
// lightness more), or with dithering its error diffused to the neighbours
// within bounds that keep far-off colours out of calm areas; and how far the
// result is from the picture, in CIEDE2000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tool/base/large_buffer.h"
#include "tool/base/tool_types.h"
#include "tool/pictures/picture.h"
#include "tool/quantise/settings.h"

namespace sovrelin::tool {

struct Remapped {
    LargeBytes Indices;               // one entry number per pixel, row by row
    std::size_t DistinctColours = 0;  // in the picture
    double MeanError = 0;             // CIEDE2000 between each pixel and its entry's colour
    double LargestError = 0;
    std::size_t EntriesUsed = 0;
    std::size_t TransparentPixels = 0;  // those that took the key entry
};

// How a remap dithers: not at all; by error diffusion, whose errors run on
// across the picture; or ordered, each pixel's entry chosen from a mix of
// two near entries by a threshold that depends only on where it stands, so
// that a pixel's entry never depends on another pixel's. Strength, from 0
// to 1, scales the error carried or the mix.
enum class DitherMode { None, Diffusion, Ordered };
struct Dithering {
    DitherMode Mode = DitherMode::None;
    double Strength = 1.0;
};

// palette holds up to 256 colours, by entry number. keyEntry, where given
// (0 to 255), is what the picture's transparent pixels take, and no other
// pixel: the device's key colour, which it draws as nothing. The palette
// must hold another entry beside it.
inline constexpr std::size_t NoKeyEntry = SIZE_MAX;
Remapped Remap(const Picture& picture, const std::vector<Colour>& palette, const Dithering& dithering,
               const QuantiseSettings& settings, std::size_t keyEntry = NoKeyEntry);

}  // namespace sovrelin::tool
