// Palettes in the formats that paint programs keep them in (JASC-PAL, GIMP,
// Paint.NET, hex lists, Adobe swatch exchange, Photoshop swatches, palette
// images, RIFF palettes, Adobe colour tables): recognised from their content
// and read into a list of colours, and written back from one, each format
// one row of a table with its reader and its writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

enum class PaletteFormat {
    Unknown,
    Gimp,
    PaintNet,
    HexList,
    AdobeTable,
    Riff,
    Jasc,
    SwatchExchange,
    PhotoshopSwatches,
    PaletteImage
};

// A palette as its file holds it: the colours in order and, where the format
// keeps them (GIMP, Adobe swatch exchange, Photoshop swatches), each
// colour's name, the palette's own name and the columns a paint program
// lays it out in.
struct Palette {
    std::vector<Colour> Colours;
    std::vector<std::string> Names;  // one a colour, empty where it has none; or none at all
    std::string Name;                // empty for none
    std::size_t Columns = 0;         // 0 where the file says none
};

// The name of colour n, empty for none.
std::string_view ColourName(const Palette& palette, std::size_t n);

// What a writer needs beside the palette: the name to give it where the
// format holds one and the palette has none of its own, and the verb whose
// mark a file with room for one carries.
struct PaletteWriting {
    std::string Name;
    std::string_view Verb;
};

// One row per format: adding a format is adding a row.
struct FormatRow {
    PaletteFormat Format;
    std::string_view Option;  // the name --format takes
    std::string_view Title;   // what the tool calls it when it reports
    // Whether the content shows this format.
    bool (*Recognise)(const std::vector<std::uint8_t>& bytes);
    // The colours; false with the reason, naming the line (text) or the byte
    // offset (binary).
    // note: what the reader did that the user should know, such as values
    // read by a writer's own convention; empty for nothing.
    bool (*Parse)(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& note, std::string& error);
    // The ending of a file name that says this format, in lower case and
    // without the dot.
    std::string_view Extension;
    // Bytes that are no text, which a terminal is never given.
    bool Binary;
    // The file's bytes, as the format's own programs write it; false with the
    // reason where the format cannot hold these colours.
    bool (*Write)(const Palette& palette, const PaletteWriting& writing, std::string& bytes, std::string& error);
    // Whether a file of this format, by its first bytes, was written by the
    // tool: its mark is there. nullptr where the format has no room for one.
    bool (*Marked)(const std::vector<std::uint8_t>& head);
};

// Every format the importer reads, in the order they are recognised.
const std::vector<FormatRow>& FormatTable();
// The row of a --format name, in any case; nullptr for none.
const FormatRow* FormatNamed(std::string_view option);
const FormatRow& FormatRowOf(PaletteFormat format);

// The format the content shows, Unknown when it shows none.
PaletteFormat RecogniseFormat(const std::vector<std::uint8_t>& bytes);

// The row whose extension a file name ends in, in any letter case; nullptr
// for a name whose ending no row owns.
const FormatRow* FormatOfName(std::string_view name);

// The format a palette verb writes to OUT: the one --to names (when not
// Unknown), else the one OUT's extension says, else JASC-PAL.
const FormatRow& OutputFormatFor(std::string_view out, PaletteFormat to);

// The mark a text format written by the tool carries: "sovrelin-tool import".
std::string ToolMark(std::string_view verb);

// A text in UTF-16 (after a byte-order mark of either order) as the same text
// in UTF-8, which every text format then reads; other bytes as they are.
// False for UTF-16 that is cut short, with the reason.
bool AsUtf8Text(std::vector<std::uint8_t>& bytes, std::string& error);

// Why a file of no known format cannot be imported, and what to do instead:
// a kind of file that is no palette, or a text that one of the formats could
// read when named with --format.
std::string UnknownFormatReason(const std::vector<std::uint8_t>& bytes);

// The colours of a file in a known format.
// note, when given, receives what the reader did that the user should know.
bool ParsePalette(PaletteFormat format, const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& error,
                  std::string* note = nullptr);

// A palette file in any format import reads, recognised unless format names
// it; false with a message naming the file. note, when given, receives what
// the reader did that the user should know, naming the file; empty for nothing.
bool ReadPaletteOfAnyFormat(const std::string& name, PaletteFormat format, Palette& palette, PaletteFormat& found,
                            std::string& error, std::string* note = nullptr);

}  // namespace sovrelin::tool
