// Colour difference, in one place: every distance and error the tool takes
// between colours. A CIELAB distance that weighs lightness more decides
// nearest entries (the entry search's bounds take its factors); CIEDE2000 is the error a pixel is
// shown with, which the notes report and the palette maker aims to lower;
// its weighting functions give the maker's sense of where an error shows.
#pragma once

#include <cstddef>

#include "tool/base/tool_types.h"
#include "tool/colour/colour_space.h"

namespace sovrelin::tool {

// How much a difference of lightness counts against one of hue or chroma in
// the distance that decides nearest entries, on its square. The eye resolves
// lightness far more finely than hue: a plain CIELAB distance picks a closer
// hue at the cost of the right lightness, and a sky's or a skin's fine grain
// turns into flat patches. A whole number, so that the distance stays exactly
// rounded arithmetic.
constexpr double LightnessFactor = 5.0;

// Delta E 1976 squared with the lightness difference weighed by lightness.
inline double SquaredWithLightness(const Lab& a, const Lab& b, double lightness)
{
    const double dl = a.L - b.L;
    const double da = a.A - b.A;
    const double db = a.B - b.B;
    return lightness * dl * dl + da * da + db * db;
}

// The distance that decides a colour's nearest entry, squared: Delta E 1976
// with the lightness difference weighed by LightnessFactor. Inline, as the
// entry searches take it for every candidate; the build keeps the compiler
// from fusing its multiplications and additions, so that every platform
// chooses the same entries.
inline double SquaredDistance(const Lab& a, const Lab& b) { return SquaredWithLightness(a, b, LightnessFactor); }

// Delta E 1976 squared, lightness no more than hue or chroma: how distinct
// two colours are, for finding a small group of colours that would
// otherwise get no entry of their own.
inline double SquaredDeltaE76(const Lab& a, const Lab& b) { return SquaredWithLightness(a, b, 1.0); }

// The factor each axis of CIELAB (L*, a*, b*) counts with in SquaredDistance.
constexpr double AxisFactor(std::size_t axis) { return axis == 0 ? LightnessFactor : 1.0; }

// Delta E 2000 (CIEDE2000), with kL = kC = kH = 1.
double DeltaE2000(const Lab& first, const Lab& second);

// Whether CIEDE2000 between two colours is surely at most limit, without its
// cost. Its lightness, chroma and hue terms are divided by weights of at
// least 1, a* is scaled by at most 1.5, and the rotation term adds at most
// the chroma and hue terms again; so its square is at most
// dL*² + 4.5 da*² + 2 db*². False says nothing.
inline bool DeltaE2000SurelyWithin(const Lab& a, const Lab& b, double limit)
{
    const double dl = a.L - b.L;
    const double da = a.A - b.A;
    const double db = a.B - b.B;
    return dl * dl + 4.5 * da * da + 2 * db * db <= limit * limit;
}

// The error a colour is shown with through an entry: CIEDE2000 between them.
inline double ShownError(const Lab& colour, const Lab& entry) { return DeltaE2000(colour, entry); }

// The error beyond which a colour is seen as another, not as itself a little
// off: a single pixel shows as a dot, a small object as gone.
constexpr double OtherColourError = 20.0;

// CIEDE2000's weighting functions SL, SC and SH: what a difference of
// lightness, chroma and hue is divided by at a mean lightness, chroma and T.
double LightnessWeight(double meanL);
double ChromaWeight(double meanC);
double HueWeight(double meanC, double t);

// How much a small error at a colour counts in CIEDE2000 against CIELAB,
// squared: the mean of the weighting functions' inverse squares (the hue's at
// its mean T, 1), for a quantiser that spends its entries where the eye, and
// the error measure, are most sensitive.
double Sensitivity(const Lab& lab);

// The squared distance of two colours in 8-bit sRGB, for matching a terminal's
// fixed colours.
unsigned SquaredRgbDistance(Colour a, int red, int green, int blue);

}  // namespace sovrelin::tool
