#include "tool/quantise/nearest.h"

#include <algorithm>
#include <array>
#include <cmath>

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

}  // namespace

SearchGrid GridFor(const std::vector<Lab>& points, std::size_t side)
{
    SearchGrid grid;
    grid.Side = side;
    if (points.empty()) {
        return grid;
    }
    grid.Low = grid.High = points.front();
    for (const Lab& point : points) {
        grid.Low = {std::min(grid.Low.L, point.L), std::min(grid.Low.A, point.A), std::min(grid.Low.B, point.B)};
        grid.High = {std::max(grid.High.L, point.L), std::max(grid.High.A, point.A), std::max(grid.High.B, point.B)};
    }
    // A little room at the top, so that the largest point falls inside.
    const Lab size = CellSizeOf(grid);
    grid.High = {grid.High.L + size.L / 2, grid.High.A + size.A / 2, grid.High.B + size.B / 2};
    const Lab cellSize = CellSizeOf(grid);
    grid.Occupied.assign(side * side * side, false);
    for (const Lab& point : points) {
        std::size_t cell = 0;
        if (CellOf(grid, cellSize, point, cell)) {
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

EntrySearch SearchOver(const std::vector<Colour>& colours)
{
    std::vector<Lab> labs;
    labs.reserve(colours.size());
    for (const Colour& colour : colours) {
        labs.push_back(LabOf(colour));
    }
    return SearchOverLab(labs);
}

namespace {

// The entries that can be nearest inside a cell, in index order, added to
// list: along each axis, gaps and fars hold each entry's squared distance
// to the cell's slice and to the slice's far side (count a slice).
void ListCell(const std::array<std::vector<double>, 3>& gaps, const std::array<std::vector<double>, 3>& fars,
              std::size_t side, std::size_t cell, std::vector<double>& nearest, std::vector<std::uint16_t>& list)
{
    const std::size_t count = nearest.size();
    const double* const gapL = &gaps[0][(cell / (side * side)) * count];
    const double* const gapA = &gaps[1][((cell / side) % side) * count];
    const double* const gapB = &gaps[2][(cell % side) * count];
    const double* const farL = &fars[0][(cell / (side * side)) * count];
    const double* const farA = &fars[1][((cell / side) % side) * count];
    const double* const farB = &fars[2][(cell % side) * count];
    // Every point of the cell has a colour within the smallest of the
    // colours' farthest distances; a colour whose nearest distance to the
    // cell is beyond that is never the nearest.
    double bound = farL[0] + farA[0] + farB[0];
    for (std::size_t n = 0; n < count; ++n) {
        nearest[n] = gapL[n] + gapA[n] + gapB[n];
        bound = std::min(bound, farL[n] + farA[n] + farB[n]);
    }
    // A margin for rounding, so the list is never one colour short.
    bound = bound * (1 + 1e-9) + 1e-9;
    for (std::size_t n = 0; n < count; ++n) {
        if (nearest[n] <= bound) {
            list.push_back(static_cast<std::uint16_t>(n));
        }
    }
}

}  // namespace

EntrySearch SearchOverLab(const std::vector<Lab>& colours, const SearchGrid& grid)
{
    EntrySearch search;
    search.Colours = colours;
    search.Grid = grid;
    search.CellSize = CellSizeOf(grid);
    if (colours.empty()) {
        return search;
    }
    const std::size_t side = grid.Side;
    // Along each axis, for each slice of cells and each colour, the squared
    // distance from the colour to the slice and to its far side: a cell's
    // distances are the sums of its three slices'.
    const std::size_t count = colours.size();
    std::array<std::vector<double>, 3> gaps;
    std::array<std::vector<double>, 3> fars;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        gaps.at(axis).resize(side * count);
        fars.at(axis).resize(side * count);
        for (std::size_t slice = 0; slice < side; ++slice) {
            const double from =
                Coordinate(grid.Low, axis) + Coordinate(search.CellSize, axis) * static_cast<double>(slice);
            const double to = from + Coordinate(search.CellSize, axis);
            for (std::size_t n = 0; n < count; ++n) {
                const double x = Coordinate(colours[n], axis);
                const double gap = std::max({from - x, x - to, 0.0});
                const double far = std::max(std::abs(x - from), std::abs(x - to));
                gaps.at(axis)[slice * count + n] = AxisFactor(axis) * gap * gap;
                fars.at(axis)[slice * count + n] = AxisFactor(axis) * far * far;
            }
        }
    }
    // The cells by slices of L*, each slice's lists made apart and then put
    // one after another in cell order.
    const std::size_t cellsPerSlice = side * side;
    std::vector<std::vector<std::uint16_t>> lists(side);
    std::vector<std::vector<std::uint32_t>> lengths(side, std::vector<std::uint32_t>(cellsPerSlice, 0));
    RunParts(side, [&](std::size_t part, std::size_t /*thread*/) {
        std::vector<double> nearest(count);
        for (std::size_t k = 0; k < cellsPerSlice; ++k) {
            const std::size_t cell = part * cellsPerSlice + k;
            if (grid.Occupied.empty() || grid.Occupied[cell]) {
                const std::size_t before = lists[part].size();
                ListCell(gaps, fars, side, cell, nearest, lists[part]);
                lengths[part][k] = static_cast<std::uint32_t>(lists[part].size() - before);
            }
        }
    });
    search.CellStart.reserve(side * cellsPerSlice + 1);
    std::uint32_t start = 0;
    for (std::size_t part = 0; part < side; ++part) {
        for (const std::uint32_t length : lengths[part]) {
            search.CellStart.push_back(start);
            start += length;
        }
    }
    search.CellStart.push_back(start);
    search.CellEntries.reserve(start);
    for (const auto& list : lists) {
        search.CellEntries.insert(search.CellEntries.end(), list.begin(), list.end());
    }
    return search;
}

std::size_t NearestEntry(const EntrySearch& search, const Lab& lab)
{
    if (search.Colours.empty()) {
        return 0;
    }
    std::size_t cell = 0;
    if (!search.CellEntries.empty() && CellOf(search.Grid, search.CellSize, lab, cell) &&
        search.CellStart[cell] != search.CellStart[cell + 1]) {
        const std::uint16_t* const entries = search.CellEntries.data();
        return NearestOf(search, lab, entries + search.CellStart[cell], entries + search.CellStart[cell + 1]);
    }
    // Outside the cells, or in one that had no points to be looked for.
    std::size_t best = 0;
    double bestDistance = SquaredDistance(search.Colours[0], lab);
    for (std::size_t n = 1; n < search.Colours.size(); ++n) {
        const double distance = SquaredDistance(search.Colours[n], lab);
        if (distance < bestDistance) {
            best = n;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace sovrelin::tool
