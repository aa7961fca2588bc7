// Entries for rare colours: a small, distinct group of a picture's colours
// that the search left far from every entry wins one.
#include <algorithm>
#include <numeric>

#include "tool/base/parallel.h"
#include "tool/colour/colour_difference.h"
#include "tool/quantise/search.h"

namespace sovrelin::tool::search {

namespace {

constexpr Lab NoPlace{1e6, 0, 0};

// Frees the entry whose loss costs least, by Ward's measure: the two centres
// in [fixed, end) that are cheapest to merge become one, the first of them;
// the second's points go to it, and the numbers of the centres after it
// fall by one.
void MergeCheapestPair(std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest, AssignBounds& bounds,
                       const std::vector<double>& weights, std::size_t fixed, std::size_t end)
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
    if (bounds.Centres.size() > second) {
        bounds.Centres.erase(bounds.Centres.begin() + static_cast<std::ptrdiff_t>(second));
    }
    for (std::uint16_t& centre : nearest) {
        centre = centre == second  ? static_cast<std::uint16_t>(first)
                 : centre > second ? static_cast<std::uint16_t>(centre - 1)
                                   : centre;
    }
}

// The far colours in the cell of RareCell a side whose colours carry the
// most error (carried, one for each far colour), ties to the cell first in
// order.
std::vector<std::uint32_t> CarryingMostError(const Problem& problem, const std::vector<std::uint32_t>& far,
                                             const std::vector<double>& carried)
{
    std::vector<std::uint64_t> keys;
    keys.reserve(far.size());
    for (const std::uint32_t i : far) {
        keys.push_back(CellKey(problem.Points[i], RareCell, RareCell));
    }
    const std::vector<std::uint32_t> order = OrderOfKeys(keys);
    std::size_t best = 0;
    std::size_t bestEnd = 0;
    double most = -1;
    for (std::size_t start = 0; start < order.size();) {
        std::size_t end = start;
        double error = 0;
        while (end < order.size() && keys[order[end]] == keys[order[start]]) {
            error += carried[order[end]];
            ++end;
        }
        if (error > most) {
            most = error;
            best = start;
            bestEnd = end;
        }
        start = end;
    }
    std::vector<std::uint32_t> members;
    for (std::size_t k = best; k < bestEnd; ++k) {
        members.push_back(far[order[k]]);
    }
    return members;
}

}  // namespace

// Entries for rare colours: a group of colours far from every entry that is
// at least RareShare of a picture gets one, taken from the two entries that
// are cheapest to merge, and the search goes on from there. The entries made
// so, and the held ones an earlier pass made, are never the ones merged, or a
// later round would undo an earlier one; and they are at most one in
// RareEntriesEvery of the free entries (ShownAsAnotherEvery for colours shown
// as another), so that with few entries the picture's main colours keep theirs.
std::size_t KeepRareColours(const Problem& problem, RareBy rule, std::size_t held, std::vector<Lab>& centres,
                            std::vector<std::uint16_t>& nearest, std::vector<float>& distances, AssignBounds& bounds)
{
    const std::span<const double> weights = SharesOf(problem);
    const std::size_t free = centres.size() - problem.Fixed;
    const std::size_t every = rule == RareBy::Distinct ? RareEntriesEvery : ShownAsAnotherEvery;
    const std::size_t rounds = std::min(RareRounds, std::max<std::size_t>(1, free / every));
    // How distinct a colour is from a centre: the nearest-entry distance
    // weighs lightness more, but a small object is lost when its hue is.
    const auto apart = [&](std::uint32_t i, const Lab& centre) {
        return SquaredDeltaE76(LabOfPoint(problem.Points[i]), centre);
    };
    const auto farFrom = [&](std::size_t i, const Lab& centre) {
        return rule == RareBy::Distinct ? apart(static_cast<std::uint32_t>(i), centre)
                                        : ShownError(LabOfPoint(problem.Points[i]), centre);
    };
    const double farBeyond = rule == RareBy::Distinct ? RareSquaredDistance : OtherColourError;
    std::size_t made = 0;
    while (made < rounds && free >= held + made + 2) {
        // The far colours, each with its error, measured once; the errors of
        // the rest are let go before the steps, which need memory of their own.
        std::vector<double> errors(problem.Points.size());
        RunRanges(problem.Settings.Threads, errors.size(), RareGrain,
                  [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
                      for (std::size_t i = begin; i < end; ++i) {
                          errors[i] = farFrom(i, centres[nearest[i]]);
                      }
                  });
        std::vector<std::uint32_t> far;
        std::vector<double> farErrors;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (errors[i] > farBeyond) {
                far.push_back(static_cast<std::uint32_t>(i));
                farErrors.push_back(errors[i]);
            }
        }
        errors = std::vector<double>{};
        // Where a group may lie: at each of the farthest colours, then in
        // the cell of RareCell that carries the most error (its colours'
        // shares times their distances), where a group too wide to hold the
        // farthest colours lies. The group is the far colours near it.
        std::vector<Lab> places;
        // Positions in far, which is in the colours' order: the larger error
        // first, of equal ones the first colour.
        std::vector<std::uint32_t> farthest(far.size());
        std::iota(farthest.begin(), farthest.end(), 0U);
        const std::size_t candidates = std::min(RareCandidates, farthest.size());
        std::partial_sort(farthest.begin(), farthest.begin() + static_cast<std::ptrdiff_t>(candidates), farthest.end(),
                          [&](std::uint32_t a, std::uint32_t b) {
                              return farErrors[a] > farErrors[b] || (farErrors[a] == farErrors[b] && a < b);
                          });
        for (std::size_t k = 0; k < candidates; ++k) {
            places.push_back(LabOfPoint(problem.Points[far[farthest[k]]]));
        }
        Sums middle;
        std::vector<double> carried;
        carried.reserve(far.size());
        for (std::size_t k = 0; k < far.size(); ++k) {
            carried.push_back(weights[far[k]] * farErrors[k]);
        }
        for (const std::uint32_t i : CarryingMostError(problem, far, carried)) {
            middle.Add(problem.Points[i], weights[i]);
        }
        if (middle.Weight > 0) {
            places.push_back(middle.Mean());
        }
        // The first place, in order, whose group is large enough: the
        // places are tried as many at once as there are threads, each group
        // summed in the far colours' order.
        bool found = false;
        Sums group;
        const std::size_t batch = problem.Settings.Threads;
        for (std::size_t start = 0; start < places.size() && !found; start += batch) {
            std::vector<Sums> groups(std::min(batch, places.size() - start));
            RunParts(batch, groups.size(), [&](std::size_t k, std::size_t /*thread*/) {
                for (const std::uint32_t i : far) {
                    if (apart(i, places[start + k]) <= RareSquaredRadius) {
                        groups[k].Add(problem.Points[i], weights[i]);
                    }
                }
            });
            for (std::size_t k = 0; k < groups.size() && !found; ++k) {
                group = groups[k];
                found = group.Weight * problem.PictureScale >= RareShare;
            }
        }
        if (!found) {
            return made;
        }
        const std::vector<double> clusterWeights = ClusterWeights(nearest, weights, centres.size());
        // The entries of earlier rounds and passes are the last ones.
        MergeCheapestPair(centres, nearest, bounds, clusterWeights, problem.Fixed, centres.size() - held - made);
        ++made;
        centres.push_back(group.Mean());
        // A new centre has no place before: one so far off that every
        // point measures its distance to it.
        bounds.Centres.push_back(NoPlace);
        Lloyd(problem, centres, nearest, distances, problem.Settings.Search.RefineIterations, bounds);
    }
    return made;
}

}  // namespace sovrelin::tool::search
