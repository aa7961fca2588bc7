#include "tool/quantise/histogram.h"

#include "tool/quantise/visibility.h"

namespace sovrelin::tool {

void AddPicture(HistogramBuilder& builder, const Picture& picture, PictureColours& colours)
{
    colours = PictureColours{};
    colours.Pixels = picture.Pixels();
    ColourHistogram& histogram = builder.Histogram;
    VisibilityRows rows;
    std::vector<float> weights;
    for (std::size_t y = 0; y < picture.Height; ++y) {
        NextVisibilityRow(rows, picture, weights);
        for (std::size_t x = 0; x < picture.Width; ++x) {
            const Colour colour = picture.At(y * picture.Width + x);
            std::uint32_t& slot = builder.Slots[SlotOf(colour)];
            if (slot == 0) {
                histogram.Colours.push_back(colour);
                builder.Counting.push_back(0);
                builder.Seeing.push_back(0);
                histogram.Visible.push_back(0);
                slot = static_cast<std::uint32_t>(histogram.Colours.size());
            }
            std::uint32_t& count = builder.Counting[slot - 1];
            if (count == 0) {
                colours.Index.push_back(slot - 1);
            }
            ++count;
            builder.Seeing[slot - 1] += weights[x];
        }
    }
    double seen = 0;
    for (const std::uint32_t index : colours.Index) {
        seen += builder.Seeing[index];
    }
    // Each picture's visibility weights add up to 1 here, and to 1 / pictures
    // once the histogram is finished.
    for (const std::uint32_t index : colours.Index) {
        colours.Count.push_back(builder.Counting[index]);
        histogram.Visible[index] += builder.Seeing[index] / seen;
        builder.Counting[index] = 0;
        builder.Seeing[index] = 0;
    }
}

void FinishHistogram(HistogramBuilder& builder, const std::vector<PictureColours>& pictures)
{
    ColourHistogram& histogram = builder.Histogram;
    histogram.Pictures = pictures.size();
    histogram.Weights.assign(histogram.Colours.size(), 0.0);
    for (const PictureColours& picture : pictures) {
        const double share = 1.0 / (static_cast<double>(picture.Pixels) * static_cast<double>(pictures.size()));
        for (std::size_t k = 0; k < picture.Index.size(); ++k) {
            histogram.Weights[picture.Index[k]] += share * picture.Count[k];
        }
    }
    for (double& visible : histogram.Visible) {
        visible /= static_cast<double>(pictures.size());
    }
}

}  // namespace sovrelin::tool
