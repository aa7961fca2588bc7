// The verbs that read palettes from other programs: import.

#include <algorithm>
#include <string>
#include <vector>

#include "tool/input_file.h"
#include "tool/output_file.h"
#include "tool/palette_files.h"
#include "tool/palette_import.h"
#include "tool/tool_text.h"
#include "tool/verb_table.h"

namespace sovrelin::tool {

namespace {

// Larger than any palette a paint program writes, and small enough to hold.
constexpr std::size_t MaxPaletteFileBytes = 64UL << 20U;

std::string KnownTitles()
{
    std::string titles;
    for (const FormatRow& row : FormatTable()) {
        titles.append(titles.empty() ? "" : ", ").append(row.Title);
    }
    return titles;
}

}  // namespace

int RunImport(const Arguments& arguments)
{
    const std::string& input = arguments.Operands[0];
    std::string error;
    std::vector<std::uint8_t> bytes;
    if (!ReadInputFile(input, MaxPaletteFileBytes + 1, bytes, error)) {
        return InputError(error);
    }
    if (bytes.size() > MaxPaletteFileBytes) {
        return InputError(Shown(input) + ": too large for a palette file");
    }
    const PaletteFormat format = arguments.Format != PaletteFormat::Unknown ? arguments.Format : RecogniseFormat(bytes);
    if (format == PaletteFormat::Unknown) {
        return InputError(Shown(input) + ": not a palette format sovrelin-tool recognises (" + KnownTitles() +
                          "); name it with --format");
    }
    const FormatRow& row = RowOf(format);
    std::vector<Colour> colours;
    if (!ParsePalette(format, bytes, colours, error)) {
        return InputError(Shown(input) + ": " + error + " (format: " + std::string(row.Title) + ")");
    }
    if (colours.empty()) {
        return InputError(Shown(input) + ": the palette holds no colours");
    }
    const std::size_t found = colours.size();
    if (found > PaletteEntryCount && !arguments.Truncate) {
        return InputError(Shown(input) + ": " + std::to_string(found) + " colours, and an image holds at most 256; " +
                          "--truncate takes the first 256");
    }
    colours.resize(std::min(found, PaletteEntryCount));
    std::string note = "Imported " + std::to_string(colours.size()) + (colours.size() == 1 ? " colour" : " colours") +
                       " from " + Shown(input) + " (" + std::string(row.Title) + ")";
    note += found > colours.size() ? ", the first 256 of " + std::to_string(found) + ".\n" : ".\n";
    if (!WriteOutputFile(arguments.Out, arguments.Inputs, JascTextOf(colours), note, error)) {
        return InputError(error);
    }
    return Success;
}

}  // namespace sovrelin::tool
