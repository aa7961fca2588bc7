// The search's end: the centres rounded to 8-bit colours, with passes that
// take the rounding into account.
#include "tool/quantise/search.h"

namespace sovrelin::tool::search {

namespace {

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

}  // namespace

// The centres as 8-bit colours, then passes that assign the points to those
// colours, move each to its points' mean and round again, until none moves:
// the rounding is taken into account, not only done.
std::vector<Colour> Rounded(const Problem& problem, const std::vector<Colour>& kept, const std::vector<Lab>& centres,
                            std::vector<std::uint16_t>& nearest, std::vector<float>& distances, AssignBounds& bounds)
{
    std::vector<Colour> entries = kept;
    for (std::size_t c = problem.Fixed; c < centres.size(); ++c) {
        entries.push_back(NearestEightBit(centres[c]));
    }
    const std::size_t passes = problem.Settings.Search.RoundingPasses;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        std::vector<Lab> labs;
        labs.reserve(entries.size());
        for (const Colour& entry : entries) {
            labs.push_back(LabOf(entry));
        }
        Assign(problem, labs, nearest, distances, true, &bounds);
        const std::vector<Sums> sums = WeiszfeldSums(problem, nearest, distances, entries.size());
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
        Tell(problem.Settings.Progress, "rounding colours",
             static_cast<double>(pass + 1) / static_cast<double>(passes));
    }
    return entries;
}

}  // namespace sovrelin::tool::search
