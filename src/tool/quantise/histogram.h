// An exact histogram of pictures' colours, in which every picture weighs the
// same: what the palette maker chooses its colours for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/colour/colour_table.h"
#include "tool/pictures/picture.h"

namespace sovrelin::tool {

// Every distinct colour of the pictures, in order of first appearance, and
// its weight: each picture's pixels together weigh 1 / pictures. Visible
// weighs each pixel by how much an error shows where it stands
// (visibility.h), each picture again 1 / pictures in all.
struct ColourHistogram {
    std::vector<Colour> Colours;
    std::vector<double> Weights;
    std::vector<double> Visible;
    std::size_t Pictures = 0;
};

// A picture's share of the histogram: which colours it has, how many pixels
// of each, for the error it is shown with.
struct PictureColours {
    std::size_t Pixels = 0;
    std::vector<std::uint32_t> Index;  // into the histogram
    std::vector<std::uint32_t> Count;
};

// What is added up for a histogram colour, side by side, as each pixel adds
// to both.
struct ColourSums {
    std::uint32_t Count = 0;  // its pixels in the picture being added
    float Seeing = 0;         // the pixels' visibility weights over their picture's, added up
};

struct HistogramBuilder {
    ColourTable Slots = ZeroedColourTable();  // a colour's index in the histogram, plus one
    ColourHistogram Histogram;
    std::vector<ColourSums> Sums;  // per histogram colour
};

// Counts a picture's colours into the histogram; the weights are set by FinishHistogram.
void AddPicture(HistogramBuilder& builder, const Picture& picture, PictureColours& colours);
void FinishHistogram(HistogramBuilder& builder, const std::vector<PictureColours>& pictures);

}  // namespace sovrelin::tool
