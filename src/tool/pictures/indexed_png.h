// An 8-bit indexed PNG: IHDR, PLTE, IDAT and IEND, framed here, the pixel
// data deflated by libdeflate. Nothing else goes in: no transparency, gamma or
// colour profile, so every viewer shows the palette's exact bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// indices: width x height entry numbers, row by row; palette: up to 256
// colours. The file's bytes, empty when they cannot be made.
std::vector<std::uint8_t> IndexedPng(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
                                     const std::vector<Colour>& palette);

}  // namespace sovrelin::tool
