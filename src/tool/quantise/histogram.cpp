#include "tool/quantise/histogram.h"

#include <algorithm>
#include <atomic>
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

// What is added up for a histogram colour, side by side, as each pixel adds
// to both.
struct ColourSums {
    std::uint32_t Count = 0;  // its pixels in the picture being added
    float Seeing = 0;         // the pixels' visibility weights over their picture's, added up
};

// The visibility weights of one band of the rows top to top + rows.
void WeighBand(const Picture& picture, std::size_t top, std::size_t rows, std::size_t band, std::vector<float>& weights)
{
    const std::size_t width = picture.Width;
    VisibilityRows visibility;
    visibility.Next = top + band * BandRows;
    std::vector<float> row;
    for (std::size_t y = band * BandRows; y < std::min(rows, (band + 1) * BandRows); ++y) {
        NextVisibilityRow(visibility, picture, row);
        std::copy(row.begin(), row.end(), weights.begin() + static_cast<std::ptrdiff_t>(y * width));
    }
}

// The visibility weights of rows top to top + rows, in bands on the threads.
void WeighRows(const Picture& picture, std::size_t top, std::size_t rows, std::vector<float>& weights,
               std::size_t threads)
{
    weights.resize(rows * picture.Width);
    RunParts(threads, RangesOf(rows, BandRows),
             [&](std::size_t band, std::size_t /*thread*/) { WeighBand(picture, top, rows, band, weights); });
}

// The slots the colours of one band of the rows from top already have, 0
// for a colour new so far. A full table's slots are read as the in-order
// pass of the chunk before may be writing others.
void LookUpBand(const Picture& picture, const ColourTable& slots, std::size_t top, std::size_t rows, std::size_t band,
                std::vector<std::uint32_t>& found)
{
    const std::size_t width = picture.Width;
    const std::size_t first = band * BandRows * width;
    const std::size_t end = std::min(rows, (band + 1) * BandRows) * width;
    // A pixel of the colour before it, as a flat area is, takes its slot.
    for (std::size_t p = first; p < end; ++p) {
        const Colour colour = picture.At(top * width + p);
        if (p > first && colour == picture.At(top * width + p - 1)) {
            found[p] = found[p - 1];
        } else if (slots.Full) {
            found[p] =
                std::atomic_ref<std::uint32_t>(slots.Full[FullTableIndex(colour)]).load(std::memory_order_relaxed);
        } else {
            found[p] = HashedValue(slots, colour);
        }
    }
}

// A chunk of rows made ready for its in-order pass.
struct Chunk {
    std::vector<float> Weights;
    std::vector<std::uint32_t> Found;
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

void AddPicture(HistogramBuilder& builder, const Picture& picture, PictureColours& colours,
                const QuantiseSettings& settings, std::size_t exactColours)
{
    HistogramParts& parts = *builder.Parts;
    colours = PictureColours{};
    // Transparent pixels show the key entry, whatever their colour: they
    // are no part of what the palette is made for.
    colours.Pixels = picture.Pixels() -
                     static_cast<std::size_t>(std::count(picture.Transparent.begin(), picture.Transparent.end(), 1));
    ColourHistogram& histogram = parts.Histogram;
    // The weights of this picture's pixels are added as they come, and
    // scaled to weigh 1 in all once the picture is counted; what earlier
    // pictures gave a colour is kept aside meanwhile.
    const std::size_t earlier = histogram.Colours.size();
    MakeRoomFor(parts.Slots, picture.Pixels());
    double seen = 0;
    const std::size_t width = picture.Width;
    // A chunk holds a band of rows for every thread, however wide the picture.
    const std::size_t chunkRows =
        std::max(width == 0 ? std::size_t{1} : ChunkPixels / width, BandRows * settings.Threads);
    std::vector<std::pair<std::uint32_t, float>> before;
    // Where each colour first comes in this picture, when earlier pictures
    // have colours: the picture's own new colours come in the order of
    // their numbers, but those it shares with earlier ones may come in any.
    std::vector<std::size_t> firstPixel(earlier > 0 ? parts.Sums.size() : 0);
    // Weighed from the start unless the palette may keep every colour
    // exactly, which needs no weights: then only once the colours are more.
    bool weighing = exactColours == 0 || earlier > 0;
    // The in-order pass over a chunk ready for it.
    const auto count = [&](Chunk& chunk, std::size_t top, std::size_t rows) {
        const std::size_t pixels = rows * width;
        std::vector<float>& weights = chunk.Weights;
        std::vector<std::uint32_t>& found = chunk.Found;
        // In pixel order, in one pass: the colours new before this chunk get
        // their numbers in the order they first come, and each colour's count
        // and weight are added as its pixels come, so the sums are the same
        // on any number of threads.
        for (std::size_t p = 0; p < pixels; ++p) {
            // The sums of a colour a few pixels ahead are asked for now, so
            // that the memory serves them while these are counted.
            if (p + Ahead < pixels && found[p + Ahead] != 0) {
                __builtin_prefetch(&parts.Sums[found[p + Ahead] - 1]);
            }
            if (picture.IsTransparent(top * width + p)) {
                continue;
            }
            const Colour colour = picture.At(top * width + p);
            if (found[p] == 0 && p > 0 && found[p - 1] != 0 && colour == picture.At(top * width + p - 1)) {
                // A run of a colour new in this chunk: numbered at its first pixel.
                found[p] = found[p - 1];
            }
            if (found[p] == 0) {
                // A full table's slot is written as the next chunk's bands may
                // be reading others; a hash table is never read meanwhile.
                const auto numbered = [&]() {
                    histogram.Colours.push_back(colour);
                    parts.Sums.emplace_back();
                    if (earlier > 0) {
                        firstPixel.push_back(0);
                    }
                    return static_cast<std::uint32_t>(histogram.Colours.size());
                };
                if (parts.Slots.Full) {
                    std::atomic_ref<std::uint32_t> slot(parts.Slots.Full[FullTableIndex(colour)]);
                    found[p] = slot.load(std::memory_order_relaxed);
                    if (found[p] == 0) {
                        found[p] = numbered();
                        slot.store(found[p], std::memory_order_relaxed);
                    }
                } else {
                    std::uint32_t& stored = HashedValueFor(parts.Slots, colour);
                    if (stored == 0) {
                        stored = numbered();
                    }
                    found[p] = stored;
                }
            }
            const std::uint32_t index = found[p] - 1;
            ColourSums& sums = parts.Sums[index];
            if (sums.Count == 0) {
                if (earlier > 0) {
                    firstPixel[index] = top * width + p;
                }
                if (index < earlier) {
                    before.emplace_back(index, sums.Seeing);
                    sums.Seeing = 0;
                }
            }
            ++sums.Count;
            sums.Seeing += weights[p];
            seen += weights[p];
        }
    };
    // The first chunk made ready; then each chunk's in-order pass runs as one
    // part beside the next chunk's weights and, once the table is the full
    // one, its slots, in bands on the other threads.
    Chunk now;
    Chunk next;
    const auto lookUps = [&](Chunk& chunk, std::size_t top, std::size_t rows) {
        chunk.Found.resize(rows * width);
        RunParts(settings.Threads, RangesOf(rows, BandRows), [&](std::size_t band, std::size_t /*thread*/) {
            LookUpBand(picture, parts.Slots, top, rows, band, chunk.Found);
        });
    };
    const auto weigh = [&](Chunk& chunk, std::size_t top, std::size_t rows) {
        if (weighing) {
            WeighRows(picture, top, rows, chunk.Weights, settings.Threads);
        } else {
            chunk.Weights.assign(rows * width, 0.0F);
        }
    };
    if (picture.Height > 0) {
        weigh(now, 0, std::min(chunkRows, picture.Height));
        lookUps(now, 0, std::min(chunkRows, picture.Height));
    }
    for (std::size_t top = 0; top < picture.Height; top += chunkRows) {
        const std::size_t rows = std::min(chunkRows, picture.Height - top);
        const std::size_t nextTop = top + rows;
        const std::size_t nextRows = std::min(chunkRows, picture.Height - nextTop);
        const bool weighedAlong = weighing;
        const bool lookedUpAlong = parts.Slots.Full != nullptr;
        next.Weights.resize(nextRows * width);
        next.Found.resize(nextRows * width);
        RunParts(settings.Threads, 1 + RangesOf(nextRows, BandRows), [&](std::size_t part, std::size_t /*thread*/) {
            if (part == 0) {
                count(now, top, rows);
                return;
            }
            if (weighedAlong) {
                WeighBand(picture, nextTop, nextRows, part - 1, next.Weights);
            }
            if (lookedUpAlong) {
                LookUpBand(picture, parts.Slots, nextTop, nextRows, part - 1, next.Found);
            }
        });
        if (!weighing && histogram.Colours.size() > exactColours) {
            // More colours than the palette keeps exactly: the rows counted
            // so far are weighed now, in their order, as they would have been.
            weighing = true;
            for (std::size_t from = 0; from < top + rows; from += chunkRows) {
                const std::size_t span = std::min(chunkRows, top + rows - from);
                WeighRows(picture, from, span, now.Weights, settings.Threads);
                for (std::size_t p = 0; p < span * width; ++p) {
                    if (picture.IsTransparent(from * width + p)) {
                        continue;
                    }
                    parts.Sums[ValueOf(parts.Slots, picture.At(from * width + p)) - 1].Seeing += now.Weights[p];
                    seen += now.Weights[p];
                }
            }
        }
        if (nextRows > 0) {
            if (!weighedAlong) {
                weigh(next, nextTop, nextRows);
            }
            if (!lookedUpAlong) {
                lookUps(next, nextTop, nextRows);
            }
        }
        std::swap(now, next);
    }
    // The first picture's colours are the histogram's, in order: no Index.
    if (earlier > 0) {
        for (std::uint32_t index = 0; index < parts.Sums.size(); ++index) {
            if (parts.Sums[index].Count > 0) {
                colours.Index.push_back(index);
            }
        }
        std::sort(colours.Index.begin(), colours.Index.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return firstPixel[a] < firstPixel[b]; });
    }
    const std::size_t own = earlier > 0 ? colours.Index.size() : parts.Sums.size();
    colours.Count.reserve(own);
    for (std::size_t k = 0; k < own; ++k) {
        ColourSums& sums = parts.Sums[HistogramIndexOf(colours, k)];
        // No weights were made for a picture whose palette keeps its colours.
        sums.Seeing = seen > 0 ? static_cast<float>(sums.Seeing / seen) : 0.0F;
        colours.Count.push_back(sums.Count);
        sums.Count = 0;
    }
    for (const auto& [index, weight] : before) {
        parts.Sums[index].Seeing += weight;
    }
}

ColourHistogram FinishHistogram(HistogramBuilder& builder, const std::vector<PictureColours>& pictures)
{
    HistogramParts& parts = *builder.Parts;
    // The colours' slots are let go first: the weights are made without them.
    parts.Slots = ColourTable{};
    ColourHistogram histogram = std::move(parts.Histogram);
    histogram.Pictures = pictures.size();
    histogram.Weights.assign(histogram.Colours.size(), 0.0);
    for (const PictureColours& picture : pictures) {
        const double share = 1.0 / (static_cast<double>(picture.Pixels) * static_cast<double>(pictures.size()));
        for (std::size_t k = 0; k < picture.Count.size(); ++k) {
            histogram.Weights[HistogramIndexOf(picture, k)] += share * picture.Count[k];
        }
    }
    histogram.Visible.reserve(parts.Sums.size());
    for (const ColourSums& sums : parts.Sums) {
        histogram.Visible.push_back(sums.Seeing);
    }
    parts.Sums = {};
    for (double& visible : histogram.Visible) {
        visible /= static_cast<double>(pictures.size());
    }
    builder.Parts.reset();
    return histogram;
}

}  // namespace sovrelin::tool
