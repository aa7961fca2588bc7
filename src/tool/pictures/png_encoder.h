// The PNG files the tool writes, framed here and deflated by libdeflate: an
// 8-bit indexed one (IHDR, PLTE, IDAT, IEND) and an 8-bit RGB one (IHDR,
// IDAT, IEND). Nothing else goes in: no transparency, gamma or colour
// profile, so every viewer shows the exact bytes.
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

// rgb: width x height pixels of three bytes, row by row. The file's bytes,
// empty when they cannot be made.
std::vector<std::uint8_t> RgbPng(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height);

}  // namespace sovrelin::tool
