// The search for a palette's colours, shared by its stages and private to
// quantise/: the tuning, the points and the problem they make, and the steps
// every stage takes (assigning points to centres, Lloyd's steps).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/quantise/nearest.h"
#include "tool/quantise/settings.h"

namespace sovrelin::tool::search {

// The search for colours: weighted k-means (Lloyd) in CIELAB, started from
// variance-minimising splits of the colours binned on a grid, then entries
// for rare colours far from the rest, and at the end for any still shown as
// another colour, then rounding to 8 bits with a refinement that knows the
// rounding.
constexpr double Settled = 1e-3;  // the relative gain below which the search stops
constexpr std::size_t BinsPerAxis = 128;
// Up to this many colours the splits work on the colours themselves, beyond
// it on bins of the grid, which keeps a photo's start quick.
constexpr std::size_t MostColoursSplit = std::size_t{1} << 18U;
constexpr std::size_t Slices = 512;
constexpr std::size_t ExactCutMembers = 4096;
// The bins cover the box of sRGB's colours.
constexpr std::array<double, 3> BinLow{SrgbBoxLow.L, SrgbBoxLow.A, SrgbBoxLow.B};
constexpr std::array<double, 3> BinHigh{SrgbBoxHigh.L, SrgbBoxHigh.A, SrgbBoxHigh.B};
// Rare colours: a group of colours that is at least this share of a picture,
// this far (Delta E 1976, squared) from every entry and within RareSquaredRadius of
// its place gets an entry of its own.
constexpr double RareShare = 0.0005;
constexpr double RareSquaredDistance = 25.0;
constexpr double RareSquaredRadius = 64.0;
constexpr std::size_t RareRounds = 16;
// At most one in this many free entries goes to a distinct rare colour, and
// one in ShownAsAnotherEvery to a colour otherwise shown as another.
constexpr std::size_t RareEntriesEvery = 16;
constexpr std::size_t ShownAsAnotherEvery = 8;
// Colours a part of the far colours' measure takes.
constexpr std::size_t RareGrain = 4096;
constexpr std::size_t RareCandidates = 64;
constexpr double RareCell = 8.0;
constexpr std::size_t SearchSide = 24;
// Beyond this many colours, the search's middle runs on them merged into
// cells of CoarseStep a side in CIELAB, and only its end on each colour.
constexpr std::size_t MostColoursExact = 16384;
constexpr double CoarseStep = 2.0;
// Finer along L*, as the distance weighs lightness more (LightnessFactor).
constexpr double CoarseLightnessStep = 1.0;

// The least weighted distance to a centre that a point is given, so that a
// centre that sits on a point still weighs it a great deal, not infinitely.
constexpr double NearestDistance = 0.1;

inline double Distance2(const Point& point, const Lab& centre) { return SquaredDistance(LabOfPoint(point), centre); }

// What the search works on: the points, each with its weight, and the first
// Fixed centres, which never move. The problem owns its points and weights;
// Shares views the histogram's weights, which outlive the search; the
// colours merged into cells have their own, in MergedShares (SharesOf).
struct Problem {
    std::vector<Point> Points;
    SearchGrid Grid;                 // the cells the points fall in, for the searches of their nearest centres
    std::vector<double> Weights;     // how much each point's squared error counts
    std::span<const double> Shares;  // how much of the pictures each point is
    std::vector<double> MergedShares;
    // Of colours merged into cells: the cell each colour of the problem
    // they came from went into.
    std::vector<std::uint32_t> CellOfColour;
    std::size_t Fixed = 0;
    double PictureScale = 1.0;  // turns a share into a share of one picture
    // How the search is to work: its threads, progress and tuning.
    QuantiseSettings Settings;
};

inline std::span<const double> SharesOf(const Problem& problem)
{
    return problem.MergedShares.empty() ? problem.Shares : std::span<const double>(problem.MergedShares);
}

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

// The cell a point falls in on a grid of lightnessStep along L* and step
// along a* and b*, as one number: points are merged or grouped by it.
std::uint64_t CellKey(const Point& point, double lightnessStep, double step);
// The numbers of the keys in the order of the keys, equal keys in their
// own order, as std::stable_sort gives it: a counting sort by each of the
// three cell numbers a key is made of, as the cells along an axis are few;
// on up to so many threads, the same order on any number.
std::vector<std::uint32_t> OrderOfKeys(const std::vector<std::uint64_t>& keys, std::size_t threads = 1);

// Bounds carried from one assignment to the next over the same points: the
// centres they were found for, and for each point no more than its
// distance to every centre but its own. A point's bound, less the farthest
// any other centre has moved since, still holds; a point nearer its own
// centre than that keeps it with no search.
struct AssignBounds {
    std::vector<Lab> Centres;
    // Single precision, rounded down: a lower bound only sends a point to
    // the search, which finds the same centre, and a picture's millions of
    // colours hold half the memory.
    std::vector<float> Other;
};

// The largest float no more than the bound.
inline float BoundBelow(double bound)
{
    const auto rounded = static_cast<float>(bound);
    return static_cast<double>(rounded) > bound ? std::nextafter(rounded, -std::numeric_limits<float>::infinity())
                                                : rounded;
}

// Every point's nearest centre, and its distance to it; the total weighted
// error. With known, the points keep the centres they have where no other can
// be nearer: closer to theirs than half the way to its nearest neighbour (a
// centre number past the centres is no centre, and is searched for), or
// within their bounds. The result is the same either way.
double Assign(const Problem& problem, const std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
              std::vector<float>& distances, bool known = false, AssignBounds* bounds = nullptr);

// The point with the largest weighted error: where an empty centre does the most good.
std::size_t WorstPoint(const Problem& problem, const std::vector<float>& distances);

// The squared distance from centre a to the nearest other one; -1 when there is none.
double ClosestOther(const std::vector<Lab>& centres, std::size_t a);

// What each centre's points weigh together, by the given weight of each point.
std::vector<double> ClusterWeights(const std::vector<std::uint16_t>& nearest, std::span<const double> weights,
                                   std::size_t centres);

// Weiszfeld's step towards each centre's weighted median: its points' sums,
// each point weighing its weight over its distance.
std::vector<Sums> WeiszfeldSums(const Problem& problem, const std::vector<std::uint16_t>& nearest,
                                const std::vector<float>& distances, std::size_t centres);

// Lloyd's steps until the error settles; the error. stage, when given, is
// the progress line's name for them, each step told as a part of the
// iterations; the steps within another stage (a swap's, a rare colour's)
// tell nothing, so that a stage's share never goes back. bounds carries
// the assignment's bounds over the same points from the stage before to
// the stage after: its centres are the centres' numbers as they were.
double Lloyd(const Problem& problem, std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
             std::vector<float>& distances, std::size_t iterations, AssignBounds& bounds, const char* stage = nullptr);

// The stages, in the order the palette maker takes them.
std::vector<Lab> SplitStart(const Problem& problem, std::size_t wanted);
double Swaps(const Problem& problem, std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
             std::vector<float>& distances, double error, AssignBounds& bounds);
Problem Coarsened(const Problem& fine);
// The assignment of the colours merged into cells handed to the colours
// themselves: each its cell's centre, and its cell's bound less its way to
// the cell's point.
void HandDown(const Problem& merged, const Problem& fine, const std::vector<std::uint16_t>& mergedNearest,
              const AssignBounds& mergedBounds, std::vector<std::uint16_t>& nearest, AssignBounds& bounds);
// What makes a colour rare. Distinct: farther from every entry than
// RareSquaredDistance in Delta E 1976, where lightness counts no more than hue (the
// search's middle). ShownAsAnother: shown with an error beyond
// OtherColourError, which at few entries is what a small object left without
// one is (the search's end, on every colour, where no later step moves its
// entry away).
enum class RareBy { Distinct, ShownAsAnother };
// The number of entries made; they are the last ones, after the held ones an
// earlier pass made.
std::size_t KeepRareColours(const Problem& problem, RareBy rule, std::size_t held, std::vector<Lab>& centres,
                            std::vector<std::uint16_t>& nearest, std::vector<float>& distances, AssignBounds& bounds);
std::vector<Colour> Rounded(const Problem& problem, const std::vector<Colour>& kept, const std::vector<Lab>& centres,
                            std::vector<std::uint16_t>& nearest, std::vector<float>& distances, AssignBounds& bounds);

}  // namespace sovrelin::tool::search
