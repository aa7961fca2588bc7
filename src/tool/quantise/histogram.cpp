#include "tool/quantise/histogram.h"

#include <algorithm>
#include <utility>

#include "tool/base/parallel.h"
#include "tool/quantise/visibility.h"

namespace sovrelin::tool {

namespace {

// The rows taken together: their weights, and the slots their colours
// already had, are found on the threads; then counted in pixel order.
constexpr std::size_t ChunkPixels = std::size_t{1} << 18U;
// The rows a part of a chunk's weights takes.
constexpr std::size_t BandRows = 16;
// How many pixels ahead a colour's sums are fetched.
constexpr std::size_t Ahead = 16;

}  // namespace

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
    std::vector<std::pair<std::uint32_t, float>> before;
    double seen = 0;
    const std::size_t width = picture.Width;
    const std::size_t chunkRows = width == 0 ? 1 : std::max<std::size_t>(1, ChunkPixels / width);
    std::vector<float> weights;
    std::vector<std::uint32_t> found;
    // A run of one colour, common in drawings, is looked up once.
    Colour last{};
    std::uint32_t index = UINT32_MAX;
    for (std::size_t top = 0; top < picture.Height; top += chunkRows) {
        const std::size_t rows = std::min(chunkRows, picture.Height - top);
        weights.resize(rows * width);
        found.resize(rows * width);
        RunParts(RangesOf(rows, BandRows), [&](std::size_t band, std::size_t /*thread*/) {
            VisibilityRows visibility;
            visibility.Next = top + band * BandRows;
            std::vector<float> row;
            for (std::size_t y = band * BandRows; y < std::min(rows, (band + 1) * BandRows); ++y) {
                NextVisibilityRow(visibility, picture, row);
                std::copy(row.begin(), row.end(), weights.begin() + static_cast<std::ptrdiff_t>(y * width));
                for (std::size_t x = 0; x < width; ++x) {
                    found[y * width + x] = SlotValue(builder.Slots, picture.At((top + y) * width + x));
                }
            }
        });
        for (std::size_t p = 0; p < rows * width; ++p) {
            // The sums of a colour a few pixels ahead are asked for now, so
            // that the memory serves them while these pixels are counted.
            if (p + Ahead < rows * width && found[p + Ahead] != 0) {
                __builtin_prefetch(&builder.Sums[found[p + Ahead] - 1]);
            }
            const Colour colour = picture.At(top * width + p);
            if (index == UINT32_MAX || !(colour == last)) {
                std::uint32_t slot = found[p];
                if (slot == 0) {
                    // New before this chunk; perhaps seen earlier in it.
                    std::uint32_t& stored = SlotFor(builder.Slots, colour);
                    if (stored == 0) {
                        histogram.Colours.push_back(colour);
                        builder.Sums.emplace_back();
                        stored = static_cast<std::uint32_t>(histogram.Colours.size());
                    }
                    slot = stored;
                }
                index = slot - 1;
                last = colour;
            }
            ColourSums& sums = builder.Sums[index];
            if (sums.Count == 0) {
                colours.Index.push_back(index);
                if (index < earlier) {
                    before.emplace_back(index, sums.Seeing);
                    sums.Seeing = 0;
                }
            }
            ++sums.Count;
            sums.Seeing += weights[p];
            seen += weights[p];
        }
    }
    colours.Count.reserve(colours.Index.size());
    for (const std::uint32_t index : colours.Index) {
        ColourSums& sums = builder.Sums[index];
        sums.Seeing = static_cast<float>(sums.Seeing / seen);
        colours.Count.push_back(sums.Count);
        sums.Count = 0;
    }
    for (const auto& [index, weight] : before) {
        builder.Sums[index].Seeing += weight;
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
    histogram.Visible.reserve(builder.Sums.size());
    for (const ColourSums& sums : builder.Sums) {
        histogram.Visible.push_back(sums.Seeing);
    }
    builder.Sums = {};
    for (double& visible : histogram.Visible) {
        visible /= static_cast<double>(pictures.size());
    }
}

}  // namespace sovrelin::tool
