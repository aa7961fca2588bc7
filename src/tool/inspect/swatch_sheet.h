// The image's 256 entries as a PNG sheet of swatches.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// The swatch sheet's geometry: 16 x 16 cells in entry order, each a square of
// CellSize pixels, divided by lines of one pixel, with nothing around them.
inline constexpr std::size_t CellSize = 16;
inline constexpr std::size_t SheetSide = 16 * CellSize + 15;
inline constexpr std::uint8_t GridGrey = 128;

// SheetSide x SheetSide pixels, three bytes each, row by row.
std::vector<std::uint8_t> SheetPixels(const Image& image, bool rotated);

// The sheet as a PNG file: 8-bit RGB, and no gamma or colour-profile chunk;
// it carries the mark of the verb that writes it.
std::vector<std::uint8_t> SheetPng(const Image& image, bool rotated, std::string_view verb);

}  // namespace sovrelin::tool
