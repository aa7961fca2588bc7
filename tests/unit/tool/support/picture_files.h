// Pictures the tool's unit tests read, made by other writers than the tool's
// own: PNG by stb's writer, JPEG by libjpeg's encoder, BMP and GIF byte by
// byte; and the odds and ends of their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// pixels: width x height of `channels` samples (1 to 4), row by row.
std::vector<std::uint8_t> PngOf(const std::vector<std::uint8_t>& pixels, int width, int height, int channels);
// PNG's CRC-32, computed bit by bit apart from any library's table.
std::uint32_t Crc(const std::uint8_t* data, std::size_t size);
// A PNG's chunk at that offset after a change, its CRC made right again.
void Recrc(std::vector<std::uint8_t>& png, std::size_t chunk);
// A JPEG of the pixels (RGB, row by row), made by libjpeg's encoder; scans,
// when given, its scan script (progressive, or sequential of several scans);
// arithmetic-coded when asked; of four samples a pixel, CMYK, when cmyk says
// so (libjpeg stores them as given, with the Adobe marker).
std::vector<std::uint8_t> JpegOf(const std::vector<std::uint8_t>& rgb, unsigned width, unsigned height,
                                 bool progressive, const std::vector<jpeg_scan_info>& scans = {},
                                 bool arithmetic = false, bool cmyk = false);
void PutLittle(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t count);
// A 24-bit BMP of the pixels (RGB, row by row from the top), bottom-up.
std::vector<std::uint8_t> BmpOf(const std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height);
// A GIF of one image of 8-bit indices into its global table of 256 colours.
std::vector<std::uint8_t> GifOf(const std::vector<std::uint8_t>& indices, const std::vector<std::uint8_t>& table,
                                std::size_t width, std::size_t height);
std::vector<Colour> RandomPalette(std::mt19937& random, std::size_t size);

}  // namespace sovrelin::tool
