// The colour models palette files give colours in, other than CIELAB
// (colour_space.h): channels from 0 to 1, CMYK inks and HSB, as 8-bit sRGB.
#pragma once

#include <cstdint>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// The channel of a colour given as 0 to 1, as swatch files give it: clipped,
// then rounded as floor(255 v + 0.5).
std::uint8_t ChannelOf(double value);
// The conversions the swatch formats need.
Colour ColourOfCmyk(double cyan, double magenta, double yellow, double black);
Colour ColourOfHsb(double hue, double saturation, double brightness);

}  // namespace sovrelin::tool
