// Whether an image's palette area (and, when asked, its template area) is
// exactly what the converter would write from a palette and a template.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/input_file.h"

namespace sovrelin::tool {

using PaletteBytes = std::array<std::uint8_t, PaletteEntryCount * PaletteEntrySize>;

// The palette area that the converter writes for this palette file, read by
// the converter's own reader. False with the reason when the converter would
// refuse the file. entries, when given, receives the number of entries read.
bool ConvertPalette(const std::string& name, bool rotate, PaletteBytes& area, std::string& error,
                    std::size_t* entries = nullptr);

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

}  // namespace sovrelin::tool
