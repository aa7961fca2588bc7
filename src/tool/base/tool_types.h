// The records the tool's units share: an image held in memory, a colour, and
// the palette area the converter makes of a palette.
#pragma once

#include <array>
#include <cstdint>

#include "image/firmware_image.h"

namespace sovrelin::tool {

// A copy of a 1024-byte image, laid out as the converter's FirmwareImage.
using Image = std::array<std::uint8_t, ImageSize>;

// The palette area alone: 256 entries of three bytes.
using PaletteBytes = std::array<std::uint8_t, PaletteAreaSize>;

struct Colour {
    std::uint8_t Red;
    std::uint8_t Green;
    std::uint8_t Blue;
    bool operator==(const Colour&) const = default;
};

// A colour as one 24-bit number, red highest: a key for tables of colours.
constexpr std::uint32_t PackedColour(Colour colour)
{
    return static_cast<std::uint32_t>(colour.Red) << 16U | static_cast<std::uint32_t>(colour.Green) << 8U | colour.Blue;
}

// Where a long task tells its progress: its stage, and how much of it is
// done, from 0 to 1, to the listener the caller gave, handed back to it.
struct ProgressReport {
    void (*Tell)(void* listener, const char* stage, double done) = nullptr;
    void* Listener = nullptr;
};

inline void Tell(const ProgressReport& progress, const char* stage, double done)
{
    if (progress.Tell != nullptr) {
        progress.Tell(progress.Listener, stage, done);
    }
}

}  // namespace sovrelin::tool
