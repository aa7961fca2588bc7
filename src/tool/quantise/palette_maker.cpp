#include "tool/quantise/palette_maker.h"

#include <algorithm>
#include <cmath>

#include "tool/base/parallel.h"
#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/quantise/nearest.h"
#include "tool/quantise/search.h"
#include "tool/quantise/shown_colours.h"

namespace sovrelin::tool {

using namespace search;

namespace {

// Colours a part of the points' setup and of the error's measure takes.
constexpr std::size_t ErrorGrain = 4096;
// Below so many colours, the error's search lists only the cells they fall
// in; more fill most cells anyway.
constexpr std::size_t FewColours = 16384;

}  // namespace

std::vector<Colour> MakePalette(ColourHistogram histogram, const std::vector<Colour>& kept, std::size_t colours,
                                bool& exact, const QuantiseSettings& settings)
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

    search::Problem problem;
    problem.Fixed = kept.size();
    problem.Settings = settings;
    const double refining = static_cast<double>(free) / 256;
    const std::size_t count = histogram.Colours.size();
    problem.Points.resize(count);
    problem.Weights.resize(count);
    RunRanges(settings.Threads, count, ErrorGrain, [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
        for (std::size_t i = begin; i < end; ++i) {
            const Lab lab = LabOf(histogram.Colours[i]);
            problem.Points[i] = {static_cast<float>(lab.L), static_cast<float>(lab.A), static_cast<float>(lab.B)};
            // Where an error shows most, and where CIEDE2000 counts it most.
            // With few entries to share, the picture's colours must each be
            // near one before any gradient is refined: the visibility counts
            // in proportion to the entries there are.
            const double seen = histogram.Visible.empty()
                                    ? histogram.Weights[i]
                                    : histogram.Weights[i] * (1 - refining) + histogram.Visible[i] * refining;
            problem.Weights[i] = seen * std::sqrt(Sensitivity(lab));
        }
    });
    double total = 0;
    for (const double weight : histogram.Weights) {
        total += weight;
    }
    problem.Grid = GridFor(problem.Points, SearchSide);
    // Each picture's weights add up to an equal part of the total.
    problem.PictureScale = total > 0 ? static_cast<double>(std::max<std::size_t>(1, histogram.Pictures)) / total : 1.0;
    // The rest of the histogram is gone before the search too; the search
    // views its weights.
    const std::vector<double> shares = std::move(histogram.Weights);
    problem.Shares = shares;
    histogram = ColourHistogram{};
    std::vector<Lab> centres;
    centres.reserve(colours);
    for (const Colour& colour : kept) {
        centres.push_back(LabOf(colour));
    }
    // Many colours: the long middle of the search on them merged into cells.
    const bool coarsened = problem.Points.size() > MostColoursExact;
    search::Problem merged = coarsened ? Coarsened(problem) : search::Problem{};
    const search::Problem& middle = coarsened ? merged : problem;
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
    AssignBounds middleBounds;
    const double error = Lloyd(middle, centres, middleNearest, middleDistances, settings.Search.MostIterations,
                               middleBounds, "choosing colours");
    Swaps(middle, centres, middleNearest, middleDistances, error, middleBounds);
    const std::size_t distinct =
        KeepRareColours(middle, RareBy::Distinct, 0, centres, middleNearest, middleDistances, middleBounds);
    std::vector<std::uint16_t> nearest(problem.Points.size());
    std::vector<float> distances(problem.Points.size());
    AssignBounds bounds;
    if (coarsened) {
        HandDown(middle, problem, middleNearest, middleBounds, nearest, bounds);
        // The cells are done with: the rest runs on the colours themselves.
        merged = search::Problem{};
        middleNearest = std::vector<std::uint16_t>{};
        middleDistances = std::vector<float>{};
        middleBounds = AssignBounds{};
        Lloyd(problem, centres, nearest, distances, settings.Search.RefineIterations, bounds, "refining colours");
    } else {
        nearest = std::move(middleNearest);
        distances = std::move(middleDistances);
        bounds = std::move(middleBounds);
    }
    KeepRareColours(problem, RareBy::ShownAsAnother, distinct, centres, nearest, distances, bounds);
    return Rounded(problem, kept, centres, nearest, distances, bounds);
}

std::vector<double> PictureErrors(const std::vector<Colour>& colours, const std::vector<PictureColours>& pictures,
                                  const std::vector<Colour>& palette, const QuantiseSettings& settings,
                                  std::vector<std::uint32_t>* shown)
{
    // Every colour's error once, on the threads; then each picture's sum,
    // in its colours' order.
    std::vector<Lab> few;
    if (colours.size() < FewColours) {
        few.reserve(colours.size());
        for (const Colour& colour : colours) {
            few.push_back(LabOf(colour));
        }
    }
    const EntrySearch search = SearchOver(palette, settings.Threads, few.empty() ? SearchGrid{} : GridOfCellsOf(few));
    std::vector<float> errors(colours.size());
    if (shown != nullptr) {
        shown->assign(colours.size(), 0);
    }
    RunRanges(settings.Threads, errors.size(), ErrorGrain,
              [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
                  for (std::size_t i = begin; i < end; ++i) {
                      const Lab lab = few.empty() ? LabOf(colours[i]) : few[i];
                      const std::size_t entry = NearestEntry(search, lab);
                      const double error = ShownError(lab, search.Colours[entry]);
                      errors[i] = static_cast<float>(error);
                      if (shown != nullptr) {
                          (*shown)[i] = ShownAs(entry, error);
                      }
                  }
              });
    std::vector<double> means;
    for (const PictureColours& picture : pictures) {
        double sum = 0;
        for (std::size_t k = 0; k < picture.Count.size(); ++k) {
            sum += static_cast<double>(errors[HistogramIndexOf(picture, k)]) * picture.Count[k];
        }
        means.push_back(picture.Pixels > 0 ? sum / static_cast<double>(picture.Pixels) : 0);
    }
    return means;
}

KnownColours ShownColoursOf(const std::vector<Colour>& colours, const PictureColours& picture,
                            const std::vector<std::uint32_t>& shown, const std::vector<Colour>& palette)
{
    KnownColours known{palette, {}, {}};
    known.Colours.reserve(picture.Count.size());
    known.Shown.reserve(picture.Count.size());
    for (std::size_t k = 0; k < picture.Count.size(); ++k) {
        const std::uint32_t i = HistogramIndexOf(picture, k);
        known.Colours.push_back(colours[i]);
        known.Shown.push_back(shown[i]);
    }
    return known;
}

}  // namespace sovrelin::tool
