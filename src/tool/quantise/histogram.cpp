#include "tool/quantise/histogram.h"

#include <algorithm>
#include <numeric>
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

// The weights that earlier pictures gave an owner's colours, set aside
// while this picture is counted.
struct Owned {
    std::vector<std::pair<std::uint32_t, float>> Before;
};

// What is added up for a histogram colour, side by side, as each pixel adds
// to both.
struct ColourSums {
    std::uint32_t Count = 0;  // its pixels in the picture being added
    float Seeing = 0;         // the pixels' visibility weights over their picture's, added up
};

}  // namespace

struct HistogramParts {
    ColourTable Slots = ZeroedColourTable();  // a colour's index in the histogram, plus one
    ColourHistogram Histogram;
    std::vector<ColourSums> Sums;  // per histogram colour
};

HistogramBuilder::HistogramBuilder(std::size_t colours) : Parts(std::make_unique<HistogramParts>())
{
    Parts->Slots = ZeroedColourTable(colours);
}
HistogramBuilder::HistogramBuilder(HistogramBuilder&&) noexcept = default;
HistogramBuilder& HistogramBuilder::operator=(HistogramBuilder&&) noexcept = default;
HistogramBuilder::~HistogramBuilder() = default;

void AddPicture(HistogramBuilder& whole, const Picture& picture, PictureColours& colours,
                const QuantiseSettings& settings)
{
    HistogramParts& builder = *whole.Parts;
    colours = PictureColours{};
    colours.Pixels = picture.Pixels();
    ColourHistogram& histogram = builder.Histogram;
    // The weights of this picture's pixels are added as they come, and
    // scaled to weigh 1 in all once the picture is counted; what earlier
    // pictures gave a colour is kept aside meanwhile.
    const std::size_t earlier = histogram.Colours.size();
    MakeRoomFor(builder.Slots, picture.Pixels());
    double seen = 0;
    const std::size_t width = picture.Width;
    const std::size_t chunkRows = width == 0 ? 1 : std::max<std::size_t>(1, ChunkPixels / width);
    std::vector<float> weights;
    std::vector<std::uint32_t> found;
    // Each colour is counted by one owner, which takes its pixels in their
    // order, so its sums are the same however the colours are shared out.
    // Owners are a power of 2, so that a colour's owner is its number's low bits.
    std::size_t owners = 1;
    while (owners < settings.Threads) {
        owners *= 2;
    }
    const std::uint32_t ownerBits = static_cast<std::uint32_t>(owners - 1);
    std::vector<Owned> owned(owners);
    // Where each colour first comes in this picture, when earlier pictures
    // have colours: the picture's own new colours come in the order of
    // their numbers, but those it shares with earlier ones may come in any.
    std::vector<std::size_t> firstPixel;
    for (std::size_t top = 0; top < picture.Height; top += chunkRows) {
        const std::size_t rows = std::min(chunkRows, picture.Height - top);
        const std::size_t pixels = rows * width;
        weights.resize(pixels);
        found.resize(pixels);
        RunParts(settings.Threads, RangesOf(rows, BandRows), [&](std::size_t band, std::size_t /*thread*/) {
            VisibilityRows visibility;
            visibility.Next = top + band * BandRows;
            std::vector<float> row;
            for (std::size_t y = band * BandRows; y < std::min(rows, (band + 1) * BandRows); ++y) {
                NextVisibilityRow(visibility, picture, row);
                std::copy(row.begin(), row.end(), weights.begin() + static_cast<std::ptrdiff_t>(y * width));
                for (std::size_t x = 0; x < width; ++x) {
                    found[y * width + x] = ValueOf(builder.Slots, picture.At((top + y) * width + x));
                }
            }
        });
        // The colours new before this chunk get their numbers in the order
        // they first come; the weights are added up in pixel order.
        for (std::size_t p = 0; p < pixels; ++p) {
            if (found[p] == 0) {
                std::uint32_t& stored = ValueFor(builder.Slots, picture.At(top * width + p));
                if (stored == 0) {
                    histogram.Colours.push_back(picture.At(top * width + p));
                    builder.Sums.emplace_back();
                    stored = static_cast<std::uint32_t>(histogram.Colours.size());
                }
                found[p] = stored;
            }
            seen += weights[p];
        }
        // An owner's colours are one pixel in so many: it fetches as far ahead.
        const std::size_t ahead = Ahead * owners;
        if (earlier > 0) {
            firstPixel.resize(builder.Sums.size(), 0);
        }
        RunParts(settings.Threads, owners, [&](std::size_t owner, std::size_t /*thread*/) {
            Owned& mine = owned[owner];
            for (std::size_t p = 0; p < pixels; ++p) {
                // The sums of a colour a few pixels ahead are asked for now,
                // so that the memory serves them while these are counted.
                if (p + ahead < pixels && ((found[p + ahead] - 1) & ownerBits) == owner) {
                    __builtin_prefetch(&builder.Sums[found[p + ahead] - 1]);
                }
                const std::uint32_t index = found[p] - 1;
                if ((index & ownerBits) != owner) {
                    continue;
                }
                ColourSums& sums = builder.Sums[index];
                if (sums.Count == 0) {
                    if (earlier > 0) {
                        firstPixel[index] = top * width + p;
                    }
                    if (index < earlier) {
                        mine.Before.emplace_back(index, sums.Seeing);
                        sums.Seeing = 0;
                    }
                }
                ++sums.Count;
                sums.Seeing += weights[p];
            }
        });
    }
    if (earlier == 0) {
        colours.Index.resize(builder.Sums.size());
        std::iota(colours.Index.begin(), colours.Index.end(), 0U);
    } else {
        for (std::uint32_t index = 0; index < builder.Sums.size(); ++index) {
            if (builder.Sums[index].Count > 0) {
                colours.Index.push_back(index);
            }
        }
        std::sort(colours.Index.begin(), colours.Index.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return firstPixel[a] < firstPixel[b]; });
    }
    std::vector<std::pair<std::uint32_t, float>> before;
    for (const Owned& mine : owned) {
        before.insert(before.end(), mine.Before.begin(), mine.Before.end());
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

ColourHistogram FinishHistogram(HistogramBuilder& whole, const std::vector<PictureColours>& pictures)
{
    HistogramParts& builder = *whole.Parts;
    ColourHistogram histogram = std::move(builder.Histogram);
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
    whole.Parts.reset();
    return histogram;
}

}  // namespace sovrelin::tool
