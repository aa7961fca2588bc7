// Pictures as the device will show them: a JPEG decoded by libjpeg-turbo, a
// PNG, BMP or GIF (its first frame) by the stb image loader, reduced to 8-bit
// RGB with any transparency composited over a background, since the device
// has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/tool_types.h"

namespace sovrelin::tool {

// Checked from the picture's header, before anything is allocated for its pixels.
struct PictureLimits {
    std::size_t MaxSide = 16384;
    std::size_t MaxPixels = 100'000'000;
};

// Pixels come from the stb decoder's malloc, or from a large buffer of
// BufferBytes bytes.
struct FreePixels {
    std::size_t BufferBytes = 0;
    void operator()(std::uint8_t* pixels) const;
};
using PixelBlock = std::unique_ptr<std::uint8_t[], FreePixels>;

struct Picture {
    std::size_t Width = 0;
    std::size_t Height = 0;
    // Width x Height pixels of red, green and blue, row by row.
    PixelBlock Rgb;
    [[nodiscard]] std::size_t Pixels() const { return Width * Height; }
    [[nodiscard]] Colour At(std::size_t pixel) const
    {
        return {Rgb[3 * pixel], Rgb[3 * pixel + 1], Rgb[3 * pixel + 2]};
    }
};

// Whether a picture of this size may be read, and the reason when not.
bool WithinLimits(std::uint64_t width, std::uint64_t height, const PictureLimits& limits);
std::string TooLarge(std::uint64_t width, std::uint64_t height, const PictureLimits& limits);

// The decoded picture; false with the reason in plain words.
bool DecodePicture(const std::vector<std::uint8_t>& bytes, Colour background, const PictureLimits& limits,
                   Picture& picture, std::string& reason);

// The pixels with their transparency as 8-bit RGBA, for a caller that looks
// at it rather than have it composited.
bool DecodeWithAlpha(const std::vector<std::uint8_t>& bytes, const PictureLimits& limits, std::size_t& width,
                     std::size_t& height, std::vector<std::uint8_t>& rgba, std::string& reason);

// Reads and decodes a picture file; false with a message naming the file.
bool LoadPicture(const std::string& name, Colour background, Picture& picture, std::string& error);

// The 16-bit sample reduced to 8 bits, rounded.
std::uint8_t EightBitsOf(std::uint16_t sample);
// A channel with its alpha over the background's channel, rounded: 8-bit, and 16-bit to 8-bit.
std::uint8_t Composited(std::uint8_t channel, std::uint8_t alpha, std::uint8_t background);
std::uint8_t Composited16(std::uint16_t channel, std::uint16_t alpha, std::uint8_t background);

}  // namespace sovrelin::tool
