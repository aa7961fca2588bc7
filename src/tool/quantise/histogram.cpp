#include "tool/quantise/histogram.h"

#include <utility>

#include "tool/quantise/visibility.h"

namespace sovrelin::tool {

void AddPicture(HistogramBuilder& builder, const Picture& picture, PictureColours& colours)
{
    colours = PictureColours{};
    colours.Pixels = picture.Pixels();
    ColourHistogram& histogram = builder.Histogram;
    // The weights of this picture's pixels are added as they come, and
    // scaled to weigh 1 in all once the picture is counted; what earlier
    // pictures gave a colour is kept aside meanwhile.
    const std::size_t earlier = histogram.Colours.size();
    MakeRoomFor(builder.Slots, picture.Pixels());
    builder.Counting.resize(earlier, 0);
    std::vector<std::pair<std::uint32_t, float>> before;
    std::vector<float> weights;
    double seen = 0;
    VisibilityRows rows;
    // A run of one colour, common in drawings, is looked up once.
    Colour last{};
    std::uint32_t index = UINT32_MAX;
    for (std::size_t y = 0; y < picture.Height; ++y) {
        NextVisibilityRow(rows, picture, weights);
        for (std::size_t x = 0; x < picture.Width; ++x) {
            const Colour colour = picture.At(y * picture.Width + x);
            if (index == UINT32_MAX || !(colour == last)) {
                std::uint32_t& slot = SlotFor(builder.Slots, colour);
                if (slot == 0) {
                    histogram.Colours.push_back(colour);
                    builder.Counting.push_back(0);
                    builder.Seeing.push_back(0);
                    slot = static_cast<std::uint32_t>(histogram.Colours.size());
                }
                index = slot - 1;
                last = colour;
            }
            std::uint32_t& count = builder.Counting[index];
            if (count == 0) {
                colours.Index.push_back(index);
                if (index < earlier) {
                    before.emplace_back(index, builder.Seeing[index]);
                    builder.Seeing[index] = 0;
                }
            }
            ++count;
            builder.Seeing[index] += weights[x];
            seen += weights[x];
        }
    }
    for (const std::uint32_t index : colours.Index) {
        builder.Seeing[index] = static_cast<float>(builder.Seeing[index] / seen);
    }
    if (earlier == 0) {
        // The first picture's colours are the histogram's, in its order:
        // its counts are the counting itself, which the next picture makes
        // anew.
        colours.Count = std::move(builder.Counting);
        builder.Counting = {};
    } else {
        for (const std::uint32_t index : colours.Index) {
            colours.Count.push_back(builder.Counting[index]);
            builder.Counting[index] = 0;
        }
    }
    for (const auto& [index, weight] : before) {
        builder.Seeing[index] += weight;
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
    histogram.Visible.assign(builder.Seeing.begin(), builder.Seeing.end());
    builder.Seeing = {};
    for (double& visible : histogram.Visible) {
        visible /= static_cast<double>(pictures.size());
    }
}

}  // namespace sovrelin::tool
