#include "tool/colour/colour_space.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sovrelin::tool {

namespace {

// sRGB's primaries and D65 white, as IEC 61966-2-1 gives them.
constexpr double WhiteX = 0.95047;
constexpr double WhiteZ = 1.08883;
constexpr double Epsilon = 216.0 / 24389.0;
constexpr double Kappa = 24389.0 / 27.0;

// x to the power 1/n for x in [0, 2], by bisection: only exactly rounded
// operations, so every platform finds the same value, and the compiler
// finds it too, as the tables below are made once, when it builds them.
constexpr double RootByBisection(double x, int n)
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
constexpr double Decoded(double encoded)
{
    if (encoded <= 0.04045) {
        return encoded / 12.92;
    }
    const double base = (encoded + 0.055) / 1.055;
    const double square = base * base;
    return square * RootByBisection(square, 5);
}

constexpr std::size_t EncodedSteps = 4096;

struct Tables {
    std::array<double, 256> Linear{};
    // Midpoints[k]: the light where rounding turns from k to k + 1.
    std::array<double, 255> Midpoints{};
    // Cube roots at steps of 1/512, starting points for Newton's steps.
    std::array<double, 1025> Roots{};
    // EncodedStart[k]: how many midpoints lie at or below k / EncodedSteps,
    // where the count for a light in that step starts.
    std::array<std::uint8_t, EncodedSteps + 1> EncodedStart{};
};

// The tables' values, each as the compiler finds it.
enum class Table { Linear, Midpoints, Roots };

constexpr double TableValue(Table table, std::size_t k)
{
    switch (table) {
    case Table::Linear: return Decoded(static_cast<double>(k) / 255);
    case Table::Midpoints: return Decoded((static_cast<double>(k) + 0.5) / 255);
    case Table::Roots: return RootByBisection(static_cast<double>(k) / 512, 3);
    }
    return 0;
}

// A part of a table, its values from first on: made as a constant of its
// own, since a compiler bounds the work that one constant may take.
constexpr std::size_t PartSize = 256;
using TablePart = std::array<double, PartSize>;

constexpr TablePart PartOf(Table table, std::size_t first, std::size_t count)
{
    TablePart part{};
    for (std::size_t k = 0; k < count; ++k) {
        part.at(k) = TableValue(table, first + k);
    }
    return part;
}

constexpr TablePart LinearPart = PartOf(Table::Linear, 0, 256);
constexpr TablePart MidpointsPart = PartOf(Table::Midpoints, 0, 255);
constexpr TablePart RootsParts[] = {PartOf(Table::Roots, 0, 256), PartOf(Table::Roots, 256, 256),
                                    PartOf(Table::Roots, 512, 256), PartOf(Table::Roots, 768, 256),
                                    PartOf(Table::Roots, 1024, 1)};

constexpr Tables JoinedTables()
{
    Tables made;
    std::copy_n(LinearPart.begin(), made.Linear.size(), made.Linear.begin());
    std::copy_n(MidpointsPart.begin(), made.Midpoints.size(), made.Midpoints.begin());
    for (std::size_t k = 0; k < made.Roots.size(); ++k) {
        made.Roots.at(k) = RootsParts[k / PartSize].at(k % PartSize);
    }
    std::size_t below = 0;
    for (std::size_t k = 0; k <= EncodedSteps; ++k) {
        while (below < made.Midpoints.size() &&
               made.Midpoints.at(below) <= static_cast<double>(k) / static_cast<double>(EncodedSteps)) {
            ++below;
        }
        made.EncodedStart.at(k) = static_cast<std::uint8_t>(below);
    }
    return made;
}

// Made by the compiler: a run starts with them, at no cost.
constexpr Tables BuiltTables = JoinedTables();

const Tables& TheTables() { return BuiltTables; }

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
    const Tables& tables = TheTables();
    // floor(255 v + 0.5) of the encoded v: how many midpoints lie at or
    // below, counted on from those below the light's step.
    if (!(linear >= 0)) {
        return 0;
    }
    if (linear >= 1) {
        return 255;
    }
    std::size_t count = tables.EncodedStart.at(static_cast<std::size_t>(linear * EncodedSteps));
    while (count < tables.Midpoints.size() && tables.Midpoints.at(count) <= linear) {
        ++count;
    }
    return static_cast<std::uint8_t>(count);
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

}  // namespace sovrelin::tool
