// Whether an image is what the converter would write: its palette area from a
// palette's reading, and its template area from a template; and whether that
// template is the bundled placeholder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// The palette area as the other rotation stores it: every entry's bytes reversed.
PaletteBytes OtherRotation(const PaletteBytes& area);

// The template area the converter makes of a template's bytes: the first 255,
// zero-padded, and byte 255 zero.
std::array<std::uint8_t, TemplateAreaSize> TemplateAreaOf(const std::vector<std::uint8_t>& templateBytes);

struct EntryDifference {
    std::size_t Index;
    std::array<std::uint8_t, PaletteEntrySize> InImage;
    std::array<std::uint8_t, PaletteEntrySize> FromPalette;
};

std::vector<EntryDifference> DifferingEntries(const Image& image, const PaletteBytes& area);

// The report of a comparison: a line when everything matches, otherwise the
// first differing entries, how many differ, and, when the image matches the
// other rotation, that it was made with it.
std::string DifferenceReport(const Image& image, const PaletteBytes& area, const PaletteBytes& otherRotation,
                             bool rotate);

// The line on the template area against a template file's bytes; same tells
// whether it matches.
std::string TemplateReport(const Image& image, const std::vector<std::uint8_t>& templateBytes,
                           std::string_view templateName, bool& same);

// Whether the image's template area is the one the bundled placeholder
// vexa.bin gives, which is no device's firmware.
bool IsPlaceholderTemplate(const Image& image);
inline constexpr std::string_view PlaceholderWarning =
    "this is the bundled placeholder template, not device firmware: do not flash\n";

}  // namespace sovrelin::tool
