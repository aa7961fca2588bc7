#include "tool/quantise/remap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "tool/base/parallel.h"
#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/colour/colour_table.h"
#include "tool/quantise/dither.h"
#include "tool/quantise/nearest.h"
#include "tool/quantise/shown_colours.h"

namespace sovrelin::tool {

std::uint32_t ShownByNearest(Colour colour, const EntrySearch& search)
{
    const Lab lab = LabOf(colour);
    const std::size_t entry = NearestEntry(search, lab);
    return ShownAs(entry, ShownError(lab, search.Colours[entry]));
}

void Merge(Tally& whole, const Tally& part)
{
    whole.ErrorSum += part.ErrorSum;
    whole.LargestError = std::max(whole.LargestError, part.LargestError);
    for (std::size_t entry = 0; entry < whole.Used.size(); ++entry) {
        whole.Used.at(entry) = whole.Used.at(entry) || part.Used.at(entry);
    }
    whole.Distinct += part.Distinct;
}

void Count(Tally& tally, std::uint32_t shown)
{
    const std::uint32_t error = shown >> EntryBits;
    tally.ErrorSum += error;
    tally.LargestError = std::max(tally.LargestError, error);
    tally.Used.at((shown & EntryMask) - 1) = true;
}

void Seen(Tally& tally, std::uint32_t shown)
{
    ++tally.Distinct;
    tally.LargestError = std::max(tally.LargestError, shown >> EntryBits);
    tally.Used.at((shown & EntryMask) - 1) = true;
}

ErrorCache ErrorCacheFor(std::size_t pixels, unsigned mostBits)
{
    ErrorCache cache;
    unsigned bits = 10;
    while (bits < mostBits && (std::size_t{1} << bits) < pixels) {
        ++bits;
    }
    cache.Mask = (1U << bits) - 1;
    cache.Places.assign(std::size_t{cache.Mask} + 1, 0);
    return cache;
}

namespace {

// The colour's place in the cache, and whether it holds the colour's error
// through the entry: the low bits of the colour's interleaved channels, so
// that near colours keep to near places, and the entry.
std::uint64_t& CachePlace(ErrorCache& cache, Colour colour, std::size_t entry, std::uint32_t& key)
{
    key = PackedColour(colour) << 8U | static_cast<std::uint32_t>(entry);
    return cache.Places[((FullTableIndex(colour) << 4U) ^ static_cast<std::uint32_t>(entry)) & cache.Mask];
}

bool Holds(std::uint64_t cached, std::uint32_t key) { return cached != 0 && static_cast<std::uint32_t>(cached) == key; }

}  // namespace

std::uint32_t CachedError(ErrorCache& cache, Colour colour, std::size_t entry, const EntrySearch& search)
{
    std::uint32_t key = 0;
    std::uint64_t& cached = CachePlace(cache, colour, entry, key);
    if (Holds(cached, key)) {
        return static_cast<std::uint32_t>(cached >> 32U);
    }
    const std::uint32_t shown = ShownAs(entry, ShownError(LabOf(colour), search.Colours.at(entry)));
    cached = static_cast<std::uint64_t>(shown) << 32U | key;
    return shown;
}

std::uint32_t CachedError(ErrorCache& cache, Colour colour, const Lab& lab, std::size_t entry,
                          const EntrySearch& search)
{
    std::uint32_t key = 0;
    std::uint64_t& cached = CachePlace(cache, colour, entry, key);
    if (Holds(cached, key)) {
        return static_cast<std::uint32_t>(cached >> 32U);
    }
    const std::uint32_t shown = ShownAs(entry, ShownError(lab, search.Colours.at(entry)));
    cached = static_cast<std::uint64_t>(shown) << 32U | key;
    return shown;
}

void TellRemapped(const ProgressReport& progress, std::size_t done, std::size_t all)
{
    if (all > 0) {
        Tell(progress, "remapping", static_cast<double>(done) / static_cast<double>(all));
    }
}

void RemapNearest(const Picture& picture, const EntrySearch& search, ColourTable& table, Remapped& result, Tally& tally,
                  const QuantiseSettings& settings)
{
    if (!table.Full) {
        // A picture of few colours: its hash table stays in the caches.
        std::uint64_t errorSum = 0;
        for (std::size_t p = 0; p < picture.Pixels(); ++p) {
            if (picture.IsTransparent(p)) {
                continue;
            }
            std::uint32_t& shown = ValueFor(table, picture.At(p));
            if (shown == 0) {
                shown = ShownByNearest(picture.At(p), search);
                Seen(tally, shown);
            }
            result.Indices[p] = static_cast<std::uint8_t>((shown & EntryMask) - 1);
            errorSum += shown >> EntryBits;
        }
        tally.ErrorSum = errorSum;
        return;
    }
    // A large picture, by ranges on the threads, over the one full table:
    // a colour's shown is the same whoever makes it, and the thread that
    // stores it first tells of it, so every colour is told once.
    std::uint32_t* const full = table.Full.get();
    std::vector<Tally> tallies(RangesOf(picture.Pixels(), RemapGrain));
    std::atomic<std::size_t> done{0};
    RunRanges(
        settings.Threads, picture.Pixels(), RemapGrain, [&](std::size_t begin, std::size_t end, std::size_t thread) {
            Tally& part = tallies[begin / RemapGrain];
            std::array<std::uint32_t, Block> places{};
            std::array<std::uint32_t, Block> seen{};
            for (std::size_t first = begin; first < end; first += Block) {
                const std::size_t count = std::min(Block, end - first);
                for (std::size_t i = 0; i < count; ++i) {
                    places.at(i) = FullTableIndex(picture.At(first + i));
                }
                for (std::size_t i = 0; i < count; ++i) {
                    seen.at(i) = std::atomic_ref<std::uint32_t>(full[places.at(i)]).load(std::memory_order_relaxed);
                }
                for (std::size_t i = 0; i < count; ++i) {
                    if (picture.IsTransparent(first + i)) {
                        continue;
                    }
                    std::uint32_t shown = seen.at(i);
                    if (shown == 0) {
                        // A colour's first pixel, unless it came earlier in
                        // this block or on another thread.
                        std::atomic_ref<std::uint32_t> stored(full[places.at(i)]);
                        shown = stored.load(std::memory_order_relaxed);
                        if (shown == 0) {
                            const std::uint32_t made = ShownByNearest(picture.At(first + i), search);
                            if (stored.compare_exchange_strong(shown, made, std::memory_order_relaxed)) {
                                Seen(part, made);
                            }
                            shown = made;
                        }
                    }
                    result.Indices[first + i] = static_cast<std::uint8_t>((shown & EntryMask) - 1);
                    part.ErrorSum += shown >> EntryBits;
                }
            }
            done += end - begin;
            if (thread == 0) {
                TellRemapped(settings.Progress, done, picture.Pixels());
            }
        });
    for (const Tally& part : tallies) {
        Merge(tally, part);
    }
}

namespace {

// A picture of fewer pixels than the full table's, plainly: its distinct
// colours first, so that the entry grid lists only the cells they fall in
// (a picture of a few colours costs a few cells, not the whole grid), then
// each colour's entry and error, then the pixels.
void RemapColoursFirst(const Picture& picture, const std::vector<Colour>& palette, Remapped& result, Tally& tally,
                       std::size_t threads)
{
    ColourTable table = ColourTableFor(picture.Pixels());
    std::vector<Colour> colours;
    // A pixel of the colour before it, as a flat area is, needs no lookup.
    Colour last{};
    std::uint32_t lastNumber = 0;
    for (std::size_t p = 0; p < picture.Pixels(); ++p) {
        if (picture.IsTransparent(p) || (lastNumber != 0 && picture.At(p) == last)) {
            continue;
        }
        std::uint32_t& number = ValueFor(table, picture.At(p));
        if (number == 0) {
            colours.push_back(picture.At(p));
            number = static_cast<std::uint32_t>(colours.size());
        }
        last = picture.At(p);
        lastNumber = number;
    }
    std::vector<Lab> labs(colours.size());
    RunRanges(threads, colours.size(), RemapGrain, [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
        for (std::size_t k = begin; k < end; ++k) {
            labs[k] = LabOf(colours[k]);
        }
    });
    const EntrySearch search = SearchOver(palette, threads, GridOfCellsOf(labs));
    std::vector<std::uint32_t> shownColours(colours.size());
    RunRanges(threads, colours.size(), RemapGrain, [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t entry = NearestEntry(search, labs[k]);
            shownColours[k] = ShownAs(entry, ShownError(labs[k], search.Colours[entry]));
        }
    });
    for (const std::uint32_t shown : shownColours) {
        Seen(tally, shown);
    }
    lastNumber = 0;
    for (std::size_t p = 0; p < picture.Pixels(); ++p) {
        if (picture.IsTransparent(p)) {
            continue;
        }
        if (lastNumber == 0 || !(picture.At(p) == last)) {
            last = picture.At(p);
            lastNumber = ValueFor(table, last);
        }
        const std::uint32_t shown = shownColours[lastNumber - 1];
        result.Indices[p] = static_cast<std::uint8_t>((shown & EntryMask) - 1);
        tally.ErrorSum += shown >> EntryBits;
    }
}

}  // namespace

bool RemapKnown(const Picture& picture, KnownColours& known, ColourTable& table, Remapped& result, Tally& tally,
                const QuantiseSettings& settings)
{
    if (table.Full) {
        // Each colour has its own slot, so the threads write apart.
        std::uint32_t* const full = table.Full.get();
        RunRanges(settings.Threads, known.Colours.size(), RemapGrain,
                  [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
                      for (std::size_t k = begin; k < end; ++k) {
                          full[FullTableIndex(known.Colours[k])] = known.Shown[k];
                      }
                  });
    } else {
        for (std::size_t k = 0; k < known.Colours.size(); ++k) {
            HashedValueFor(table, known.Colours[k]) = known.Shown[k];
        }
    }
    // The table holds them now: the list is let go before the pixels are
    // shown, which take memory of their own.
    Tally colours;
    for (const std::uint32_t shown : known.Shown) {
        Seen(colours, shown);
    }
    known = KnownColours{};
    std::vector<std::uint64_t> sums(RangesOf(picture.Pixels(), RemapGrain));
    std::atomic<bool> unknown{false};
    std::atomic<std::size_t> done{0};
    RunRanges(settings.Threads, picture.Pixels(), RemapGrain,
              [&](std::size_t begin, std::size_t end, std::size_t thread) {
                  std::uint64_t sum = 0;
                  // A pixel of the colour before it, as a flat area is, is shown alike.
                  Colour last{};
                  std::uint32_t shown = 0;
                  for (std::size_t p = begin; p < end; ++p) {
                      if (picture.IsTransparent(p)) {
                          continue;
                      }
                      if (shown == 0 || !(picture.At(p) == last)) {
                          last = picture.At(p);
                          shown = ValueOf(table, last);
                      }
                      if (shown == 0) {
                          unknown = true;
                          return;
                      }
                      result.Indices[p] = static_cast<std::uint8_t>((shown & EntryMask) - 1);
                      sum += shown >> EntryBits;
                  }
                  sums[begin / RemapGrain] = sum;
                  done += end - begin;
                  if (thread == 0) {
                      TellRemapped(settings.Progress, done, picture.Pixels());
                  }
              });
    if (unknown) {
        // The old table goes first: two full ones would be twice the memory.
        table = ColourTable{};
        table = ColourTableFor(picture.Pixels());
        return false;
    }
    Merge(tally, colours);
    for (const std::uint64_t sum : sums) {
        tally.ErrorSum += sum;
    }
    return true;
}

namespace {

// Each pixel its nearest entry: as the palette's making found them where
// they serve, else a small picture's colours first, else by the full table.
// A table is made only where it is taken.
void RemapPlainly(const Picture& picture, const std::vector<Colour>& choices, KnownColours* known, Remapped& result,
                  Tally& tally, const QuantiseSettings& settings)
{
    if (known != nullptr) {
        ColourTable table = ColourTableFor(picture.Pixels());
        if (RemapKnown(picture, *known, table, result, tally, settings)) {
            return;
        }
    }
    if (picture.Pixels() < FullTablePixels) {
        RemapColoursFirst(picture, choices, result, tally, settings.Threads);
        return;
    }
    ColourTable table = ColourTableFor(picture.Pixels());
    RemapNearest(picture, SearchOver(choices, settings.Threads), table, result, tally, settings);
}

}  // namespace

Remapped Remap(const Picture& picture, const std::vector<Colour>& palette, const Dithering& dithering,
               const QuantiseSettings& settings, std::size_t keyEntry, KnownColours* known)
{
    Remapped result;
    result.Indices.resize(picture.Pixels());
    Tally tally;
    // The key entry is no pixel's choice: the others are chosen from the
    // palette without it, and numbered back after.
    std::vector<Colour> choices = palette;
    const bool keyInPalette = keyEntry < choices.size();
    if (keyInPalette) {
        choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(keyEntry));
    }
    // What the palette's making found serves only a remap through its entries.
    KnownColours* const usable = known != nullptr && known->Palette == choices ? known : nullptr;
    if (dithering.Mode == DitherMode::Diffusion) {
        RemapDithered(picture, choices, SearchOver(choices, settings.Threads), dithering.Strength, result, tally,
                      settings, usable);
    } else if (dithering.Mode == DitherMode::Ordered) {
        RemapOrdered(picture, choices, SearchOver(choices, settings.Threads), dithering.Strength, result, tally,
                     settings, usable);
    } else {
        RemapPlainly(picture, choices, usable, result, tally, settings);
    }
    if (keyEntry != NoKeyEntry) {
        std::array<bool, 256> used{};
        for (std::size_t entry = 0; entry < choices.size(); ++entry) {
            used.at(keyInPalette && entry >= keyEntry ? entry + 1 : entry) = tally.Used.at(entry);
        }
        for (std::size_t p = 0; p < picture.Pixels(); ++p) {
            if (picture.IsTransparent(p)) {
                result.Indices[p] = static_cast<std::uint8_t>(keyEntry);
                ++result.TransparentPixels;
            } else if (keyInPalette && result.Indices[p] >= keyEntry) {
                ++result.Indices[p];
            }
        }
        used.at(keyEntry) = result.TransparentPixels > 0;
        tally.Used = used;
    }
    result.DistinctColours = tally.Distinct;
    const std::size_t shown = picture.Pixels() - result.TransparentPixels;
    if (shown > 0) {
        result.MeanError = static_cast<double>(tally.ErrorSum) / Thousandths / static_cast<double>(shown);
    }
    result.LargestError = tally.LargestError / Thousandths;
    result.EntriesUsed = static_cast<std::size_t>(std::count(tally.Used.begin(), tally.Used.end(), true));
    return result;
}

}  // namespace sovrelin::tool
