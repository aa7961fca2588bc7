// JPEG pictures, baseline or progressive, in any colour space a JPEG has,
// decoded by libjpeg-turbo into 8-bit RGB for the picture loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/picture.h"

namespace sovrelin::tool {

// Whether the bytes begin as a JPEG does, so that this decoder is the one to try.
bool LooksLikeJpeg(const std::vector<std::uint8_t>& bytes);

// Width x height pixels of `channels` samples: 3 for RGB, 4 for RGB and an
// opaque alpha. The size is checked against the limits before anything is
// allocated for the pixels. False with the reason in plain words and no pixels.
bool DecodeJpeg(const std::vector<std::uint8_t>& bytes, const PictureLimits& limits, int channels, std::size_t& width,
                std::size_t& height, PixelBlock& pixels, std::string& reason);

}  // namespace sovrelin::tool
