#include "tool/quantise/palette_maker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"

namespace sovrelin::tool {

namespace {

// The search for colours: weighted k-means (Lloyd) in CIELAB, started from
// variance-minimising splits of the colours binned on a grid, then entries
// for rare colours far from the rest, then rounding to 8 bits with a
// refinement that knows the rounding.
constexpr std::size_t MostIterations = 40;
constexpr double Settled = 1e-5;  // the relative gain below which the search stops
constexpr std::size_t BinsPerAxis = 128;
// Up to this many colours the splits work on the colours themselves, beyond
// it on bins of the grid, which keeps a photo's start quick.
constexpr std::size_t MostColoursSplit = std::size_t{1} << 18U;
constexpr std::size_t Slices = 512;
constexpr std::size_t ExactCutMembers = 4096;
constexpr std::array<double, 3> BinLow{0.0, -90.0, -110.0};
constexpr std::array<double, 3> BinHigh{100.0, 100.0, 100.0};
// Rare colours: a group of colours that is at least this share of a picture
// and this far (Delta E 1976, squared) from every entry gets an entry of its own.
constexpr double RareShare = 0.0005;
constexpr double RareDistance = 25.0;
constexpr double RareRadius = 64.0;
constexpr std::size_t RareRounds = 16;
constexpr std::size_t RareCandidates = 64;
constexpr std::size_t RefineIterations = 5;
constexpr std::size_t MostSwaps = 32;
constexpr std::size_t SearchSide = 24;
// Beyond this many colours, the search's middle runs on them merged into
// cells of CoarseStep a side in CIELAB, and only its end on each colour.
constexpr std::size_t MostColoursExact = 65536;
constexpr double CoarseStep = 1.0;
constexpr std::size_t SwapIterations = 6;
constexpr std::size_t RoundingPasses = 6;

struct Point {
    float L;
    float A;
    float B;
};

Lab LabOfPoint(const Point& point) { return {point.L, point.A, point.B}; }

double Distance2(const Point& point, const Lab& centre) { return SquaredDistance(LabOfPoint(point), centre); }

struct Problem {
    std::vector<Point> Points;
    SearchGrid Grid;  // the cells the points fall in, for the searches of their nearest centres
    const std::vector<double>* Weights = nullptr;  // how much each point's squared error counts
    const std::vector<double>* Shares = nullptr;   // how much of the pictures each point is
    std::size_t Fixed = 0;                         // the kept centres, which never move
    double PictureScale = 1.0;                     // turns a weight into a share of one picture
    ProgressReport Progress = nullptr;
};

struct Sums {
    double Weight = 0;
    double L = 0;
    double A = 0;
    double B = 0;
    void Add(const Point& point, double weight)
    {
        Weight += weight;
        L += weight * point.L;
        A += weight * point.A;
        B += weight * point.B;
    }
    [[nodiscard]] Lab Mean() const { return {L / Weight, A / Weight, B / Weight}; }
};

// Every point's nearest centre, and its distance to it; the total weighted
// error. With known, the points keep the centres they have where no other can
// be nearer: closer to theirs than half the way to its nearest neighbour.
double Assign(const Problem& problem, const std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
              std::vector<float>& distances, bool known = false)
{
    const EntrySearch search = SearchOverLab(centres, problem.Grid);
    std::vector<double> half(centres.size(), 0);
    if (known) {
        for (std::size_t a = 0; a < centres.size(); ++a) {
            double closest = -1;
            for (std::size_t b = 0; b < centres.size(); ++b) {
                const double d = SquaredDistance(centres[a], centres[b]);
                if (b != a && (closest < 0 || d < closest)) {
                    closest = d;
                }
            }
            half[a] = closest < 0 ? 0 : std::sqrt(closest) / 2;
        }
    }
    const auto& weights = *problem.Weights;
    double error = 0;
    for (std::size_t i = 0; i < problem.Points.size(); ++i) {
        double distance = 0;
        if (known) {
            distance = std::sqrt(Distance2(problem.Points[i], centres[nearest[i]]));
        }
        if (!known || !(distance < half[nearest[i]])) {
            const std::size_t centre = NearestEntry(search, LabOfPoint(problem.Points[i]));
            nearest[i] = static_cast<std::uint16_t>(centre);
            distance = std::sqrt(Distance2(problem.Points[i], centres[centre]));
        }
        distances[i] = static_cast<float>(distance);
        error += weights[i] * distance;
    }
    return error;
}

// The point with the largest weighted error that no centre sits on: where
// an empty centre does the most good.
std::size_t WorstPoint(const Problem& problem, const std::vector<float>& distances)
{
    std::size_t worst = 0;
    double largest = -1;
    for (std::size_t i = 0; i < problem.Points.size(); ++i) {
        const double cost = (*problem.Weights)[i] * distances[i];
        if (cost > largest) {
            largest = cost;
            worst = i;
        }
    }
    return worst;
}

// The least weighted distance to a centre that a point is given, so that a
// centre that sits on a point still weighs it a great deal, not infinitely.
constexpr double NearestDistance = 0.1;

// Lloyd's steps until the error settles, each free centre moved to the
// weighted median of its points (Weiszfeld's step: each point weighs its
// weight over its distance), for the least mean error rather than the least
// mean squared error; a centre that has no points to the worst point.
double Lloyd(const Problem& problem, std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
             std::vector<float>& distances, std::size_t iterations)
{
    double error = Assign(problem, centres, nearest, distances);
    for (std::size_t iteration = 0; iteration < iterations; ++iteration) {
        std::vector<Sums> sums(centres.size());
        for (std::size_t i = 0; i < problem.Points.size(); ++i) {
            sums[nearest[i]].Add(problem.Points[i],
                                 (*problem.Weights)[i] / std::max<double>(distances[i], NearestDistance));
        }
        for (std::size_t c = problem.Fixed; c < centres.size(); ++c) {
            if (sums[c].Weight > 0) {
                centres[c] = sums[c].Mean();
            } else {
                centres[c] = LabOfPoint(problem.Points[WorstPoint(problem, distances)]);
            }
        }
        const double before = error;
        error = Assign(problem, centres, nearest, distances);
        if (problem.Progress != nullptr) {
            problem.Progress("choosing colours", static_cast<double>(iteration + 1) / static_cast<double>(iterations));
        }
        if (before - error <= Settled * before) {
            break;
        }
    }
    return error;
}

// A bin of the grid over CIELAB, with the moments of its colours.
struct Bin {
    Sums First;
    double Squares = 0;                   // the weighted sum of |x|^2
    std::array<double, 3> AxisSquares{};  // and of each coordinate's square
};

double BinError(const Bin& bin)
{
    const Sums& s = bin.First;
    return std::max(0.0, bin.Squares - (s.L * s.L + s.A * s.A + s.B * s.B) / s.Weight);
}

Bin Merged(const std::vector<Bin>& bins, const std::vector<std::uint32_t>& members, std::size_t first, std::size_t last)
{
    Bin total;
    for (std::size_t k = first; k < last; ++k) {
        const Bin& bin = bins[members[k]];
        total.First.Weight += bin.First.Weight;
        total.First.L += bin.First.L;
        total.First.A += bin.First.A;
        total.First.B += bin.First.B;
        total.Squares += bin.Squares;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            total.AxisSquares.at(axis) += bin.AxisSquares.at(axis);
        }
    }
    return total;
}

double AxisMean(const Sums& sums, std::size_t axis)
{
    return (axis == 0 ? sums.L : axis == 1 ? sums.A : sums.B) / sums.Weight;
}

// Starting centres: the colours binned on a grid, then the cluster of bins
// with the largest error split, again and again, along its most varied axis
// where the split leaves the least error (after Wu's quantiser).
std::vector<Lab> SplitStart(const Problem& problem, std::size_t wanted)
{
    if (wanted == 0 || problem.Points.empty()) {
        return {};
    }
    const bool binned = problem.Points.size() > MostColoursSplit;
    std::vector<std::uint32_t> binOf(binned ? BinsPerAxis * BinsPerAxis * BinsPerAxis : 0, 0);
    std::vector<Bin> bins;
    for (std::size_t i = 0; i < problem.Points.size(); ++i) {
        const Point& p = problem.Points[i];
        const std::array<double, 3> x{p.L, p.A, p.B};
        std::size_t key = i;
        if (binned) {
            key = 0;
            for (std::size_t axis = 0; axis < 3; ++axis) {
                const double position = (x.at(axis) - BinLow.at(axis)) / (BinHigh.at(axis) - BinLow.at(axis));
                key = key * BinsPerAxis +
                      std::min(BinsPerAxis - 1, static_cast<std::size_t>(std::max(0.0, position) * BinsPerAxis));
            }
            if (binOf[key] == 0) {
                bins.emplace_back();
                binOf[key] = static_cast<std::uint32_t>(bins.size());
            }
            key = binOf[key] - 1;
        } else {
            bins.emplace_back();
        }
        Bin& bin = bins[key];
        const double w = (*problem.Weights)[i];
        bin.First.Add(p, w);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            bin.AxisSquares.at(axis) += w * x.at(axis) * x.at(axis);
            bin.Squares += w * x.at(axis) * x.at(axis);
        }
    }
    std::vector<std::vector<std::uint32_t>> clusters(1);
    clusters[0].resize(bins.size());
    std::iota(clusters[0].begin(), clusters[0].end(), 0U);
    std::vector<double> errors{BinError(Merged(bins, clusters[0], 0, bins.size()))};
    while (clusters.size() < wanted) {
        std::size_t chosen = clusters.size();
        for (std::size_t c = 0; c < clusters.size(); ++c) {
            if (clusters[c].size() > 1 && (chosen == clusters.size() || errors[c] > errors[chosen])) {
                chosen = c;
            }
        }
        if (chosen == clusters.size() || errors[chosen] <= 0) {
            break;
        }
        std::vector<std::uint32_t>& members = clusters[chosen];
        const Bin whole = Merged(bins, members, 0, members.size());
        std::size_t axis = 0;
        double widest = -1;
        for (std::size_t a = 0; a < 3; ++a) {
            const double mean = AxisMean(whole.First, a);
            const double variance = whole.AxisSquares.at(a) / whole.First.Weight - mean * mean;
            if (variance > widest) {
                widest = variance;
                axis = a;
            }
        }
        // The cut with the least error on either side, among cuts at the
        // boundaries of Slices equal slices of the cluster along the axis.
        double from = AxisMean(bins[members[0]].First, axis);
        double to = from;
        for (const std::uint32_t member : members) {
            from = std::min(from, AxisMean(bins[member].First, axis));
            to = std::max(to, AxisMean(bins[member].First, axis));
        }
        // A small cluster is cut between any two of its points, in order.
        const bool exact = members.size() <= ExactCutMembers;
        if (exact) {
            std::stable_sort(members.begin(), members.end(), [&](std::uint32_t x, std::uint32_t y) {
                return AxisMean(bins[x].First, axis) < AxisMean(bins[y].First, axis);
            });
        }
        const std::size_t slicing = exact ? members.size() : Slices;
        std::vector<std::size_t> rank(exact ? bins.size() : 0);
        for (std::size_t k = 0; exact && k < members.size(); ++k) {
            rank[members[k]] = k;
        }
        const auto sliceOf = [&](std::uint32_t member) {
            if (exact) {
                return rank[member];
            }
            const double position = (AxisMean(bins[member].First, axis) - from) / (to - from);
            return std::min(Slices - 1, static_cast<std::size_t>(position * static_cast<double>(Slices)));
        };
        std::vector<Bin> slices(slicing);
        for (const std::uint32_t member : members) {
            Bin& slice = slices[sliceOf(member)];
            const Bin& bin = bins[member];
            slice.First.Weight += bin.First.Weight;
            slice.First.L += bin.First.L;
            slice.First.A += bin.First.A;
            slice.First.B += bin.First.B;
            slice.Squares += bin.Squares;
        }
        Bin left;
        std::size_t cut = 0;
        bool found = false;
        double best = 0;
        double bestLeft = 0;
        double bestRight = 0;
        for (std::size_t k = 0; k + 1 < slicing; ++k) {
            left.First.Weight += slices[k].First.Weight;
            left.First.L += slices[k].First.L;
            left.First.A += slices[k].First.A;
            left.First.B += slices[k].First.B;
            left.Squares += slices[k].Squares;
            if (left.First.Weight <= 0 || left.First.Weight >= whole.First.Weight) {
                continue;
            }
            Bin right;
            right.First = {whole.First.Weight - left.First.Weight, whole.First.L - left.First.L,
                           whole.First.A - left.First.A, whole.First.B - left.First.B};
            right.Squares = whole.Squares - left.Squares;
            const double leftError = BinError(left);
            const double rightError = BinError(right);
            if (!found || leftError + rightError < best) {
                found = true;
                best = leftError + rightError;
                bestLeft = leftError;
                bestRight = rightError;
                cut = k + 1;
            }
        }
        if (!found) {
            // Every point in one slice: nothing to cut here.
            errors[chosen] = 0;
            continue;
        }
        const auto upperStart = std::stable_partition(members.begin(), members.end(),
                                                      [&](std::uint32_t member) { return sliceOf(member) < cut; });
        std::vector<std::uint32_t> upper(upperStart, members.end());
        members.erase(upperStart, members.end());
        errors[chosen] = bestLeft;
        clusters.push_back(std::move(upper));
        errors.push_back(bestRight);
    }
    std::vector<Lab> centres;
    centres.reserve(clusters.size());
    for (const auto& members : clusters) {
        centres.push_back(Merged(bins, members, 0, members.size()).First.Mean());
    }
    return centres;
}

// Swaps that take the search out of a poor local optimum: the free centre
// that costs least to lose (its points' weight times the way to the next
// centre) moves to the point of the largest weighted error, and the steps
// go on; kept while they lower the error.
double Swaps(const Problem& problem, std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
             std::vector<float>& distances, double error)
{
    for (std::size_t swap = 0; swap < MostSwaps && centres.size() > problem.Fixed + 1; ++swap) {
        std::vector<double> clusterWeights(centres.size(), 0);
        for (std::size_t i = 0; i < problem.Points.size(); ++i) {
            clusterWeights[nearest[i]] += (*problem.Weights)[i];
        }
        std::size_t cheapest = problem.Fixed;
        double lowest = -1;
        for (std::size_t a = problem.Fixed; a < centres.size(); ++a) {
            double closest = -1;
            for (std::size_t b = 0; b < centres.size(); ++b) {
                const double d = SquaredDistance(centres[a], centres[b]);
                if (b != a && (closest < 0 || d < closest)) {
                    closest = d;
                }
            }
            const double cost = clusterWeights[a] * std::sqrt(std::max(closest, 0.0));
            if (lowest < 0 || cost < lowest) {
                lowest = cost;
                cheapest = a;
            }
        }
        std::vector<Lab> trial = centres;
        trial[cheapest] = LabOfPoint(problem.Points[WorstPoint(problem, distances)]);
        std::vector<std::uint16_t> trialNearest(nearest.size());
        std::vector<float> trialDistances(distances.size());
        const double trialError = Lloyd(problem, trial, trialNearest, trialDistances, SwapIterations);
        if (!(trialError < error)) {
            break;
        }
        centres = std::move(trial);
        nearest = std::move(trialNearest);
        distances = std::move(trialDistances);
        error = trialError;
    }
    return error;
}

// The colours merged into cells of CoarseStep: each cell one point at the
// weighted mean of its colours, with their weights. The search's long
// middle runs on these, and only its end on the colours themselves.
struct Coarse {
    Problem Merged;
    std::vector<double> Weights;
    std::vector<double> Shares;
};

void Coarsen(const Problem& fine, Coarse& coarse)
{
    std::vector<std::uint64_t> keys(fine.Points.size());
    for (std::size_t i = 0; i < fine.Points.size(); ++i) {
        const Point& p = fine.Points[i];
        const auto cell = [](float value, double low) {
            return static_cast<std::uint64_t>(std::max(0.0, (value - low) / CoarseStep));
        };
        keys[i] = cell(p.L, 0) << 42U | cell(p.A, -128) << 21U | cell(p.B, -128);
    }
    std::vector<std::uint32_t> order(fine.Points.size());
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    coarse = Coarse{};
    std::vector<Sums> sums;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t i = order[k];
        if (k == 0 || keys[i] != keys[order[k - 1]]) {
            sums.emplace_back();
            coarse.Shares.push_back(0);
            coarse.Weights.push_back(0);
        }
        sums.back().Add(fine.Points[i], (*fine.Weights)[i]);
        coarse.Weights.back() += (*fine.Weights)[i];
        coarse.Shares.back() += (*fine.Shares)[i];
    }
    for (const Sums& cell : sums) {
        const Lab mean = cell.Weight > 0 ? cell.Mean() : Lab{cell.L, cell.A, cell.B};
        coarse.Merged.Points.push_back(
            {static_cast<float>(mean.L), static_cast<float>(mean.A), static_cast<float>(mean.B)});
    }
    coarse.Merged.Weights = &coarse.Weights;
    coarse.Merged.Shares = &coarse.Shares;
    coarse.Merged.Fixed = fine.Fixed;
    coarse.Merged.PictureScale = fine.PictureScale;
    coarse.Merged.Progress = fine.Progress;
    std::vector<Lab> labs;
    for (const Point& point : coarse.Merged.Points) {
        labs.push_back(LabOfPoint(point));
    }
    coarse.Merged.Grid = GridFor(labs, SearchSide);
}

// Frees the entry whose loss costs least, by Ward's measure: the two centres
// in [fixed, end) that are cheapest to merge become one.
void MergeCheapestPair(std::vector<Lab>& centres, const std::vector<double>& weights, std::size_t fixed,
                       std::size_t end)
{
    std::size_t first = fixed;
    std::size_t second = fixed + 1;
    double cheapest = -1;
    for (std::size_t a = fixed; a < end; ++a) {
        for (std::size_t b = a + 1; b < end; ++b) {
            const double wa = weights[a];
            const double wb = weights[b];
            const double cost = wa + wb > 0 ? wa * wb / (wa + wb) * SquaredDistance(centres[a], centres[b]) : 0;
            if (cheapest < 0 || cost < cheapest) {
                cheapest = cost;
                first = a;
                second = b;
            }
        }
    }
    const double wa = weights[first];
    const double wb = weights[second];
    if (wa + wb > 0) {
        const Lab& a = centres[first];
        const Lab& b = centres[second];
        centres[first] = {(wa * a.L + wb * b.L) / (wa + wb), (wa * a.A + wb * b.A) / (wa + wb),
                          (wa * a.B + wb * b.B) / (wa + wb)};
    }
    centres.erase(centres.begin() + static_cast<std::ptrdiff_t>(second));
}

// Entries for rare colours: a group of colours far from every entry that is
// at least RareShare of a picture gets one, taken from the two entries that
// are cheapest to merge, and the search goes on from there. The entries made
// so are never the ones merged, or a later round would undo an earlier one;
// and they are at most an eighth of the free entries, so that with few
// entries the picture's main colours keep theirs.
void KeepRareColours(const Problem& problem, std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
                     std::vector<float>& distances)
{
    const auto& weights = *problem.Shares;
    const std::size_t free = centres.size() - problem.Fixed;
    const std::size_t rounds = std::min(RareRounds, std::max<std::size_t>(1, free / 8));
    for (std::size_t round = 0; round < rounds && free >= 2; ++round) {
        std::vector<std::uint32_t> far;
        for (std::size_t i = 0; i < problem.Points.size(); ++i) {
            if (Distance2(problem.Points[i], centres[nearest[i]]) > RareDistance) {
                far.push_back(static_cast<std::uint32_t>(i));
            }
        }
        const auto error = [&](std::uint32_t i) { return Distance2(problem.Points[i], centres[nearest[i]]); };
        const std::size_t candidates = std::min(RareCandidates, far.size());
        std::partial_sort(
            far.begin(), far.begin() + static_cast<std::ptrdiff_t>(candidates), far.end(),
            [&](std::uint32_t a, std::uint32_t b) { return error(a) > error(b) || (error(a) == error(b) && a < b); });
        bool found = false;
        Sums group;
        for (std::size_t k = 0; k < candidates && !found; ++k) {
            const Lab centre = LabOfPoint(problem.Points[far[k]]);
            group = Sums{};
            for (const std::uint32_t i : far) {
                if (Distance2(problem.Points[i], centre) <= RareRadius) {
                    group.Add(problem.Points[i], weights[i]);
                }
            }
            found = group.Weight * problem.PictureScale >= RareShare;
        }
        if (!found) {
            return;
        }
        std::vector<double> clusterWeights(centres.size(), 0);
        for (std::size_t i = 0; i < problem.Points.size(); ++i) {
            clusterWeights[nearest[i]] += weights[i];
        }
        // The entries of earlier rounds are the last ones.
        MergeCheapestPair(centres, clusterWeights, problem.Fixed, centres.size() - round);
        centres.push_back(group.Mean());
        Lloyd(problem, centres, nearest, distances, RefineIterations);
    }
}

// The 8-bit colours near a CIELAB one, the one whose own CIELAB is nearest.
Colour NearestEightBit(const Lab& target)
{
    const Colour start = ColourOf(target);
    Colour best = start;
    double bestDistance = SquaredDistance(LabOf(start), target);
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dg = -1; dg <= 1; ++dg) {
            for (int db = -1; db <= 1; ++db) {
                const int r = start.Red + dr;
                const int g = start.Green + dg;
                const int b = start.Blue + db;
                if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
                    continue;
                }
                const Colour candidate{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                       static_cast<std::uint8_t>(b)};
                const double distance = SquaredDistance(LabOf(candidate), target);
                if (distance < bestDistance) {
                    best = candidate;
                    bestDistance = distance;
                }
            }
        }
    }
    return best;
}

// The centres as 8-bit colours, then passes that assign the points to those
// colours, move each to its points' mean and round again, until none moves:
// the rounding is taken into account, not only done.
std::vector<Colour> Rounded(const Problem& problem, const std::vector<Colour>& kept, const std::vector<Lab>& centres,
                            std::vector<std::uint16_t>& nearest, std::vector<float>& distances)
{
    std::vector<Colour> entries = kept;
    for (std::size_t c = problem.Fixed; c < centres.size(); ++c) {
        entries.push_back(NearestEightBit(centres[c]));
    }
    for (std::size_t pass = 0; pass < RoundingPasses; ++pass) {
        std::vector<Lab> labs;
        labs.reserve(entries.size());
        for (const Colour& entry : entries) {
            labs.push_back(LabOf(entry));
        }
        Assign(problem, labs, nearest, distances, true);
        std::vector<Sums> sums(entries.size());
        for (std::size_t i = 0; i < problem.Points.size(); ++i) {
            sums[nearest[i]].Add(problem.Points[i],
                                 (*problem.Weights)[i] / std::max<double>(distances[i], NearestDistance));
        }
        bool moved = false;
        for (std::size_t c = problem.Fixed; c < entries.size(); ++c) {
            // An entry that another one shadows takes the worst point instead.
            const Colour next = sums[c].Weight > 0
                                    ? NearestEightBit(sums[c].Mean())
                                    : NearestEightBit(LabOfPoint(problem.Points[WorstPoint(problem, distances)]));
            moved = moved || !(next == entries[c]);
            entries[c] = next;
        }
        if (!moved) {
            break;
        }
        if (problem.Progress != nullptr) {
            problem.Progress("rounding colours", static_cast<double>(pass + 1) / RoundingPasses);
        }
    }
    return entries;
}

}  // namespace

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

std::vector<Colour> MakePalette(const ColourHistogram& histogram, const std::vector<Colour>& kept, std::size_t colours,
                                bool& exact, ProgressReport progress)
{
    // The colours that the kept ones do not already show.
    std::vector<std::uint32_t> own;
    for (std::size_t i = 0; i < histogram.Colours.size(); ++i) {
        if (std::find(kept.begin(), kept.end(), histogram.Colours[i]) == kept.end()) {
            own.push_back(static_cast<std::uint32_t>(i));
        }
    }
    const std::size_t free = colours > kept.size() ? colours - kept.size() : 0;
    std::vector<Colour> palette = kept;
    exact = own.size() <= free;
    if (exact) {
        std::stable_sort(own.begin(), own.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return histogram.Weights[a] > histogram.Weights[b]; });
        for (const std::uint32_t i : own) {
            palette.push_back(histogram.Colours[i]);
        }
        return palette;
    }
    // Every entry is a kept one: nothing is left to choose.
    if (free == 0) {
        return palette;
    }

    Problem problem;
    std::vector<double> importance;
    problem.Weights = &importance;
    problem.Shares = &histogram.Weights;
    problem.Fixed = kept.size();
    problem.Progress = progress;
    double total = 0;
    for (std::size_t i = 0; i < histogram.Colours.size(); ++i) {
        const Lab lab = LabOf(histogram.Colours[i]);
        problem.Points.push_back({static_cast<float>(lab.L), static_cast<float>(lab.A), static_cast<float>(lab.B)});
        importance.push_back(histogram.Weights[i] * std::sqrt(Sensitivity(lab)));
        total += histogram.Weights[i];
    }
    std::vector<Lab> labs;
    for (const Point& point : problem.Points) {
        labs.push_back(LabOfPoint(point));
    }
    problem.Grid = GridFor(labs, SearchSide);
    // Each picture's weights add up to an equal part of the total.
    problem.PictureScale = total > 0 ? static_cast<double>(std::max<std::size_t>(1, histogram.Pictures)) / total : 1.0;
    std::vector<Lab> centres;
    centres.reserve(colours);
    for (const Colour& colour : kept) {
        centres.push_back(LabOf(colour));
    }
    // Many colours: the long middle of the search on them merged into cells.
    Coarse coarse;
    const bool coarsened = problem.Points.size() > MostColoursExact;
    if (coarsened) {
        Coarsen(problem, coarse);
    }
    const Problem& middle = coarsened ? coarse.Merged : problem;
    for (const Lab& start : SplitStart(middle, free)) {
        centres.push_back(start);
    }
    // Fewer starting clusters than entries (few bins): the rest start at
    // the worst points, which the first steps spread.
    std::vector<std::uint16_t> middleNearest(middle.Points.size());
    std::vector<float> middleDistances(middle.Points.size());
    while (centres.size() < colours) {
        Assign(middle, centres, middleNearest, middleDistances);
        centres.push_back(LabOfPoint(middle.Points[WorstPoint(middle, middleDistances)]));
    }
    const double error = Lloyd(middle, centres, middleNearest, middleDistances, MostIterations);
    Swaps(middle, centres, middleNearest, middleDistances, error);
    std::vector<std::uint16_t> nearest(problem.Points.size());
    std::vector<float> distances(problem.Points.size());
    if (coarsened) {
        Lloyd(problem, centres, nearest, distances, RefineIterations);
    } else {
        nearest = middleNearest;
        distances = middleDistances;
    }
    KeepRareColours(problem, centres, nearest, distances);
    return Rounded(problem, kept, centres, nearest, distances);
}

std::vector<double> PictureErrors(const ColourHistogram& histogram, const std::vector<PictureColours>& pictures,
                                  const std::vector<Colour>& palette)
{
    const EntrySearch search = SearchOver(palette);
    std::vector<float> errors(histogram.Colours.size(), -1.0F);
    std::vector<double> means;
    for (const PictureColours& picture : pictures) {
        double sum = 0;
        for (std::size_t k = 0; k < picture.Index.size(); ++k) {
            float& error = errors[picture.Index[k]];
            if (error < 0) {
                const Lab lab = LabOf(histogram.Colours[picture.Index[k]]);
                error = static_cast<float>(ShownError(lab, search.Colours[NearestEntry(search, lab)]));
            }
            sum += static_cast<double>(error) * picture.Count[k];
        }
        means.push_back(picture.Pixels > 0 ? sum / static_cast<double>(picture.Pixels) : 0);
    }
    return means;
}

}  // namespace sovrelin::tool
