// The verbs that read palettes: import, from other programs, and lint, as
// the converter reads them.

#include <algorithm>
#include <string>
#include <vector>

#include "tool/input_file.h"
#include "tool/output_file.h"
#include "tool/palette_files.h"
#include "tool/palette_import.h"
#include "tool/palette_reading.h"
#include "tool/tool_text.h"
#include "tool/verb_table.h"

namespace sovrelin::tool {

namespace {

// Larger than any palette a paint program writes, and small enough to hold.
constexpr std::size_t MaxPaletteFileBytes = 64UL << 20U;

}  // namespace

// Each step works on the result of the one before: read, bring to UTF-8, recognise, parse, check
// the count, write. The first failure returns InputError, and nothing is written before the last
// step.
int RunImport(const Arguments& arguments)
{
    const std::string& input = arguments.Operands[0];
    std::string error;
    std::vector<std::uint8_t> bytes;
    // Allowing one byte more than the limit lets the next check tell a file of exactly the limit
    // from a larger one.
    if (!ReadInputFile(input, MaxPaletteFileBytes + 1, bytes, error)) {
        return InputError(error);
    }
    if (bytes.size() > MaxPaletteFileBytes) {
        return InputError(Shown(input) + ": too large for a palette file");
    }
    // Done before recognition, so that the recogniser and the parser see the same bytes.
    if (!AsUtf8Text(bytes, error)) {
        return InputError(Shown(input) + ": " + error);
    }
    // A format named in the arguments wins; the content is examined only when none was.
    const PaletteFormat format = arguments.Format != PaletteFormat::Unknown ? arguments.Format : RecogniseFormat(bytes);
    if (format == PaletteFormat::Unknown) {
        return InputError(Shown(input) + ": " + UnknownFormatReason(bytes));
    }
    const FormatRow& row = RowOf(format);
    std::vector<Colour> colours;
    if (!ParsePalette(format, bytes, colours, error)) {
        return InputError(Shown(input) + ": " + error + " (format: " + std::string(row.Title) + ")");
    }
    if (colours.empty()) {
        return InputError(Shown(input) + ": the palette holds no colours");
    }
    // Kept before the list is shortened, because the note still has to give the full count.
    const std::size_t found = colours.size();
    if (found > PaletteEntryCount && !arguments.Truncate) {
        return InputError(Shown(input) + ": " + std::to_string(found) + " colours, and an image holds at most 256; " +
                          (format == PaletteFormat::PaletteImage
                               ? std::string("this looks like a picture, not a palette image: use from-image")
                               : std::string("--truncate takes the first 256")));
    }
    // Only ever shortens: 300 colours become 256, and 12 stay 12.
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

namespace sovrelin::tool {

// Returns InputError when the file cannot be read or would be refused, Success when there are no
// findings, and Different when there are some. A second operand of "y" leaves the rotation off.
int RunLint(const Arguments& arguments)
{
    const std::string& name = arguments.Operands[0];
    // As the converter reads its second argument: exactly "Y" rotates.
    const bool rotate = arguments.Operands.size() == 2 && arguments.Operands[1] == "Y";
    PaletteReading reading;
    std::string error;
    if (!ReadPaletteFile(name, rotate, reading, error)) {
        return InputError(error);
    }
    // Separate from the failure above: here the file was read, and the refusal is the converter's
    // own.
    if (!reading.Accepted) {
        return InputError(Shown(name) + ": " + reading.Refusal + "; sovrelin would refuse it");
    }
    const std::string entries = std::to_string(reading.Entries) + (reading.Entries == 1 ? " entry" : " entries");
    TextChannel& output = Output();
    if (reading.Findings.empty()) {
        Emit(output, Shown(name) + ": sovrelin reads it as it looks: " + entries + ".\n");
        return Success;
    }
    // Findings do not stop the reading, so the number of entries is given along with them.
    Emit(output, Shown(name) + ": sovrelin reads " + entries + ", and not as the file looks:\n");
    for (const std::string& finding : reading.Findings) {
        Emit(output, "  " + finding + "\n");
    }
    return Different;
}

}  // namespace sovrelin::tool
