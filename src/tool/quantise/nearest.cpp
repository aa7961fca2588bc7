#include "tool/quantise/nearest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "tool/base/parallel.h"
#include "tool/colour/colour_difference.h"

namespace sovrelin::tool {

namespace {

double Coordinate(const Lab& lab, std::size_t axis) { return axis == 0 ? lab.L : axis == 1 ? lab.A : lab.B; }

// The cell of a point; false for one outside the grid.
bool CellOf(const SearchGrid& grid, const Lab& cellSize, const Lab& lab, std::size_t& cell)
{
    cell = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double position = (Coordinate(lab, axis) - Coordinate(grid.Low, axis)) / Coordinate(cellSize, axis);
        if (!(position >= 0) || position >= static_cast<double>(grid.Side)) {
            return false;
        }
        cell = cell * grid.Side + static_cast<std::size_t>(position);
    }
    return true;
}

Lab CellSizeOf(const SearchGrid& grid)
{
    // A box of no width along an axis still has cells of some size.
    const auto size = [&](double from, double to) {
        return std::max(to - from, 1e-6) / static_cast<double>(grid.Side);
    };
    return {size(grid.Low.L, grid.High.L), size(grid.Low.A, grid.High.A), size(grid.Low.B, grid.High.B)};
}

// The nearest of the colours numbered first to last, in index order.
std::size_t NearestOf(const EntrySearch& search, const Lab& lab, const std::uint16_t* first, const std::uint16_t* last)
{
    std::size_t best = *first;
    double bestDistance = SquaredDistance(search.Colours[best], lab);
    for (const std::uint16_t* n = first + 1; n != last; ++n) {
        const double distance = SquaredDistance(search.Colours[*n], lab);
        // The lists are in index order: the first of equal distances stays.
        if (distance < bestDistance) {
            best = *n;
            bestDistance = distance;
        }
    }
    return best;
}

// The same, and in other the second smallest squared distance (infinity for
// one colour).
std::size_t NearestOfAndOther(const EntrySearch& search, const Lab& lab, const std::uint16_t* first,
                              const std::uint16_t* last, double& other)
{
    std::size_t best = *first;
    double bestDistance = SquaredDistance(search.Colours[best], lab);
    other = std::numeric_limits<double>::infinity();
    for (const std::uint16_t* n = first + 1; n != last; ++n) {
        const double distance = SquaredDistance(search.Colours[*n], lab);
        if (distance < bestDistance) {
            other = bestDistance;
            best = *n;
            bestDistance = distance;
        } else {
            other = std::min(other, distance);
        }
    }
    return best;
}

// The first cell's list that holds lab, or false where lab is outside the
// cells or in one that had no points to be looked for.
bool ListOf(const EntrySearch& search, const Lab& lab, std::size_t& cell)
{
    return !search.CellEntries.empty() && CellOf(search.Grid, search.CellSize, lab, cell) &&
           search.CellStart[cell] != search.CellStart[cell + 1];
}

}  // namespace

SearchGrid GridFor(const std::vector<Point>& points, std::size_t side)
{
    SearchGrid grid;
    grid.Side = side;
    if (points.empty()) {
        return grid;
    }
    grid.Low = grid.High = LabOfPoint(points.front());
    for (const Point& stored : points) {
        const Lab point = LabOfPoint(stored);
        grid.Low = {std::min(grid.Low.L, point.L), std::min(grid.Low.A, point.A), std::min(grid.Low.B, point.B)};
        grid.High = {std::max(grid.High.L, point.L), std::max(grid.High.A, point.A), std::max(grid.High.B, point.B)};
    }
    // A little room at the top, so that the largest point falls inside.
    const Lab size = CellSizeOf(grid);
    grid.High = {grid.High.L + size.L / 2, grid.High.A + size.A / 2, grid.High.B + size.B / 2};
    const Lab cellSize = CellSizeOf(grid);
    grid.Occupied.assign(side * side * side, false);
    for (const Point& point : points) {
        std::size_t cell = 0;
        if (CellOf(grid, cellSize, LabOfPoint(point), cell)) {
            grid.Occupied[cell] = true;
        }
    }
    return grid;
}

std::size_t GridCellOf(const SearchGrid& grid, const Lab& lab)
{
    std::size_t cell = 0;
    return CellOf(grid, CellSizeOf(grid), lab, cell) ? cell : SIZE_MAX;
}

SearchGrid GridOfCellsOf(const std::vector<Lab>& colours)
{
    SearchGrid grid;
    grid.Occupied.assign(grid.Side * grid.Side * grid.Side, false);
    const Lab cellSize = CellSizeOf(grid);
    for (const Lab& lab : colours) {
        std::size_t cell = 0;
        if (CellOf(grid, cellSize, lab, cell)) {
            grid.Occupied[cell] = true;
        }
    }
    return grid;
}

EntrySearch SearchOver(const std::vector<Colour>& colours, std::size_t threads, const SearchGrid& grid)
{
    std::vector<Lab> labs;
    labs.reserve(colours.size());
    for (const Colour& colour : colours) {
        labs.push_back(LabOf(colour));
    }
    return SearchOverLab(labs, grid, threads);
}

namespace {

// Cells are listed a block of BlockSide x BlockSide x BlockSide at a time:
// first the entries that can be nearest anywhere in the block, then each
// cell's from those alone. A cell lies inside its block, so an entry's gap
// to the cell is no less than to the block and its far distance no more:
// the cell's list, and the entry that bounds it, are among the block's, and
// the lists are the same as if every entry were tried for every cell.
constexpr std::size_t BlockSide = 4;

// Along one axis, for each slice and each entry, the squared distance
// (times the axis's factor) from the entry to the slice and to the slice's
// far side; count a slice.
struct AxisDistances {
    std::vector<double> Gaps;
    std::vector<double> Fars;
};

AxisDistances DistancesAlong(const std::vector<Lab>& colours, std::size_t axis, const std::vector<double>& from,
                             const std::vector<double>& to)
{
    const std::size_t count = colours.size();
    AxisDistances distances;
    distances.Gaps.resize(from.size() * count);
    distances.Fars.resize(from.size() * count);
    for (std::size_t slice = 0; slice < from.size(); ++slice) {
        for (std::size_t n = 0; n < count; ++n) {
            const double x = Coordinate(colours[n], axis);
            const double gap = std::max({from[slice] - x, x - to[slice], 0.0});
            const double far = std::max(std::abs(x - from[slice]), std::abs(x - to[slice]));
            distances.Gaps[slice * count + n] = AxisFactor(axis) * gap * gap;
            distances.Fars[slice * count + n] = AxisFactor(axis) * far * far;
        }
    }
    return distances;
}

// The entries of candidates that can be nearest inside the box of slices
// (l, a, b), in their order, into list: every point of the box has an entry
// within the smallest of the entries' farthest distances, and one whose
// nearest distance to the box is beyond that is never the nearest. That
// distance, squared, is the box's bound.
double ListBox(const std::array<AxisDistances, 3>& axes, std::size_t count, std::array<std::size_t, 3> slices,
               const std::vector<std::uint16_t>& candidates, std::vector<std::uint16_t>& list)
{
    const double* const gapL = &axes[0].Gaps[slices[0] * count];
    const double* const gapA = &axes[1].Gaps[slices[1] * count];
    const double* const gapB = &axes[2].Gaps[slices[2] * count];
    const double* const farL = &axes[0].Fars[slices[0] * count];
    const double* const farA = &axes[1].Fars[slices[1] * count];
    const double* const farB = &axes[2].Fars[slices[2] * count];
    double bound = farL[candidates[0]] + farA[candidates[0]] + farB[candidates[0]];
    for (const std::uint16_t n : candidates) {
        bound = std::min(bound, farL[n] + farA[n] + farB[n]);
    }
    // A margin for rounding, so the list is never one colour short.
    const double widened = bound * (1 + 1e-9) + 1e-9;
    for (const std::uint16_t n : candidates) {
        if (gapL[n] + gapA[n] + gapB[n] <= widened) {
            list.push_back(n);
        }
    }
    return bound;
}

}  // namespace

EntrySearch SearchOverLab(const std::vector<Lab>& colours, const SearchGrid& grid, std::size_t threads)
{
    EntrySearch search;
    search.Colours = colours;
    search.Grid = grid;
    search.CellSize = CellSizeOf(grid);
    if (colours.empty()) {
        return search;
    }
    const std::size_t side = grid.Side;
    const std::size_t blocks = (side + BlockSide - 1) / BlockSide;
    const std::size_t count = colours.size();
    // Each axis's slices, of cells and of blocks: a block runs from its
    // first cell's start to its last cell's end, exactly.
    std::array<AxisDistances, 3> cellAxes;
    std::array<AxisDistances, 3> blockAxes;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        std::vector<double> from(side);
        std::vector<double> to(side);
        for (std::size_t slice = 0; slice < side; ++slice) {
            from[slice] = Coordinate(grid.Low, axis) + Coordinate(search.CellSize, axis) * static_cast<double>(slice);
            to[slice] = from[slice] + Coordinate(search.CellSize, axis);
        }
        std::vector<double> blockFrom(blocks);
        std::vector<double> blockTo(blocks);
        for (std::size_t block = 0; block < blocks; ++block) {
            blockFrom[block] = from[block * BlockSide];
            blockTo[block] = to[std::min(side, (block + 1) * BlockSide) - 1];
        }
        cellAxes.at(axis) = DistancesAlong(colours, axis, from, to);
        blockAxes.at(axis) = DistancesAlong(colours, axis, blockFrom, blockTo);
    }
    std::vector<std::uint16_t> everyEntry(count);
    for (std::size_t n = 0; n < count; ++n) {
        everyEntry[n] = static_cast<std::uint16_t>(n);
    }
    const auto occupied = [&](std::size_t cell) { return grid.Occupied.empty() || grid.Occupied[cell]; };
    // By parts of one slab of blocks along L* and one row of blocks along
    // a*, on the threads, enough of them for every thread: each part's lists
    // are made apart, in cell order, and then joined in cell order.
    const std::size_t cellsPerSlice = side * side;
    search.CellBound.assign(side * cellsPerSlice, 0);
    std::vector<std::uint32_t> lengths(side * cellsPerSlice, 0);
    std::vector<std::vector<std::uint16_t>> lists(blocks * blocks);
    RunParts(threads, blocks * blocks, [&](std::size_t part, std::size_t /*thread*/) {
        const std::size_t slab = part / blocks;
        const std::size_t row = part % blocks;
        // Each block's own list, made when one of its cells is first listed.
        std::vector<std::vector<std::uint16_t>> blockLists(blocks);
        std::vector<bool> blockListed(blocks, false);
        for (std::size_t l = slab * BlockSide; l < std::min(side, (slab + 1) * BlockSide); ++l) {
            for (std::size_t a = row * BlockSide; a < std::min(side, (row + 1) * BlockSide); ++a) {
                for (std::size_t b = 0; b < side; ++b) {
                    const std::size_t cell = (l * side + a) * side + b;
                    if (!occupied(cell)) {
                        continue;
                    }
                    const std::size_t block = b / BlockSide;
                    if (!blockListed[block]) {
                        ListBox(blockAxes, count, {slab, row, block}, everyEntry, blockLists[block]);
                        blockListed[block] = true;
                    }
                    const std::size_t before = lists[part].size();
                    search.CellBound[cell] = ListBox(cellAxes, count, {l, a, b}, blockLists[block], lists[part]);
                    lengths[cell] = static_cast<std::uint32_t>(lists[part].size() - before);
                }
            }
        }
    });
    search.CellStart.reserve(side * cellsPerSlice + 1);
    std::uint32_t start = 0;
    for (const std::uint32_t length : lengths) {
        search.CellStart.push_back(start);
        start += length;
    }
    search.CellStart.push_back(start);
    search.CellEntries.reserve(start);
    // A part's cells come in cell order within it, so each part's list is
    // taken from where the last of its cells left it.
    std::vector<std::size_t> taken(lists.size(), 0);
    for (std::size_t cell = 0; cell < lengths.size(); ++cell) {
        if (lengths[cell] == 0) {
            continue;
        }
        const std::size_t part = (cell / cellsPerSlice / BlockSide) * blocks + (cell / side) % side / BlockSide;
        const auto from = lists[part].begin() + static_cast<std::ptrdiff_t>(taken[part]);
        search.CellEntries.insert(search.CellEntries.end(), from, from + lengths[cell]);
        taken[part] += lengths[cell];
    }
    return search;
}

std::size_t NearestEntry(const EntrySearch& search, const Lab& lab)
{
    if (search.Colours.empty()) {
        return 0;
    }
    std::size_t cell = 0;
    const std::uint16_t* const entries = search.CellEntries.data();
    if (ListOf(search, lab, cell)) {
        return NearestOf(search, lab, entries + search.CellStart[cell], entries + search.CellStart[cell + 1]);
    }
    double other = 0;
    return NearestEntryAndOther(search, lab, other);
}

std::size_t NearestEntryAndOther(const EntrySearch& search, const Lab& lab, double& other)
{
    other = std::numeric_limits<double>::infinity();
    if (search.Colours.empty()) {
        return 0;
    }
    std::size_t cell = 0;
    if (ListOf(search, lab, cell)) {
        const std::uint16_t* const entries = search.CellEntries.data();
        const std::size_t best = NearestOfAndOther(search, lab, entries + search.CellStart[cell],
                                                   entries + search.CellStart[cell + 1], other);
        // The colours the list leaves out are beyond the cell's bound.
        other = std::min(other, search.CellBound[cell]);
        return best;
    }
    // Every colour.
    std::size_t best = 0;
    double bestDistance = SquaredDistance(search.Colours[0], lab);
    for (std::size_t n = 1; n < search.Colours.size(); ++n) {
        const double distance = SquaredDistance(search.Colours[n], lab);
        if (distance < bestDistance) {
            other = bestDistance;
            best = n;
            bestDistance = distance;
        } else {
            other = std::min(other, distance);
        }
    }
    return best;
}

std::size_t NearestOtherColour(const EntrySearch& search, std::size_t entry)
{
    double spacing = 0;
    std::size_t other = entry;
    for (std::size_t candidate = 0; candidate < search.Colours.size(); ++candidate) {
        const double distance = SquaredDistance(search.Colours[entry], search.Colours[candidate]);
        if (distance > 0 && (other == entry || distance < spacing)) {
            spacing = distance;
            other = candidate;
        }
    }
    return other;
}

}  // namespace sovrelin::tool
