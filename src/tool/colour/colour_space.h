// Colours as people see them: 8-bit sRGB to CIELAB (D65) and back
// (colour_difference.h has the distances between them).
// Everything that decides which colour is chosen uses only exactly rounded
// arithmetic, so that it gives the same result on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

struct Lab {
    double L;
    double A;
    double B;
};

// A box in CIELAB that holds every colour of sRGB.
inline constexpr Lab SrgbBoxLow{0.0, -90.0, -110.0};
inline constexpr Lab SrgbBoxHigh{100.0, 100.0, 100.0};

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

}  // namespace sovrelin::tool
