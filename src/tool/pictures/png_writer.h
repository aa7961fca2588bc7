// PNG encoding of RGB pixels, through the stb image writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sovrelin::tool {

// 8-bit RGB, rows top to bottom; the file's bytes, empty if encoding failed.
std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height);

}  // namespace sovrelin::tool
