#include "tool/colour/colour_space.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tool/colour/colour_difference.h"

namespace sovrelin::tool {

namespace {

// sRGB's primaries and D65 white, as IEC 61966-2-1 gives them.
constexpr double WhiteX = 0.95047;
constexpr double WhiteZ = 1.08883;
constexpr double Epsilon = 216.0 / 24389.0;
constexpr double Kappa = 24389.0 / 27.0;

// x to the power 1/n for x in [0, 2], by bisection: only exactly rounded
// operations, so every platform finds the same value.
double RootByBisection(double x, int n)
{
    double low = 0;
    double high = 2;
    for (int step = 0; step < 64; ++step) {
        const double middle = (low + high) / 2;
        double power = 1;
        for (int k = 0; k < n; ++k) {
            power *= middle;
        }
        (power <= x ? low : high) = middle;
    }
    return low;
}

// sRGB's decoding, ((v + 0.055) / 1.055) to the power 2.4 above its knee.
double Decoded(double encoded)
{
    if (encoded <= 0.04045) {
        return encoded / 12.92;
    }
    const double base = (encoded + 0.055) / 1.055;
    const double square = base * base;
    return square * RootByBisection(square, 5);
}

struct Tables {
    std::array<double, 256> Linear{};
    // Midpoints[k]: the light where rounding turns from k to k + 1.
    std::array<double, 255> Midpoints{};
    // Cube roots at steps of 1/512, starting points for Newton's steps.
    std::array<double, 1025> Roots{};
};

const Tables& TheTables()
{
    static const Tables tables = [] {
        Tables made;
        for (std::size_t k = 0; k < made.Linear.size(); ++k) {
            made.Linear.at(k) = Decoded(static_cast<double>(k) / 255);
        }
        for (std::size_t k = 0; k < made.Midpoints.size(); ++k) {
            made.Midpoints.at(k) = Decoded((static_cast<double>(k) + 0.5) / 255);
        }
        for (std::size_t k = 0; k < made.Roots.size(); ++k) {
            made.Roots.at(k) = RootByBisection(static_cast<double>(k) / 512, 3);
        }
        return made;
    }();
    return tables;
}

double CubeRoot(double x)
{
    const Tables& tables = TheTables();
    const double scaled = std::clamp(x, 0.0, 2.0) * 512;
    double root = tables.Roots.at(static_cast<std::size_t>(scaled));
    if (root == 0) {
        root = tables.Roots.at(1);
    }
    for (int step = 0; step < 4; ++step) {
        root = (2 * root + x / (root * root)) / 3;
    }
    return root;
}

double LabF(double t) { return t > Epsilon ? CubeRoot(t) : (Kappa * t + 16) / 116; }

double LabInverseF(double f)
{
    const double cube = f * f * f;
    return cube > Epsilon ? cube : (116 * f - 16) / Kappa;
}

struct Xyz {
    double X;
    double Y;
    double Z;
};

Xyz XyzOfLab(const Lab& lab, double whiteX, double whiteZ)
{
    const double fy = (lab.L + 16) / 116;
    const double fx = fy + lab.A / 500;
    const double fz = fy - lab.B / 200;
    const double y = lab.L > Kappa * Epsilon ? fy * fy * fy : lab.L / Kappa;
    return {whiteX * LabInverseF(fx), y, whiteZ * LabInverseF(fz)};
}

Colour ColourOfXyz(const Xyz& xyz)
{
    const double r = 3.2404542 * xyz.X - 1.5371385 * xyz.Y - 0.4985314 * xyz.Z;
    const double g = -0.9692660 * xyz.X + 1.8760108 * xyz.Y + 0.0415560 * xyz.Z;
    const double b = 0.0556434 * xyz.X - 0.2040259 * xyz.Y + 1.0572252 * xyz.Z;
    return {EncodedOf(r), EncodedOf(g), EncodedOf(b)};
}

}  // namespace

double LinearOf(std::uint8_t value) { return TheTables().Linear.at(value); }

std::uint8_t EncodedOf(double linear)
{
    const auto& midpoints = TheTables().Midpoints;
    // floor(255 v + 0.5) of the encoded v: how many midpoints lie at or below.
    return static_cast<std::uint8_t>(std::upper_bound(midpoints.begin(), midpoints.end(), linear) - midpoints.begin());
}

namespace {

// CIELAB from CIE XYZ under D65.
Lab LabOfXyz(double x, double y, double z)
{
    const double fx = LabF(x / WhiteX);
    const double fy = LabF(y);
    const double fz = LabF(z / WhiteZ);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace

Lab LabOf(Colour colour)
{
    const double r = LinearOf(colour.Red);
    const double g = LinearOf(colour.Green);
    const double b = LinearOf(colour.Blue);
    return LabOfXyz(0.4124564 * r + 0.3575761 * g + 0.1804375 * b, 0.2126729 * r + 0.7151522 * g + 0.0721750 * b,
                    0.0193339 * r + 0.1191920 * g + 0.9503041 * b);
}

Colour ColourOf(const Lab& lab) { return ColourOfXyz(XyzOfLab(lab, WhiteX, WhiteZ)); }

Colour ColourOfLabD50(const Lab& lab)
{
    const Xyz d50 = XyzOfLab(lab, 0.96422, 0.82521);
    // Bradford's adaptation from D50 to D65.
    return ColourOfXyz({0.9555766 * d50.X - 0.0230393 * d50.Y + 0.0631636 * d50.Z,
                        -0.0282895 * d50.X + 1.0099416 * d50.Y + 0.0210077 * d50.Z,
                        0.0122982 * d50.X - 0.0204830 * d50.Y + 1.3299098 * d50.Z});
}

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

EntrySearch SearchOver(const std::vector<Colour>& colours)
{
    std::vector<Lab> labs;
    labs.reserve(colours.size());
    for (const Colour& colour : colours) {
        labs.push_back(LabOf(colour));
    }
    return SearchOverLab(labs);
}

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
    const std::size_t cells = side * side * side;
    search.CellStart.reserve(cells + 1);
    std::vector<double> nearest(count);
    for (std::size_t cell = 0; cell < cells; ++cell) {
        search.CellStart.push_back(static_cast<std::uint32_t>(search.CellEntries.size()));
        if (!grid.Occupied.empty() && !grid.Occupied[cell]) {
            continue;
        }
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
                search.CellEntries.push_back(static_cast<std::uint16_t>(n));
            }
        }
    }
    search.CellStart.push_back(static_cast<std::uint32_t>(search.CellEntries.size()));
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
