// The k-means of the search: assigning points to their nearest centres,
// Lloyd's steps towards each centre's weighted median, the swaps that leave a
// poor local optimum, and the colours merged into cells for a long search.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "tool/base/parallel.h"
#include "tool/quantise/search.h"

namespace sovrelin::tool::search {

namespace {

// Points a part of the assignment takes: enough for a part to outweigh
// handing it to a thread.
constexpr std::size_t AssignGrain = 4096;
// The centres that moved most, whose distances from each point are
// measured in place of bounding them.
constexpr std::size_t MeasuredCentres = 4;

}  // namespace

double ClosestOther(const std::vector<Lab>& centres, std::size_t a)
{
    double closest = -1;
    for (std::size_t b = 0; b < centres.size(); ++b) {
        const double d = SquaredDistance(centres[a], centres[b]);
        if (b != a && (closest < 0 || d < closest)) {
            closest = d;
        }
    }
    return closest;
}

std::vector<double> ClusterWeights(const std::vector<std::uint16_t>& nearest, std::span<const double> weights,
                                   std::size_t centres)
{
    std::vector<double> clusterWeights(centres, 0);
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        clusterWeights[nearest[i]] += weights[i];
    }
    return clusterWeights;
}

std::vector<Sums> WeiszfeldSums(const Problem& problem, const std::vector<std::uint16_t>& nearest,
                                const std::vector<float>& distances, std::size_t centres)
{
    std::vector<Sums> sums(centres);
    for (std::size_t i = 0; i < problem.Points.size(); ++i) {
        sums[nearest[i]].Add(problem.Points[i], problem.Weights[i] / std::max<double>(distances[i], NearestDistance));
    }
    return sums;
}

double Assign(const Problem& problem, const std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
              std::vector<float>& distances, bool known, AssignBounds* bounds)
{
    const std::size_t count = problem.Points.size();
    std::vector<double> half(centres.size(), 0);
    if (known) {
        for (std::size_t a = 0; a < centres.size(); ++a) {
            const double closest = ClosestOther(centres, a);
            half[a] = closest < 0 ? 0 : std::sqrt(closest) / 2;
        }
    }
    // How far the centres have moved since the bounds were found: the few
    // that moved most (a swapped or a new centre) are measured from each
    // point, and the bound falls by the most any other has moved.
    const bool bounded =
        known && bounds != nullptr && bounds->Centres.size() == centres.size() && bounds->Other.size() == count;
    std::vector<std::size_t> measured;
    double restMoved = 0;
    if (bounded) {
        std::vector<double> moved(centres.size());
        for (std::size_t c = 0; c < centres.size(); ++c) {
            moved[c] = std::sqrt(SquaredDistance(bounds->Centres[c], centres[c]));
        }
        std::vector<std::size_t> order(centres.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        const std::size_t most = std::min(MeasuredCentres, order.size());
        std::partial_sort(
            order.begin(), order.begin() + static_cast<std::ptrdiff_t>(most), order.end(),
            [&](std::size_t a, std::size_t b) { return moved[a] > moved[b] || (moved[a] == moved[b] && a < b); });
        measured.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(most));
        for (std::size_t k = most; k < order.size(); ++k) {
            restMoved = std::max(restMoved, moved[order[k]]);
        }
    }
    if (bounds != nullptr && !bounded) {
        bounds->Other.assign(count, 0);
    }
    // Each point on its own, in ranges on the threads; the error is added
    // up in the points' order, as every weighted distance is kept. A point
    // that keeps its centre needs no search, and the grid lists only the
    // cells of the points that do.
    const auto& weights = problem.Weights;
    std::vector<double> costs(count);
    std::vector<std::uint8_t> searching(count, 1);
    SearchGrid grid = problem.Grid;
    if (known) {
        RunRanges(problem.Settings.Threads, count, AssignGrain,
                  [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
                      for (std::size_t i = begin; i < end; ++i) {
                          if (nearest[i] >= centres.size()) {
                              continue;
                          }
                          const std::size_t own = nearest[i];
                          const double distance = std::sqrt(Distance2(problem.Points[i], centres[own]));
                          // Every other centre is at least this far, with a margin
                          // that rounding cannot cross: a point that is nearer keeps
                          // its own, as the search would give it.
                          double carried = 0;
                          if (bounded) {
                              carried = bounds->Other[i] - restMoved;
                              // The centres that moved most need measuring only where
                              // the bound would keep the point; the nearest of them
                              // is found by its squared distance.
                              if (distance < carried) {
                                  double nearestMeasured = std::numeric_limits<double>::infinity();
                                  for (const std::size_t c : measured) {
                                      if (c != own) {
                                          nearestMeasured =
                                              std::min(nearestMeasured, Distance2(problem.Points[i], centres[c]));
                                      }
                                  }
                                  carried = std::min(carried, std::sqrt(nearestMeasured));
                              }
                          }
                          const double other = std::max(carried, half[own]);
                          if (distance < other * (1 - 1e-12) - 1e-9) {
                              searching[i] = 0;
                              distances[i] = static_cast<float>(distance);
                              costs[i] = weights[i] * distance;
                              if (bounds != nullptr) {
                                  bounds->Other[i] = BoundBelow(std::max(other, 2 * half[own] - distance));
                              }
                          }
                      }
                  });
        grid.Occupied.assign(grid.Side * grid.Side * grid.Side, false);
        for (std::size_t i = 0; i < count; ++i) {
            if (searching[i] != 0) {
                const std::size_t cell = GridCellOf(grid, LabOfPoint(problem.Points[i]));
                if (cell != SIZE_MAX) {
                    grid.Occupied[cell] = true;
                }
            }
        }
    }
    const EntrySearch search = SearchOverLab(centres, grid, problem.Settings.Threads);
    RunRanges(problem.Settings.Threads, count, AssignGrain,
              [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
                  for (std::size_t i = begin; i < end; ++i) {
                      if (searching[i] != 0) {
                          double other = 0;
                          const std::size_t centre = NearestEntryAndOther(search, LabOfPoint(problem.Points[i]), other);
                          if (bounds != nullptr) {
                              bounds->Other[i] = BoundBelow(std::sqrt(other));
                          }
                          const double distance = std::sqrt(Distance2(problem.Points[i], centres[centre]));
                          nearest[i] = static_cast<std::uint16_t>(centre);
                          distances[i] = static_cast<float>(distance);
                          costs[i] = weights[i] * distance;
                      }
                  }
              });
    if (bounds != nullptr) {
        bounds->Centres = centres;
    }
    double error = 0;
    for (const double cost : costs) {
        error += cost;
    }
    return error;
}

std::size_t WorstPoint(const Problem& problem, const std::vector<float>& distances)
{
    std::size_t worst = 0;
    double largest = -1;
    for (std::size_t i = 0; i < problem.Points.size(); ++i) {
        const double cost = problem.Weights[i] * distances[i];
        if (cost > largest) {
            largest = cost;
            worst = i;
        }
    }
    return worst;
}

// Lloyd's steps until the error settles, each free centre moved to the
// weighted median of its points (Weiszfeld's step: each point weighs its
// weight over its distance), for the least mean error rather than the least
// mean squared error; a centre that has no points to the worst point.
double Lloyd(const Problem& problem, std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
             std::vector<float>& distances, std::size_t iterations, AssignBounds& bounds, const char* stage)
{
    // Whatever centres the points had are a guess that the assignment
    // checks: it keeps only those no other centre can beat.
    double error = Assign(problem, centres, nearest, distances, true, &bounds);
    for (std::size_t iteration = 0; iteration < iterations; ++iteration) {
        const std::vector<Sums> sums = WeiszfeldSums(problem, nearest, distances, centres.size());
        for (std::size_t c = problem.Fixed; c < centres.size(); ++c) {
            if (sums[c].Weight > 0) {
                centres[c] = sums[c].Mean();
            } else {
                centres[c] = LabOfPoint(problem.Points[WorstPoint(problem, distances)]);
            }
        }
        const double before = error;
        error = Assign(problem, centres, nearest, distances, true, &bounds);
        if (stage != nullptr) {
            Tell(problem.Settings.Progress, stage,
                 static_cast<double>(iteration + 1) / static_cast<double>(iterations));
        }
        if (before - error <= Settled * before) {
            break;
        }
    }
    return error;
}

// Swaps that take the search out of a poor local optimum: the free centre
// that costs least to lose (its points' weight times the way to the next
// centre) moves to the point of the largest weighted error, and the steps
// go on; kept while they lower the error.
double Swaps(const Problem& problem, std::vector<Lab>& centres, std::vector<std::uint16_t>& nearest,
             std::vector<float>& distances, double error, AssignBounds& bounds)
{
    const SearchTuning& tuning = problem.Settings.Search;
    for (std::size_t swap = 0; swap < tuning.MostSwaps && centres.size() > problem.Fixed + 1; ++swap) {
        const std::vector<double> clusterWeights = ClusterWeights(nearest, problem.Weights, centres.size());
        std::size_t cheapest = problem.Fixed;
        double lowest = -1;
        for (std::size_t a = problem.Fixed; a < centres.size(); ++a) {
            const double closest = ClosestOther(centres, a);
            const double cost = clusterWeights[a] * std::sqrt(std::max(closest, 0.0));
            if (lowest < 0 || cost < lowest) {
                lowest = cost;
                cheapest = a;
            }
        }
        std::vector<Lab> trial = centres;
        trial[cheapest] = LabOfPoint(problem.Points[WorstPoint(problem, distances)]);
        std::vector<std::uint16_t> trialNearest = nearest;
        std::vector<float> trialDistances(distances.size());
        AssignBounds trialBounds = bounds;
        const double trialError =
            Lloyd(problem, trial, trialNearest, trialDistances, tuning.SwapIterations, trialBounds);
        if (!(trialError < error)) {
            break;
        }
        centres = std::move(trial);
        nearest = std::move(trialNearest);
        distances = std::move(trialDistances);
        bounds = std::move(trialBounds);
        error = trialError;
        Tell(problem.Settings.Progress, "trying swaps",
             static_cast<double>(swap + 1) / static_cast<double>(tuning.MostSwaps));
    }
    return error;
}

std::uint64_t CellKey(const Point& point, double lightnessStep, double step)
{
    const auto cell = [](float value, double low, double side) {
        return static_cast<std::uint64_t>(std::max(0.0, (value - low) / side));
    };
    return cell(point.L, 0, lightnessStep) << 42U | cell(point.A, -128, step) << 21U | cell(point.B, -128, step);
}

std::vector<std::uint32_t> OrderOfKeys(const std::vector<std::uint64_t>& keys, std::size_t threads)
{
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0U);
    std::vector<std::uint32_t> sorted(keys.size());
    // Each pass counts and places a range of the order a part, the parts'
    // places of one number following each other in the parts' order: the
    // order a single walk would give.
    const std::size_t parts = keys.size() < AssignGrain ? 1 : std::max<std::size_t>(1, threads);
    const auto rangeOf = [&](std::size_t part) {
        return std::pair<std::size_t, std::size_t>{part * keys.size() / parts, (part + 1) * keys.size() / parts};
    };
    // Least significant number first: each pass keeps the order of the last
    // among equal numbers.
    for (const unsigned shift : {0U, 21U, 42U}) {
        const auto number = [&](std::uint32_t i) { return static_cast<std::size_t>((keys[i] >> shift) & 0x1FFFFFU); };
        std::vector<std::size_t> mostOf(parts, 0);
        RunParts(parts, parts, [&](std::size_t part, std::size_t /*thread*/) {
            const auto [begin, end] = rangeOf(part);
            for (std::size_t k = begin; k < end; ++k) {
                mostOf[part] = std::max(mostOf[part], number(order[k]));
            }
        });
        const std::size_t numbers = *std::max_element(mostOf.begin(), mostOf.end()) + 1;
        std::vector<std::vector<std::size_t>> places(parts, std::vector<std::size_t>(numbers, 0));
        RunParts(parts, parts, [&](std::size_t part, std::size_t /*thread*/) {
            const auto [begin, end] = rangeOf(part);
            for (std::size_t k = begin; k < end; ++k) {
                ++places[part][number(order[k])];
            }
        });
        std::size_t next = 0;
        for (std::size_t n = 0; n < numbers; ++n) {
            for (std::size_t part = 0; part < parts; ++part) {
                const std::size_t count = places[part][n];
                places[part][n] = next;
                next += count;
            }
        }
        RunParts(parts, parts, [&](std::size_t part, std::size_t /*thread*/) {
            const auto [begin, end] = rangeOf(part);
            for (std::size_t k = begin; k < end; ++k) {
                sorted[places[part][number(order[k])]++] = order[k];
            }
        });
        order.swap(sorted);
    }
    return order;
}

void HandDown(const Problem& merged, const Problem& fine, const std::vector<std::uint16_t>& mergedNearest,
              const AssignBounds& mergedBounds, std::vector<std::uint16_t>& nearest, AssignBounds& bounds)
{
    const bool bounded = mergedBounds.Other.size() == merged.Points.size();
    nearest.resize(fine.Points.size());
    bounds.Centres = bounded ? mergedBounds.Centres : std::vector<Lab>{};
    bounds.Other.assign(bounded ? fine.Points.size() : 0, 0);
    RunRanges(fine.Settings.Threads, fine.Points.size(), AssignGrain,
              [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
                  for (std::size_t i = begin; i < end; ++i) {
                      const std::uint32_t cell = merged.CellOfColour[i];
                      nearest[i] = mergedNearest[cell];
                      if (bounded) {
                          // Every other centre is at least the cell's bound from the
                          // cell's point, so at least that less the way there from here.
                          const double way =
                              std::sqrt(SquaredDistance(LabOfPoint(fine.Points[i]), LabOfPoint(merged.Points[cell])));
                          bounds.Other[i] = BoundBelow(mergedBounds.Other[cell] - way);
                      }
                  }
              });
}

// The colours merged into cells of CoarseStep (CoarseLightnessStep along
// L*): each cell one point at the weighted mean of its colours, with their
// weights. The search's long middle runs on these, and only its end on the
// colours themselves.
Problem Coarsened(const Problem& fine)
{
    std::vector<std::uint64_t> keys(fine.Points.size());
    RunRanges(fine.Settings.Threads, keys.size(), AssignGrain,
              [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
                  for (std::size_t i = begin; i < end; ++i) {
                      keys[i] = CellKey(fine.Points[i], CoarseLightnessStep, CoarseStep);
                  }
              });
    const std::size_t threads = fine.Settings.Threads;
    const std::vector<std::uint32_t> order = OrderOfKeys(keys, threads);
    // Where each cell's colours begin in the order, found on the threads;
    // then each cell summed by one part, in the colours' order.
    std::vector<std::uint8_t> begins(order.size());
    RunRanges(threads, order.size(), AssignGrain, [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
        for (std::size_t k = begin; k < end; ++k) {
            begins[k] = k == 0 || keys[order[k]] != keys[order[k - 1]] ? 1 : 0;
        }
    });
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (begins[k] != 0) {
            starts.push_back(k);
        }
    }
    const std::size_t cells = starts.size();
    starts.push_back(order.size());
    Problem merged;
    merged.CellOfColour.resize(fine.Points.size());
    merged.Weights.assign(cells, 0);
    merged.MergedShares.assign(cells, 0);
    merged.Points.resize(cells);
    RunRanges(threads, cells, AssignGrain, [&](std::size_t begin, std::size_t end, std::size_t /*thread*/) {
        for (std::size_t cell = begin; cell < end; ++cell) {
            Sums sums;
            for (std::size_t k = starts[cell]; k < starts[cell + 1]; ++k) {
                const std::uint32_t i = order[k];
                merged.CellOfColour[i] = static_cast<std::uint32_t>(cell);
                sums.Add(fine.Points[i], fine.Weights[i]);
                merged.MergedShares[cell] += fine.Shares[i];
            }
            merged.Weights[cell] = sums.Weight;
            const Lab mean = sums.Weight > 0 ? sums.Mean() : Lab{sums.L, sums.A, sums.B};
            merged.Points[cell] = {static_cast<float>(mean.L), static_cast<float>(mean.A), static_cast<float>(mean.B)};
        }
    });
    merged.Fixed = fine.Fixed;
    merged.PictureScale = fine.PictureScale;
    merged.Settings = fine.Settings;
    merged.Grid = GridFor(merged.Points, SearchSide);
    return merged;
}

}  // namespace sovrelin::tool::search
