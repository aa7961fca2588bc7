// What an image holds, put into words and colours: the template area's
// summary, the entries in use, and the 256 colours as a plain listing or as a
// grid of terminal swatches.
#pragma once

#include <cstdint>
#include <string>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// Entry n as a colour: its bytes are red, green, blue, or with rotated blue,
// green, red, as the converter stores them with Y.
Colour EntryColour(const Image& image, std::size_t n, bool rotated);

// The template area, byte 255 and the entries in use, a few lines.
std::string Summary(const Image& image);

// The entries that are set (not all zero) and those that are black, as
// ranges: "entries 0-215 set, 216-255 black".
std::string EntryUse(const Image& image);

// One line per entry: index, red, green, blue in decimal, "#RRGGBB".
std::string PlainListing(const Image& image, bool rotated);

enum class ColourDepth { TrueColour, Palette256 };

// A 16 x 16 grid of coloured swatches with row and column labels.
std::string SwatchGrid(const Image& image, bool rotated, ColourDepth depth);

// The nearest colour of the terminal's 256-colour set (its cube and grey ramp).
int Nearest256(Colour colour);

}  // namespace sovrelin::tool
