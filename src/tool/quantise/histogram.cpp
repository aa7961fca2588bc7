#include "tool/quantise/histogram.h"

namespace sovrelin::tool {

void AddPicture(HistogramBuilder& builder, const Picture& picture, PictureColours& colours)
{
    colours = PictureColours{};
    colours.Pixels = picture.Pixels();
    ColourHistogram& histogram = builder.Histogram;
    for (std::size_t p = 0; p < picture.Pixels(); ++p) {
        const Colour colour = picture.At(p);
        std::uint32_t& slot = builder.Slots[SlotOf(colour)];
        if (slot == 0) {
            histogram.Colours.push_back(colour);
            builder.Counting.push_back(0);
            slot = static_cast<std::uint32_t>(histogram.Colours.size());
        }
        std::uint32_t& count = builder.Counting[slot - 1];
        if (count == 0) {
            colours.Index.push_back(slot - 1);
        }
        ++count;
    }
    for (const std::uint32_t index : colours.Index) {
        colours.Count.push_back(builder.Counting[index]);
        builder.Counting[index] = 0;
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
}

}  // namespace sovrelin::tool
