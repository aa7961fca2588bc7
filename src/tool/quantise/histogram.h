// An exact histogram of pictures' colours, in which every picture weighs the
// same: what the palette maker chooses its colours for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/colour/colour_table.h"
#include "tool/pictures/picture.h"
#include "tool/quantise/settings.h"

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
// of each, for the error it is shown with. Index is left empty where the
// picture's colours are the histogram's first ones, in order, as the first
// picture's always are: a photo's millions of colours need no list of them.
struct PictureColours {
    std::size_t Pixels = 0;
    std::vector<std::uint32_t> Index;  // into the histogram
    std::vector<std::uint32_t> Count;
};

// The histogram's number of the picture's k-th colour.
inline std::uint32_t HistogramIndexOf(const PictureColours& picture, std::size_t k)
{
    return picture.Index.empty() ? static_cast<std::uint32_t>(k) : picture.Index[k];
}

// The pictures' colours as they are counted, which the caller only hands on:
// to AddPicture for each picture, then to FinishHistogram.
struct HistogramParts;
struct HistogramBuilder {
    // With room for so many colours at the start: a table that grows for a
    // few, the slot of every 24-bit colour for many (ColourSlots).
    explicit HistogramBuilder(std::size_t colours = 0);
    HistogramBuilder(const HistogramBuilder&) = delete;
    HistogramBuilder(HistogramBuilder&&) noexcept;
    HistogramBuilder& operator=(const HistogramBuilder&) = delete;
    HistogramBuilder& operator=(HistogramBuilder&&) noexcept;
    ~HistogramBuilder();
    std::unique_ptr<HistogramParts> Parts;
};

// Counts a picture's colours into the histogram; the weights are set by
// FinishHistogram. exactColours, for the only picture of a palette that
// keeps every colour exactly when there are no more than so many, leaves
// the visibility weights unmade while the colours are no more (0: always
// made).
void AddPicture(HistogramBuilder& builder, const Picture& picture, PictureColours& colours,
                const QuantiseSettings& settings, std::size_t exactColours = 0);
// The histogram of every picture added, with its weights; the builder is
// spent, and the memory it counted with let go.
ColourHistogram FinishHistogram(HistogramBuilder& builder, const std::vector<PictureColours>& pictures);

}  // namespace sovrelin::tool
