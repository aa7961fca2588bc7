// Making a palette for pictures: an exact histogram of their colours, in
// which every picture weighs the same, and the colours that show them with
// the least error through the palette as preview remaps them (the nearest
// entry in CIELAB, no dithering), kept colours first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/colour/colour_table.h"
#include "tool/pictures/picture.h"

namespace sovrelin::tool {

// Every distinct colour of the pictures, in order of first appearance, and
// its weight: each picture's pixels together weigh 1 / pictures.
struct ColourHistogram {
    std::vector<Colour> Colours;
    std::vector<double> Weights;
    std::size_t Pictures = 0;
};

// A picture's share of the histogram: which colours it has, how many pixels
// of each, for the error it is shown with.
struct PictureColours {
    std::size_t Pixels = 0;
    std::vector<std::uint32_t> Index;  // into the histogram
    std::vector<std::uint32_t> Count;
};

struct HistogramBuilder {
    ColourTable Slots = ZeroedColourTable();  // a colour's index in the histogram, plus one
    ColourHistogram Histogram;
    std::vector<std::uint32_t> Counting;  // per histogram colour, for the picture being added
};

// Counts a picture's colours into the histogram; the weights are set by FinishHistogram.
void AddPicture(HistogramBuilder& builder, const Picture& picture, PictureColours& colours);
void FinishHistogram(HistogramBuilder& builder, const std::vector<PictureColours>& pictures);

// N colours: kept first, in their order, then those chosen. When the
// pictures hold no more distinct colours (other than kept ones) than there
// are free entries, exactly those, the most frequent first, ties by first
// appearance. Exact is set then.
std::vector<Colour> MakePalette(const ColourHistogram& histogram, const std::vector<Colour>& kept, std::size_t colours,
                                bool& exact, ProgressReport progress = nullptr);

// The mean CIEDE2000 of each picture's pixels against the entries they are
// shown with through the palette.
std::vector<double> PictureErrors(const ColourHistogram& histogram, const std::vector<PictureColours>& pictures,
                                  const std::vector<Colour>& palette);

}  // namespace sovrelin::tool
