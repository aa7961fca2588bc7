// Colour difference, in one place: every distance and error the tool takes
// between colours. The Euclidean CIELAB distance decides nearest entries
// (the entry search's bounds assume it); CIEDE2000 is the error a pixel is
// shown with, which the notes report and the palette maker aims to lower;
// its weighting functions give the maker's sense of where an error shows.
#pragma once

#include "tool/base/tool_types.h"
#include "tool/colour/colour_space.h"

namespace sovrelin::tool {

// The squared Euclidean distance, Delta E 1976 squared.
double SquaredDistance(const Lab& a, const Lab& b);

// Delta E 2000 (CIEDE2000), with kL = kC = kH = 1.
double DeltaE2000(const Lab& first, const Lab& second);

// The error a colour is shown with through an entry: CIEDE2000 between them.
inline double ShownError(const Lab& colour, const Lab& entry) { return DeltaE2000(colour, entry); }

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
