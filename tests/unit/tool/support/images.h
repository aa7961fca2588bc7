// Images the tool's inspection tests look at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// Entry n holds n, 255 - n, n / 2, so that every entry differs from the rest.
inline Image Distinct()
{
    Image image{};
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        image.at(PaletteAreaOffset + 3 * n) = static_cast<std::uint8_t>(n);
        image.at(PaletteAreaOffset + 3 * n + 1) = static_cast<std::uint8_t>(255 - n);
        image.at(PaletteAreaOffset + 3 * n + 2) = static_cast<std::uint8_t>(n / 2);
    }
    return image;
}

}  // namespace sovrelin::tool
