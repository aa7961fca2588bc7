/*
 * Owns the single image buffer and gives out fixed-size views into it, so writes through
 * TemplateArea and PaletteEntry change the image in place.
 */
#include "image/firmware_image.h"

#include <stdexcept>

namespace sovrelin {

std::array<std::uint8_t, ImageSize> FirmwareImage{};

std::span<std::uint8_t, TemplateAreaSize> TemplateArea() { return std::span(FirmwareImage).first<TemplateAreaSize>(); }

std::span<std::uint8_t, PaletteEntrySize> PaletteEntry(std::size_t n)
{
    // The palette reader never asks past the last entry; should it ever, no
    // byte may land outside the image.
    if (n >= PaletteEntryCount) {
        throw std::out_of_range("palette entry index");
    }
    // Entry 255 starts at 256 + 3 * 255 = 1021 and ends at 1023, the last byte of the image.
    return std::span(FirmwareImage).subspan(PaletteAreaOffset + PaletteEntrySize * n).first<PaletteEntrySize>();
}

std::span<const std::uint8_t, PaletteEntrySize> EntryOf(std::span<const std::uint8_t, ImageSize> image, std::size_t n)
{
    // Dropping the template area first lets both readers share one index check.
    return AreaEntryOf(image.subspan<PaletteAreaOffset, PaletteAreaSize>(), n);
}

std::span<const std::uint8_t, PaletteEntrySize> AreaEntryOf(std::span<const std::uint8_t, PaletteAreaSize> area,
                                                            std::size_t n)
{
    // Needed before subspan, whose behaviour is undefined for an offset past the end.
    if (n >= PaletteEntryCount) {
        throw std::out_of_range("palette entry index");
    }
    return area.subspan(PaletteEntrySize * n).first<PaletteEntrySize>();
}

void ClearImage() { FirmwareImage.fill(0); }

}  // namespace sovrelin
