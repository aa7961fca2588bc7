/*
 * Turns colour components given as fractions into 8-bit sRGB, with plain arithmetic and no ink or
 * monitor profile. Both conversions clip their inputs and finish in ChannelOf, so rounding is
 * decided in one place.
 */
#include "tool/colour/colour_models.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sovrelin::tool {

std::uint8_t ChannelOf(double value)
{
    return static_cast<std::uint8_t>(std::floor(255 * std::clamp(value, 0.0, 1.0) + 0.5));
}

Colour ColourOfCmyk(double cyan, double magenta, double yellow, double black)
{
    const double white = 1 - std::clamp(black, 0.0, 1.0);
    return {ChannelOf((1 - std::clamp(cyan, 0.0, 1.0)) * white), ChannelOf((1 - std::clamp(magenta, 0.0, 1.0)) * white),
            ChannelOf((1 - std::clamp(yellow, 0.0, 1.0)) * white)};
}

Colour ColourOfHsb(double hue, double saturation, double brightness)
{
    // Hue counts in whole turns, so 1.25 and -0.75 both mean 0.25.
    const double h = (hue - std::floor(hue)) * 6;
    // A tiny negative hue can round up to a full turn, making h 6; the remainder brings it back to
    // sector 0.
    const auto sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double v = std::clamp(brightness, 0.0, 1.0);
    const double s = std::clamp(saturation, 0.0, 1.0);
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    // Rows are sectors, entries index parts: hue 0.25 at full saturation and brightness is sector
    // 1, {q, v, p}, or 128, 255, 0.
    constexpr std::array<std::array<int, 3>, 6> pick{
        {{0, 3, 1}, {2, 0, 1}, {1, 0, 3}, {1, 2, 0}, {3, 1, 0}, {0, 1, 2}}};
    const std::array<double, 4> parts{v, p, q, t};
    const auto& chosen = pick.at(static_cast<std::size_t>(sector));
    return {ChannelOf(parts.at(static_cast<std::size_t>(chosen[0]))),
            ChannelOf(parts.at(static_cast<std::size_t>(chosen[1]))),
            ChannelOf(parts.at(static_cast<std::size_t>(chosen[2])))};
}

}  // namespace sovrelin::tool
