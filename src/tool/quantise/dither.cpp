// The bounded error diffusion: Floyd-Steinberg within bounds that keep
// far-off colours out of calm areas.
#include "tool/quantise/dither.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "tool/base/large_buffer.h"
#include "tool/base/parallel.h"
#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/colour/colour_table.h"
#include "tool/quantise/shown_colours.h"

namespace sovrelin::tool {

namespace {

// The rows of a band that is dithered on its own, and the rows above it
// walked first for the error they carry into it. Fixed, whatever the
// threads: they decide the entries.
constexpr std::size_t DitherBandRows = 128;
constexpr std::size_t WarmUpRows = 32;

std::array<float, 3> Channels(Colour colour)
{
    return {static_cast<float>(colour.Red), static_cast<float>(colour.Green), static_cast<float>(colour.Blue)};
}

// The entries nearest to the middle of a colour's cell of 4 x 4 x 4, for
// the colour a dithered pixel aims at: the error it leaves is diffused on
// like any other, and the cells are few enough to be found once each. By the
// distance that decides nearest entries, which keeps a pixel's lightness; and
// by the sRGB distance the error is carried in, which mixes a hue from
// entries of other lightness where no entry of the pixel's lightness has it.
struct CellNearest {
    static constexpr unsigned Shift = 2;
    static constexpr std::size_t Count = std::size_t{1} << (3 * (8 - Shift));
    std::vector<std::uint16_t> ByDistance = std::vector<std::uint16_t>(Count, 0);
    std::vector<std::uint16_t> ByRgb = std::vector<std::uint16_t>(Count, 0);
};

Colour CellMiddle(Colour colour)
{
    const auto middle = [](std::uint8_t value) {
        return static_cast<std::uint8_t>((value & ~((1U << CellNearest::Shift) - 1)) | 2U);
    };
    return {middle(colour.Red), middle(colour.Green), middle(colour.Blue)};
}

std::size_t CellOf(Colour colour)
{
    const auto cellOf = [](std::uint8_t value) { return static_cast<std::uint32_t>(value) >> CellNearest::Shift; };
    return cellOf(colour.Red) << 12U | cellOf(colour.Green) << 6U | cellOf(colour.Blue);
}

// The bands that dither at once share the cells: a cell's entry is the
// same whichever finds it, so a cell found twice is stored twice alike.
std::size_t CellNearestEntry(CellNearest& cells, const EntrySearch& search, Colour colour)
{
    std::atomic_ref<std::uint16_t> cell(cells.ByDistance[CellOf(colour)]);
    std::uint16_t found = cell.load(std::memory_order_relaxed);
    if (found == 0) {
        found = static_cast<std::uint16_t>(NearestEntry(search, LabOf(CellMiddle(colour))) + 1);
        cell.store(found, std::memory_order_relaxed);
    }
    return found - 1U;
}

// Of equal gaps, the lowest entry.
std::size_t CellNearestByRgb(CellNearest& cells, const std::vector<Colour>& palette, Colour colour)
{
    std::atomic_ref<std::uint16_t> cell(cells.ByRgb[CellOf(colour)]);
    std::uint16_t found = cell.load(std::memory_order_relaxed);
    if (found == 0) {
        const Colour middle = CellMiddle(colour);
        std::size_t best = 0;
        unsigned bestGap = ~0U;
        for (std::size_t entry = 0; entry < palette.size(); ++entry) {
            const unsigned gap = SquaredRgbDistance(palette[entry], middle.Red, middle.Green, middle.Blue);
            if (gap < bestGap) {
                bestGap = gap;
                best = entry;
            }
        }
        found = static_cast<std::uint16_t>(best + 1);
        cell.store(found, std::memory_order_relaxed);
    }
    return found - 1U;
}

// The errors caches of the threads that tell a dithered picture's errors,
// all of them together no larger than one for the picture.
struct ThreadCaches {
    std::vector<ErrorCache> Caches;
    unsigned MostBits = MostCacheBits;
};

ThreadCaches ThreadCachesFor(std::size_t threads)
{
    ThreadCaches caches;
    caches.Caches.resize(threads);
    while (caches.MostBits > 10 && (std::size_t{1} << (MostCacheBits - caches.MostBits)) < caches.Caches.size()) {
        --caches.MostBits;
    }
    return caches;
}

// The errors of a band of a dithered picture's pixels, [first, end), told
// by the thread that dithered it, while the band is still in the
// processor's caches, a block at a time: the loads from the table and the
// cache do not wait on each other.
void TallyBand(const Picture& picture, std::size_t first, std::size_t end, const Remapped& result,
               const ColourTable& table, const EntrySearch& search, ErrorCache& cache, Tally& tally)
{
    std::array<std::uint32_t, Block> nearest{};
    for (std::size_t start = first; start < end; start += Block) {
        const std::size_t count = std::min(Block, end - start);
        for (std::size_t i = 0; i < count; ++i) {
            nearest.at(i) = ValueOf(table, picture.At(start + i));
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (picture.IsTransparent(start + i)) {
                continue;
            }
            const std::size_t entry = result.Indices[start + i];
            const std::uint32_t shown = (nearest.at(i) & EntryMask) == entry + 1
                                            ? nearest.at(i)
                                            : CachedError(cache, picture.At(start + i), entry, search);
            Count(tally, shown);
        }
    }
}

// A distance in 8-bit sRGB, squared, for the choice between two entries near
// the colour a dithered pixel aims at.
float RgbGap(const std::array<float, 3>& wanted, Colour colour)
{
    const std::array<float, 3> got = Channels(colour);
    float sum = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        sum += (wanted.at(c) - got.at(c)) * (wanted.at(c) - got.at(c));
    }
    return sum;
}

// How far the dither may go, by the palette's spacing around the pixel's
// nearest entry (the distance from it to its own nearest other entry): where
// entries lie far apart, a smooth area must carry more error, and pick an
// entry farther off, to be mixed from its two or three nearest at all; where
// they lie close, the bounds stay those of a dense palette. A pixel carries
// at most CarriedSpacing times the widest channel gap from its nearest entry
// to that entry's nearest other, and never less than MostCarriedError (per
// channel of 8-bit sRGB). An entry the carried error picks may lie farther
// from the pixel's colour than its nearest (in the distance of
// colour_difference.h) by FartherPick or by PickedSpacing times the spacing,
// or up to FartherTimes its nearest's distance, whichever is farthest. In
// CIEDE2000 it lies within OtherColourError of the pixel's colour, beyond
// which a single pixel shows as a dot; or, where the entries lie farther
// apart than that, nearer to the pixel than to its nearest entry,
// with the pixel at least MixShare of the way from its nearest to it: a
// colour between two far entries is still mixed from them, and one near its
// entry is never dotted with a far one. Past the bounds the pixel is shown
// with its nearest entry and its error dropped.
constexpr float MostCarriedError = 32.0F;
constexpr float CarriedSpacing = 1.5F;
constexpr double FartherPick = 16.0;
constexpr double PickedSpacing = 2.0;
constexpr double FartherTimes = 3.0;
constexpr double MixShare = 0.25;
// What the quick bound on CIEDE2000 keeps in hand below OtherColourError, so that
// the error's rounding to thousandths never makes a difference.
constexpr double RoundingRoom = 0.01;

struct DitherBounds {
    std::vector<double> PickReach;    // by entry: how much farther than it a pick may be
    std::vector<float> CarriedError;  // by entry: the most a pixel nearest to it carries, per channel
};

DitherBounds DitherBoundsOf(const std::vector<Colour>& palette, const EntrySearch& search)
{
    DitherBounds bounds;
    bounds.PickReach.assign(palette.size(), FartherPick);
    bounds.CarriedError.assign(palette.size(), MostCarriedError);
    for (std::size_t entry = 0; entry < palette.size(); ++entry) {
        const std::size_t other = NearestOtherColour(search, entry);
        if (other == entry) {
            continue;
        }
        const double spacing = SquaredDistance(search.Colours[entry], search.Colours[other]);
        bounds.PickReach[entry] = std::max(FartherPick, std::sqrt(spacing) * PickedSpacing);
        const auto gap = [](std::uint8_t a, std::uint8_t b) {
            return static_cast<float>(std::abs(static_cast<int>(a) - static_cast<int>(b)));
        };
        const float widest =
            std::max({gap(palette[entry].Red, palette[other].Red), gap(palette[entry].Green, palette[other].Green),
                      gap(palette[entry].Blue, palette[other].Blue)});
        bounds.CarriedError[entry] = std::max(MostCarriedError, widest * CarriedSpacing);
    }
    return bounds;
}

bool TooFar(const Lab& own, const Lab& nearest, const Lab& pick, double reach)
{
    const double distance = std::sqrt(SquaredDistance(own, nearest));
    const double limit = std::max(distance + reach, distance * FartherTimes);
    return SquaredDistance(own, pick) > limit * limit;
}

// What the bands of a dithered picture share: the picture and the palette
// as searched, the dither's bounds, the nearest-entry table and the cells.
struct DitherWork {
    const Picture& Source;
    const std::vector<Colour>& Palette;
    const EntrySearch& Search;
    const DitherBounds& Bounds;
    const ColourTable& Table;
    CellNearest& AimNearest;
    float Strength;  // the share of each pixel's error that is carried on
};

// Each pixel's nearest entry, quietly, before a dither: the table it leaves
// holds each colour's entry and error. The tally keeps only the count of
// colours; the dither tells the errors of the entries it picks.
ColourTable NearestFirst(const Picture& picture, const EntrySearch& search, Remapped& result, Tally& tally,
                         const QuantiseSettings& settings, KnownColours* known)
{
    ColourTable table = ColourTableFor(picture.Pixels());
    QuantiseSettings quiet = settings;
    quiet.Progress = {};
    if (known == nullptr || !RemapKnown(picture, *known, table, result, tally, quiet)) {
        RemapNearest(picture, search, table, result, tally, quiet);
    }
    const std::size_t distinct = tally.Distinct;
    tally = Tally{};
    tally.Distinct = distinct;
    return table;
}

// Floyd-Steinberg, serpentine, over rows from to end: each row is walked
// the other way from the last (by its number, so that a band walks its rows
// as the whole picture would), its error diffused ahead and to the row
// below, within the limits above. The rows from start to from are walked
// first with their entries dropped, so that the band starts with the error
// that the rows above it would carry into it.
void DiffuseRows(const DitherWork& work, std::size_t start, std::size_t from, std::size_t end, ErrorCache& pickErrors,
                 Remapped& result)
{
    const Picture& picture = work.Source;
    const std::vector<Colour>& palette = work.Palette;
    const EntrySearch& search = work.Search;
    const std::size_t width = picture.Width;
    // One spare column at either side, so that the kernel never leaves the row.
    std::vector<float> current((width + 2) * 3, 0);
    std::vector<float> below((width + 2) * 3, 0);
    for (std::size_t y = start; y < end; ++y) {
        const bool forward = y % 2 == 0;
        const bool kept = y >= from;
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = forward ? step : width - 1 - step;
            const std::size_t p = y * width + x;
            // A transparent pixel takes the key entry: no error comes into
            // it, and none goes out.
            if (picture.IsTransparent(p)) {
                continue;
            }
            const Colour own = picture.At(p);
            // The band's own pixels hold their nearest entries until it
            // dithers them; those above it are another band's.
            const std::size_t nearest =
                kept ? result.Indices[p] : (ValueOf(work.Table, own) & EntryMask) - std::size_t{1};
            const float most = work.Bounds.CarriedError[nearest];
            const std::array<float, 3> channels = Channels(own);
            std::array<float, 3> wanted{};
            std::array<std::uint8_t, 3> target{};
            for (std::size_t c = 0; c < 3; ++c) {
                const float carried = std::clamp(current[(x + 1) * 3 + c], -most, most);
                wanted.at(c) = std::clamp(channels.at(c) + carried, 0.0F, 255.0F);
                target.at(c) = static_cast<std::uint8_t>(std::lround(wanted.at(c)));
            }
            const Colour aim{target[0], target[1], target[2]};
            // The cell's entries are near the aim, not always nearer than
            // the pixel's own nearest: where that is closer, it stays, so
            // that a small carried error never moves a pixel off its entry.
            // The first of them that is closer and within the bounds is
            // taken; where each closer one is past them, the error is dropped.
            std::size_t entry = nearest;
            bool diffuse = true;
            if (!(aim == own)) {
                const float gap = RgbGap(wanted, palette[nearest]);
                bool labMade = false;
                Lab lab{};
                const auto within = [&](std::size_t pick) {
                    if (!labMade) {
                        lab = LabOf(own);
                        labMade = true;
                    }
                    if (TooFar(lab, search.Colours[nearest], search.Colours[pick], work.Bounds.PickReach[nearest])) {
                        return false;
                    }
                    if (DeltaE2000SurelyWithin(lab, search.Colours[pick], OtherColourError - RoundingRoom)) {
                        return true;
                    }
                    const double picked = (CachedError(pickErrors, own, lab, pick, search) >> EntryBits) / Thousandths;
                    if (picked <= OtherColourError) {
                        return true;
                    }
                    const double apart = ShownError(search.Colours[nearest], search.Colours[pick]);
                    const double off = (ValueOf(work.Table, own) >> EntryBits) / Thousandths;
                    return picked < apart && off >= apart * MixShare;
                };
                for (int way = 0; way < 2; ++way) {
                    const std::size_t pick = way == 0 ? CellNearestEntry(work.AimNearest, search, aim)
                                                      : CellNearestByRgb(work.AimNearest, palette, aim);
                    if (pick == nearest || RgbGap(wanted, palette[pick]) >= gap) {
                        continue;
                    }
                    if (within(pick)) {
                        entry = pick;
                        diffuse = true;
                        break;
                    }
                    diffuse = false;
                }
            }
            if (kept) {
                result.Indices[p] = static_cast<std::uint8_t>(entry);
            }
            if (!diffuse) {
                continue;
            }
            const std::array<float, 3> got = Channels(palette[entry]);
            const std::size_t ahead = forward ? x + 2 : x;
            const std::size_t behind = forward ? x : x + 2;
            for (std::size_t c = 0; c < 3; ++c) {
                const float error = (wanted.at(c) - got.at(c)) * work.Strength;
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

// The picture is dithered in bands of rows, each on its own and so on the
// threads, each starting from the error that rows above it carry in: the
// bands are cut at fixed rows, so the entries are the same on any number
// of threads.
void RemapDithered(const Picture& picture, const std::vector<Colour>& palette, const EntrySearch& search,
                   double strength, Remapped& result, Tally& tally, const QuantiseSettings& settings,
                   KnownColours* known)
{
    // The nearest entries first: the check above needs each pixel's own,
    // and the table they leave has each colour's error through it.
    const ColourTable table = NearestFirst(picture, search, result, tally, settings, known);
    CellNearest aimNearest;
    const DitherBounds bounds = DitherBoundsOf(palette, search);
    const DitherWork work{picture, palette, search, bounds, table, aimNearest, static_cast<float>(strength)};
    // Each thread's cache of errors through entries other than the nearest:
    // those its picks are bounded by, which are mostly those its bands are
    // then shown with.
    ThreadCaches errorCaches = ThreadCachesFor(settings.Threads);
    const std::size_t bands = RangesOf(picture.Height, DitherBandRows);
    std::vector<Tally> tallies(bands);
    std::atomic<std::size_t> done{0};
    RunParts(settings.Threads, bands, [&](std::size_t band, std::size_t thread) {
        ErrorCache& errors = errorCaches.Caches[thread];
        if (errors.Places.empty()) {
            errors = ErrorCacheFor(picture.Pixels(), errorCaches.MostBits);
        }
        const std::size_t from = band * DitherBandRows;
        const std::size_t end = std::min(picture.Height, from + DitherBandRows);
        DiffuseRows(work, from - std::min(from, WarmUpRows), from, end, errors, result);
        TallyBand(picture, from * picture.Width, end * picture.Width, result, table, search, errors, tallies[band]);
        done += (end - from) * picture.Width;
        if (thread == 0) {
            TellRemapped(settings.Progress, done, picture.Pixels());
        }
    });
    for (const Tally& part : tallies) {
        Merge(tally, part);
    }
}

namespace {

// Bayer's matrix of 8 x 8 thresholds: a pixel takes the other entry of its
// mix where the threshold at its place, (k + 0.5) / 64, lies below the
// other's share, so that any share of the 64 places is spread evenly over
// the square, and the same colour at the same place always takes the same.
constexpr std::array<std::uint8_t, 64> Bayer{0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                             12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                             3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                             15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};
constexpr std::size_t BayerSide = 8;
constexpr std::uint32_t Shares = 64;

// A colour's plan: the entries of its mix, as many places as the matrix
// has levels to share out, in the order of their lightness, so that where
// the matrix's thresholds are low the darkest are taken; and how the colour
// is shown through the first few entries of the mix, as the tally counts
// them (a mix seldom holds more; past them the error is looked up).
constexpr std::size_t PlanPlaces = 16;
constexpr std::size_t PlanShown = 4;
struct Plan {
    std::array<std::uint8_t, PlanPlaces> Places{};
    std::array<std::uint8_t, PlanShown> Entries{};
    std::array<std::uint32_t, PlanShown> Shown{};
};

using Linear = std::array<float, 3>;

Linear LinearLight(Colour colour)
{
    return {static_cast<float>(LinearOf(colour.Red)), static_cast<float>(LinearOf(colour.Green)),
            static_cast<float>(LinearOf(colour.Blue))};
}

// The entries nearest to the colours a thread's plans aim at, direct-mapped
// by the colour: neighbouring colours aim at the same colours.
struct AimCache {
    static constexpr unsigned Bits = 18;
    std::vector<std::uint32_t> Keys = std::vector<std::uint32_t>(std::size_t{1} << Bits, 0);
    std::vector<std::uint8_t> Entries = std::vector<std::uint8_t>(std::size_t{1} << Bits, 0);
};

// The 8-bit colour nearest a linear light, clamped to the cube.
Colour EncodedColour(const std::array<double, 3>& light)
{
    return {EncodedOf(std::clamp(light[0], 0.0, 1.0)), EncodedOf(std::clamp(light[1], 0.0, 1.0)),
            EncodedOf(std::clamp(light[2], 0.0, 1.0))};
}

// What the parts of an ordered dither share.
struct OrderedWork {
    const EntrySearch& Search;
    std::vector<Linear> Lights;  // each entry's, in linear light
    double Strength;
};

std::size_t AimNearestEntry(const OrderedWork& work, AimCache& aims, Colour aim)
{
    const std::uint32_t key = PackedColour(aim) + 1;
    const std::size_t place = FullTableIndex(aim) & ((std::size_t{1} << AimCache::Bits) - 1);
    if (aims.Keys[place] != key) {
        aims.Keys[place] = key;
        aims.Entries[place] = static_cast<std::uint8_t>(NearestEntry(work.Search, LabOf(aim)));
    }
    return aims.Entries[place];
}

// A colour's plan, as Knoll's pattern dithering makes one: each place takes
// the entry nearest to the colour plus the error the places before it left,
// in linear light (times the strength), so that the places together average
// to the colour wherever the entries surround it. An entry more than
// OtherColourError from the colour, where a pixel would show as a dot of
// another colour, gives its place to the colour's nearest entry, unless the
// colour lies between the two as the diffusion's bounds allow (nearer to it
// than the two are apart, and at least MixShare of the way): a ramp between
// far entries still mixes, a calm area near its entry is never dotted.
// Each place aims past the colour by this share of the error so far: the
// whole error would send the second place out of the cube wherever the
// first entry is far on one side, to the entry nearest a clamped colour
// (black beside a blue sky), where a share still adds up, place by place, to
// the mix that averages to the colour.
constexpr double ErrorShare = 0.5;

Plan PlanOf(const OrderedWork& work, Colour colour, std::uint32_t shown, AimCache& aims, ErrorCache& cache)
{
    const std::size_t nearest = (shown & EntryMask) - 1;
    const double off = (shown >> EntryBits) / Thousandths;
    const Linear light = LinearLight(colour);
    const Lab lab = LabOf(colour);
    std::array<double, 3> error{};
    Plan plan;
    std::array<std::uint8_t, PlanPlaces> seen{};
    std::array<bool, PlanPlaces> seenAllowed{};
    std::size_t seenCount = 0;
    for (std::size_t place = 0; place < PlanPlaces; ++place) {
        std::array<double, 3> aim{};
        for (std::size_t c = 0; c < 3; ++c) {
            aim.at(c) = light.at(c) + error.at(c) * ErrorShare * work.Strength;
        }
        std::size_t entry = AimNearestEntry(work, aims, EncodedColour(aim));
        if (entry != nearest) {
            // Each entry is judged once for the colour, however many places aim at it.
            const auto judged = std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seenCount),
                                          static_cast<std::uint8_t>(entry));
            bool allowed = false;
            if (judged != seen.begin() + static_cast<std::ptrdiff_t>(seenCount)) {
                allowed = seenAllowed.at(static_cast<std::size_t>(judged - seen.begin()));
            } else {
                allowed = DeltaE2000SurelyWithin(lab, work.Search.Colours[entry], OtherColourError - RoundingRoom);
                if (!allowed) {
                    const double picked =
                        (CachedError(cache, colour, lab, entry, work.Search) >> EntryBits) / Thousandths;
                    const double apart = ShownError(work.Search.Colours[nearest], work.Search.Colours[entry]);
                    allowed = picked <= OtherColourError || (picked < apart && off >= apart * MixShare);
                }
                seen.at(seenCount) = static_cast<std::uint8_t>(entry);
                seenAllowed.at(seenCount) = allowed;
                ++seenCount;
            }
            if (!allowed) {
                entry = nearest;
            }
        }
        plan.Places.at(place) = static_cast<std::uint8_t>(entry);
        for (std::size_t c = 0; c < 3; ++c) {
            error.at(c) += light.at(c) - work.Lights[entry].at(c);
        }
    }
    std::stable_sort(plan.Places.begin(), plan.Places.end(), [&](std::uint8_t a, std::uint8_t b) {
        return work.Search.Colours[a].L < work.Search.Colours[b].L;
    });
    std::size_t count = 0;
    for (const std::uint8_t entry : plan.Places) {
        if (count < PlanShown &&
            std::find(plan.Entries.begin(), plan.Entries.begin() + static_cast<std::ptrdiff_t>(count), entry) ==
                plan.Entries.begin() + static_cast<std::ptrdiff_t>(count)) {
            plan.Entries.at(count) = entry;
            plan.Shown.at(count) = entry == nearest ? shown : CachedError(cache, colour, lab, entry, work.Search);
            ++count;
        }
    }
    return plan;
}

// Every distinct colour of the picture, from the table the nearest-entry
// remap left, in the table's order, with how each is shown.
struct ColoursShown {
    std::vector<Colour> Colours;
    std::vector<std::uint32_t> Shown;
};

ColoursShown ColoursOf(const ColourTable& table, std::size_t threads)
{
    ColoursShown found;
    if (!table.Full) {
        for (std::size_t place = 0; place < table.Keys.size(); ++place) {
            if (table.Keys[place] != 0) {
                const std::uint32_t packed = table.Keys[place] - 1;
                found.Colours.push_back({static_cast<std::uint8_t>(packed >> 16U),
                                         static_cast<std::uint8_t>(packed >> 8U), static_cast<std::uint8_t>(packed)});
                found.Shown.push_back(table.Values[place]);
            }
        }
        return found;
    }
    constexpr std::size_t grain = std::size_t{1} << 16U;
    std::vector<ColoursShown> parts(RangesOf(ColourSlots, grain));
    RunRanges(threads, ColourSlots, grain, [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
        ColoursShown& part = parts[begin / grain];
        for (std::size_t slot = begin; slot < end; ++slot) {
            if (table.Full[slot] != 0) {
                part.Colours.push_back(ColourOfFullTableIndex(static_cast<std::uint32_t>(slot)));
                part.Shown.push_back(table.Full[slot]);
            }
        }
    });
    for (const ColoursShown& part : parts) {
        found.Colours.insert(found.Colours.end(), part.Colours.begin(), part.Colours.end());
        found.Shown.insert(found.Shown.end(), part.Shown.begin(), part.Shown.end());
    }
    return found;
}

// Rows a part of an ordered dither takes; colours a part of its plans.
constexpr std::size_t OrderedRows = 32;
constexpr std::size_t PlanGrain = 1024;

}  // namespace

void RemapOrdered(const Picture& picture, const std::vector<Colour>& palette, const EntrySearch& search,
                  double strength, Remapped& result, Tally& tally, const QuantiseSettings& settings,
                  KnownColours* known)
{
    // The nearest entries first, and the table of each colour's as shown.
    ColourTable table = NearestFirst(picture, search, result, tally, settings, known);
    OrderedWork work{search, {}, strength};
    for (const Colour& entry : palette) {
        work.Lights.push_back(LinearLight(entry));
    }
    // Each distinct colour's plan, on the threads; then the table holds each
    // colour's number in place of how it is shown.
    const ColoursShown colours = ColoursOf(table, settings.Threads);
    ThreadCaches caches = ThreadCachesFor(settings.Threads);
    std::vector<AimCache> aims(settings.Threads);
    std::vector<Plan> plans(colours.Colours.size());
    RunRanges(settings.Threads, plans.size(), PlanGrain, [&](std::size_t begin, std::size_t end, std::size_t thread) {
        ErrorCache& errors = caches.Caches[thread];
        if (errors.Places.empty()) {
            errors = ErrorCacheFor(picture.Pixels(), caches.MostBits);
        }
        for (std::size_t k = begin; k < end; ++k) {
            plans[k] = PlanOf(work, colours.Colours[k], colours.Shown[k], aims[thread], errors);
        }
    });
    // The full table's slots are apart, so the threads number them; a hash
    // table is small, and numbered on one.
    RunRanges(table.Full ? settings.Threads : 1, plans.size(), PlanGrain,
              [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
                  for (std::size_t k = begin; k < end; ++k) {
                      ValueFor(table, colours.Colours[k]) = static_cast<std::uint32_t>(k + 1);
                  }
              });
    // A pixel's entry depends on its colour and its place alone: the parts
    // are any rows, on any thread.
    const std::size_t width = picture.Width;
    const std::size_t parts = RangesOf(picture.Height, OrderedRows);
    std::vector<Tally> tallies(parts);
    std::atomic<std::size_t> done{0};
    RunParts(settings.Threads, parts, [&](std::size_t part, std::size_t thread) {
        ErrorCache& errors = caches.Caches[thread];
        if (errors.Places.empty()) {
            errors = ErrorCacheFor(picture.Pixels(), caches.MostBits);
        }
        const std::size_t end = std::min(picture.Height, (part + 1) * OrderedRows);
        for (std::size_t y = part * OrderedRows; y < end; ++y) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t p = y * width + x;
                if (picture.IsTransparent(p)) {
                    continue;
                }
                const Colour colour = picture.At(p);
                const std::size_t number = ValueOf(table, colour) - 1;
                const std::size_t threshold = Bayer.at((y % BayerSide) * BayerSide + x % BayerSide);
                const Plan& plan = plans[number];
                const std::uint8_t entry = plan.Places.at(threshold * PlanPlaces / Shares);
                result.Indices[p] = entry;
                const auto held = std::find(plan.Entries.begin(), plan.Entries.end(), entry);
                Count(tallies[part], held != plan.Entries.end() &&
                                             plan.Shown.at(static_cast<std::size_t>(held - plan.Entries.begin())) != 0
                                         ? plan.Shown.at(static_cast<std::size_t>(held - plan.Entries.begin()))
                                         : CachedError(errors, colour, entry, search));
            }
        }
        done += (end - part * OrderedRows) * width;
        if (thread == 0) {
            TellRemapped(settings.Progress, done, picture.Pixels());
        }
    });
    for (const Tally& part : tallies) {
        Merge(tally, part);
    }
}

}  // namespace sovrelin::tool
