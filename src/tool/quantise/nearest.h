// The nearest of a palette's entries to a colour in CIELAB, through a grid
// of cells that each list the only entries that can be nearest inside them:
// the search every stage of the palette maker and the remap take, private to
// quantise/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/colour/colour_space.h"

namespace sovrelin::tool {

// The nearest of up to 256 colours to a CIELAB colour, by SquaredDistance
// (a distance with a factor on each axis), ties to the lowest index: the
// cells' bounds below are sums over the axes, which holds for any such
// distance. The space of sRGB's colours is cut into cells, and each cell
// lists, in index order, the only colours that can be nearest to a point
// inside it; a point outside the cells is compared with them all.
// The cells: a box cut Side times along each axis. Where the caller knows
// which cells its points fall in, only those get lists.
struct SearchGrid {
    Lab Low = SrgbBoxLow;  // by default the box of all of sRGB's colours
    Lab High = SrgbBoxHigh;
    std::size_t Side = 16;
    std::vector<bool> Occupied;  // empty: every cell
};
// A colour in CIELAB in single precision, as the palette search keeps its
// many colours.
struct Point {
    float L;
    float A;
    float B;
};

inline Lab LabOfPoint(const Point& point) { return {point.L, point.A, point.B}; }

// A grid for these points: their box, and the cells they fall in.
SearchGrid GridFor(const std::vector<Point>& points, std::size_t side);
// The cell of the grid a point falls in, SIZE_MAX for one outside the grid.
std::size_t GridCellOf(const SearchGrid& grid, const Lab& lab);
// The grid of the box of all of sRGB's colours, only the cells these colours
// fall in listed: a search for a few colours costs a few cells, not the
// whole grid.
SearchGrid GridOfCellsOf(const std::vector<Lab>& colours);

struct EntrySearch {
    std::vector<Lab> Colours;  // by index
    SearchGrid Grid;
    Lab CellSize{};
    std::vector<std::uint32_t> CellStart;    // where each cell's list begins in CellEntries
    std::vector<std::uint16_t> CellEntries;  // the cells' lists, one after another; none for an unoccupied cell
    // Each listed cell's bound: every colour its list leaves out is farther
    // than this (squared) from each point of the cell.
    std::vector<double> CellBound;
};
// The cells' lists are made on up to `threads` threads.
EntrySearch SearchOver(const std::vector<Colour>& colours, std::size_t threads = 1,
                       const SearchGrid& grid = SearchGrid{});
EntrySearch SearchOverLab(const std::vector<Lab>& colours, const SearchGrid& grid = SearchGrid{},
                          std::size_t threads = 1);
std::size_t NearestEntry(const EntrySearch& search, const Lab& lab);
// The same nearest colour, and in other no more than the squared distance
// from lab to any other colour (infinity when there is none).
std::size_t NearestEntryAndOther(const EntrySearch& search, const Lab& lab, double& other);
// The entry nearest to entry of another colour, of equal ones the first:
// how far apart the palette's colours lie around it. Entries of its own
// colour are passed over, unlike the search's own bounds, which count them
// at no distance. entry itself when every entry is its colour.
std::size_t NearestOtherColour(const EntrySearch& search, std::size_t entry);

}  // namespace sovrelin::tool
