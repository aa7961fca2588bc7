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

// A picture's colours as a remap through Palette without dithering shows
// them, found already where the palette was made: each of the picture's
// colours (but transparent ones) once, with its entry and error packed as
// the remap keeps them. A remap through the same entries takes them in place
// of searching again, and tells the same figures.
struct KnownColours {
    std::vector<Colour> Palette;
    std::vector<Colour> Colours;
    std::vector<std::uint32_t> Shown;
};

// palette holds up to 256 colours, by entry number. keyEntry, where given
// (0 to 255), is what the picture's transparent pixels take, and no other
// pixel: the device's key colour, which it draws as nothing. The palette
// must hold another entry beside it. known, where given, is used when the
// remap chooses from known's Palette, and let go once used; one that does
// not hold every colour of the picture is passed over.
inline constexpr std::size_t NoKeyEntry = SIZE_MAX;
Remapped Remap(const Picture& picture, const std::vector<Colour>& palette, const Dithering& dithering,
               const QuantiseSettings& settings, std::size_t keyEntry = NoKeyEntry, KnownColours* known = nullptr);

}  // namespace sovrelin::tool
