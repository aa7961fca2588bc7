// Palettes from the formats that paint programs keep them in (GIMP, Paint.NET,
// hex lists, Adobe colour tables, RIFF palettes, JASC-PAL), recognised from
// their content and turned into a list of colours for a JASC-PAL file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/image_view.h"

namespace sovrelin::tool {

enum class PaletteFormat { Unknown, Gimp, PaintNet, HexList, AdobeTable, Riff, Jasc };

struct FormatName {
    PaletteFormat Format;
    std::string_view Option;  // the name --format takes
    std::string_view Title;   // what the tool calls it when it reports
};

// Every format the importer reads, in the order they are recognised.
const std::vector<FormatName>& PaletteFormats();
// The format a --format name gives, Unknown for none.
PaletteFormat FormatOfOption(std::string_view option);
std::string_view TitleOf(PaletteFormat format);

// The format the content shows, Unknown when it shows none.
PaletteFormat RecogniseFormat(const std::vector<std::uint8_t>& bytes);

// Reads the colours of a file in one of the formats other than JASC-PAL,
// which is read by the converter's own reader instead. False with the reason,
// naming the line (text) or the byte offset (binary).
bool ParsePalette(PaletteFormat format, const std::vector<std::uint8_t>& bytes, std::vector<Colour>& colours,
                  std::string& error);

}  // namespace sovrelin::tool
