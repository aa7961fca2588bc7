// The search's start: the colours binned on a grid, then the cluster of
// bins with the largest error split along its most varied axis, again and again.
#include <algorithm>
#include <numeric>

#include "tool/quantise/search.h"

namespace sovrelin::tool::search {

namespace {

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

// Adds one bin's moments to another's.
void Accumulate(Bin& total, const Bin& bin)
{
    total.First.Weight += bin.First.Weight;
    total.First.L += bin.First.L;
    total.First.A += bin.First.A;
    total.First.B += bin.First.B;
    total.Squares += bin.Squares;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        total.AxisSquares.at(axis) += bin.AxisSquares.at(axis);
    }
}

Bin Merged(const std::vector<Bin>& bins, const std::vector<std::uint32_t>& members, std::size_t first, std::size_t last)
{
    Bin total;
    for (std::size_t k = first; k < last; ++k) {
        Accumulate(total, bins[members[k]]);
    }
    return total;
}

double AxisMean(const Sums& sums, std::size_t axis)
{
    return (axis == 0 ? sums.L : axis == 1 ? sums.A : sums.B) / sums.Weight;
}

}  // namespace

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
        const double w = problem.Weights[i];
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
            Accumulate(slices[sliceOf(member)], bins[member]);
        }
        Bin left;
        std::size_t cut = 0;
        bool found = false;
        double best = 0;
        double bestLeft = 0;
        double bestRight = 0;
        for (std::size_t k = 0; k + 1 < slicing; ++k) {
            Accumulate(left, slices[k]);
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

}  // namespace sovrelin::tool::search
