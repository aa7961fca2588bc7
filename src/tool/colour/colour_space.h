// Colours as people see them: 8-bit sRGB to CIELAB (D65) and back, and the
// nearest of a palette's colours in CIELAB (colour_difference.h has the
// distances).
// Everything that decides which colour is chosen uses only exactly rounded
// arithmetic, so that it gives the same result on every platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

struct Lab {
    double L;
    double A;
    double B;
};

// The light an 8-bit sRGB value stands for, 0 to 1.
double LinearOf(std::uint8_t value);
// The 8-bit sRGB value nearest to a linear light (0 to 1, clipped).
std::uint8_t EncodedOf(double linear);

Lab LabOf(Colour colour);
// The sRGB colour of a CIELAB one, each channel clipped and rounded.
Colour ColourOf(const Lab& lab);
// A colour given in CIELAB under D50, as swatch files store it, adapted to
// D65 (Bradford) and clipped to sRGB.
Colour ColourOfLabD50(const Lab& lab);

// The nearest of up to 256 colours to a CIELAB colour, by SquaredDistance
// (a distance with a factor on each axis), ties to the lowest index: the
// cells' bounds below are sums over the axes, which holds for any such
// distance. The space of sRGB's colours is cut into cells, and each cell
// lists, in index order, the only colours that can be nearest to a point
// inside it; a point outside the cells is compared with them all.
// The cells: a box cut Side times along each axis. Where the caller knows
// which cells its points fall in, only those get lists.
struct SearchGrid {
    Lab Low{0.0, -90.0, -110.0};  // by default the box of all of sRGB's colours
    Lab High{100.0, 100.0, 100.0};
    std::size_t Side = 16;
    std::vector<bool> Occupied;  // empty: every cell
};
// A grid for these points: their box, and the cells they fall in.
SearchGrid GridFor(const std::vector<Lab>& points, std::size_t side);

struct EntrySearch {
    std::vector<Lab> Colours;  // by index
    SearchGrid Grid;
    Lab CellSize{};
    std::vector<std::uint32_t> CellStart;    // where each cell's list begins in CellEntries
    std::vector<std::uint16_t> CellEntries;  // the cells' lists, one after another; none for an unoccupied cell
};
EntrySearch SearchOver(const std::vector<Colour>& colours);
EntrySearch SearchOverLab(const std::vector<Lab>& colours, const SearchGrid& grid = SearchGrid{});
std::size_t NearestEntry(const EntrySearch& search, const Lab& lab);

}  // namespace sovrelin::tool
