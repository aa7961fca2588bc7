// The 1024-byte firmware image assembled in memory, which is also the layout of
// the output file: the template area, then 256 three-byte palette entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sovrelin {

inline constexpr std::size_t ImageSize = 1024;
inline constexpr std::size_t TemplateAreaSize = 256;
inline constexpr std::size_t MaxTemplateBytes = 255;
inline constexpr std::size_t PaletteAreaOffset = 256;
inline constexpr std::size_t PaletteEntrySize = 3;
inline constexpr std::size_t PaletteEntryCount = 256;
inline constexpr std::size_t PaletteAreaSize = PaletteEntryCount * PaletteEntrySize;

extern std::array<std::uint8_t, ImageSize> FirmwareImage;

std::span<std::uint8_t, TemplateAreaSize> TemplateArea();
// Entry n (0 to 255) of the palette area, at offset 256 + 3n.
std::span<std::uint8_t, PaletteEntrySize> PaletteEntry(std::size_t n);

// Entry n of an image held elsewhere in the same layout, or of a copy of the
// palette area alone: for readers of images, which never touch FirmwareImage.
std::span<const std::uint8_t, PaletteEntrySize> EntryOf(std::span<const std::uint8_t, ImageSize> image, std::size_t n);
std::span<const std::uint8_t, PaletteEntrySize> AreaEntryOf(std::span<const std::uint8_t, PaletteAreaSize> area,
                                                            std::size_t n);

void ClearImage();

}  // namespace sovrelin
