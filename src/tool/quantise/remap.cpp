#include "tool/quantise/remap.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/colour/colour_table.h"

namespace sovrelin::tool {

namespace {

// A cached colour: its entry number plus one in the low bits, 0 for none yet,
// and its CIEDE2000 error in thousandths above them.
constexpr std::uint32_t EntryBits = 9;
constexpr std::uint32_t EntryMask = (1U << EntryBits) - 1;
constexpr double Thousandths = 1000;
constexpr std::uint32_t LargestThousandths = (1U << (32 - EntryBits)) - 1;

std::uint32_t Slot(std::size_t entry, double error)
{
    const auto thousandths =
        static_cast<std::uint32_t>(std::min(std::round(error * Thousandths), static_cast<double>(LargestThousandths)));
    return static_cast<std::uint32_t>(entry + 1) | thousandths << EntryBits;
}

struct Tally {
    std::uint64_t ErrorSum = 0;  // thousandths
    std::uint32_t LargestError = 0;
    std::array<bool, 256> Used{};
    std::size_t Distinct = 0;
};

void Count(Tally& tally, std::uint32_t slot)
{
    const std::uint32_t error = slot >> EntryBits;
    tally.ErrorSum += error;
    tally.LargestError = std::max(tally.LargestError, error);
    tally.Used.at((slot & EntryMask) - 1) = true;
}

// The slot of a pixel's own colour for the entry it is shown with, made on
// first sight and remade when a dithered pixel of that colour gets another.
std::uint32_t ErrorSlot(std::uint32_t* table, Colour colour, std::size_t entry, const EntrySearch& search, Tally& tally)
{
    std::uint32_t& slot = table[SlotOf(colour)];
    if (slot == 0) {
        ++tally.Distinct;
    }
    if (slot == 0 || (slot & EntryMask) != entry + 1) {
        slot = Slot(entry, ShownError(LabOf(colour), search.Colours.at(entry)));
    }
    return slot;
}

// Pixels looked up together: the table is far larger than the caches, and
// loads that do not wait on each other let the memory serve them at once.
constexpr std::size_t Block = 64;

// Progress is told every so many pixels: often enough for a line that moves,
// rarely enough to cost nothing.
constexpr std::size_t ProgressPixels = std::size_t{1} << 20U;

void Tell(ProgressReport progress, std::size_t done, std::size_t all)
{
    if (progress != nullptr && all > 0) {
        progress("remapping", static_cast<double>(done) / static_cast<double>(all));
    }
}

void RemapNearest(const Picture& picture, const EntrySearch& search, Remapped& result, Tally& tally,
                  ProgressReport progress)
{
    const auto table = ZeroedColourTable();
    std::uint64_t errorSum = 0;
    std::array<std::uint32_t, Block> slots{};
    std::array<std::uint32_t, Block> seen{};
    for (std::size_t first = 0; first < picture.Pixels(); first += Block) {
        const std::size_t count = std::min(Block, picture.Pixels() - first);
        if (first % ProgressPixels == 0) {
            Tell(progress, first, picture.Pixels());
        }
        for (std::size_t i = 0; i < count; ++i) {
            slots.at(i) = SlotOf(picture.At(first + i));
        }
        for (std::size_t i = 0; i < count; ++i) {
            seen.at(i) = table[slots.at(i)];
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t slot = seen.at(i);
            if (slot == 0) {
                // A colour's first pixel, unless it came earlier in this block.
                slot = table[slots.at(i)];
            }
            if (slot == 0) {
                const Lab lab = LabOf(picture.At(first + i));
                const std::size_t entry = NearestEntry(search, lab);
                slot = Slot(entry, ShownError(lab, search.Colours[entry]));
                table[slots.at(i)] = slot;
                ++tally.Distinct;
                tally.LargestError = std::max(tally.LargestError, slot >> EntryBits);
                tally.Used.at(entry) = true;
            }
            result.Indices[first + i] = static_cast<std::uint8_t>((slot & EntryMask) - 1);
            errorSum += slot >> EntryBits;
        }
    }
    tally.ErrorSum = errorSum;
}

std::array<float, 3> Channels(Colour colour)
{
    return {static_cast<float>(colour.Red), static_cast<float>(colour.Green), static_cast<float>(colour.Blue)};
}

// Floyd-Steinberg, serpentine: each row is walked the other way from the
// last, its error diffused ahead and to the row below.
void RemapDithered(const Picture& picture, const std::vector<Colour>& palette, const EntrySearch& search,
                   Remapped& result, Tally& tally, ProgressReport progress)
{
    const auto nearest = ZeroedColourTable();
    const auto errors = ZeroedColourTable();
    const std::size_t width = picture.Width;
    // One spare column at either side, so that the kernel never leaves the row.
    std::vector<float> current((width + 2) * 3, 0);
    std::vector<float> below((width + 2) * 3, 0);
    for (std::size_t y = 0; y < picture.Height; ++y) {
        if (width > 0 && y % std::max<std::size_t>(1, ProgressPixels / width) == 0) {
            Tell(progress, y * width, picture.Pixels());
        }
        const bool forward = y % 2 == 0;
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = forward ? step : width - 1 - step;
            const std::size_t p = y * width + x;
            const Colour own = picture.At(p);
            const std::array<float, 3> channels = Channels(own);
            std::array<float, 3> wanted{};
            std::array<std::uint8_t, 3> target{};
            for (std::size_t c = 0; c < 3; ++c) {
                wanted.at(c) = std::clamp(channels.at(c) + current[(x + 1) * 3 + c], 0.0F, 255.0F);
                target.at(c) = static_cast<std::uint8_t>(std::lround(wanted.at(c)));
            }
            const Colour aim{target[0], target[1], target[2]};
            std::uint32_t& cached = nearest[SlotOf(aim)];
            if (cached == 0) {
                cached = static_cast<std::uint32_t>(NearestEntry(search, LabOf(aim)) + 1);
            }
            const std::size_t entry = cached - 1;
            result.Indices[p] = static_cast<std::uint8_t>(entry);
            Count(tally, ErrorSlot(errors.get(), own, entry, search, tally));

            const Colour shown = palette[entry];
            const std::array<float, 3> got = Channels(shown);
            const std::size_t ahead = forward ? x + 2 : x;
            const std::size_t behind = forward ? x : x + 2;
            for (std::size_t c = 0; c < 3; ++c) {
                const float error = wanted.at(c) - got.at(c);
                current[ahead * 3 + c] += error * 7 / 16;
                below[behind * 3 + c] += error * 3 / 16;
                below[(x + 1) * 3 + c] += error * 5 / 16;
                below[ahead * 3 + c] += error * 1 / 16;
            }
        }
        current.swap(below);
        std::fill(below.begin(), below.end(), 0.0F);
    }
}

}  // namespace

Remapped Remap(const Picture& picture, const std::vector<Colour>& palette, bool dither, ProgressReport progress)
{
    const EntrySearch search = SearchOver(palette);
    Remapped result;
    result.Indices.resize(picture.Pixels());
    Tally tally;
    if (dither) {
        RemapDithered(picture, palette, search, result, tally, progress);
    } else {
        RemapNearest(picture, search, result, tally, progress);
    }
    result.DistinctColours = tally.Distinct;
    if (picture.Pixels() > 0) {
        result.MeanError = static_cast<double>(tally.ErrorSum) / Thousandths / static_cast<double>(picture.Pixels());
    }
    result.LargestError = tally.LargestError / Thousandths;
    result.EntriesUsed = static_cast<std::size_t>(std::count(tally.Used.begin(), tally.Used.end(), true));
    return result;
}

}  // namespace sovrelin::tool
