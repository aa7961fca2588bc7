// Entries for rare colours: a small, distinct group of a picture's colours
// that the search left far from every entry wins one.
#include <algorithm>

#include "tool/quantise/search.h"

namespace sovrelin::tool::search {

namespace {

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

}  // namespace

// Entries for rare colours: a group of colours far from every entry that is
// at least RareShare of a picture gets one, taken from the two entries that
// are cheapest to merge, and the search goes on from there. The entries made
// so are never the ones merged, or a later round would undo an earlier one;
// and they are at most an eighth of the free entries, so that with few
// entries the picture's main colours keep theirs.
void KeepRareColours(const Problem& problem, std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
                     std::vector<float>& distances)
{
    const std::span<const double> weights = problem.Shares;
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
        const std::vector<double> clusterWeights = ClusterWeights(nearest, weights, centres.size());
        // The entries of earlier rounds are the last ones.
        MergeCheapestPair(centres, clusterWeights, problem.Fixed, centres.size() - round);
        centres.push_back(group.Mean());
        Lloyd(problem, centres, nearest, distances, RefineIterations);
    }
}

}  // namespace sovrelin::tool::search
