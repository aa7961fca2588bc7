// The verbs that read palettes: import, from other programs, and lint, as
// the converter reads them.

#include <algorithm>
#include <string>
#include <vector>

#include "console/command_line.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/files/output_file.h"
#include "tool/palettes/converter_reading.h"
#include "tool/palettes/jasc_writer.h"
#include "tool/palettes/palette_formats.h"
#include "tool/verbs/file_kind.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

// The colour limit depends on the format written, not the one read, so the output format is
// settled before the count is judged.
int RunImport(const Arguments& arguments)
{
    const std::string& input = arguments.Operands[0];
    std::string error;
    Palette palette;
    PaletteFormat format = PaletteFormat::Unknown;
    std::string readingNote;
    if (!ReadPaletteOfAnyFormat(input, arguments.Format, palette, format, error, &readingNote)) {
        return InputError(error);
    }
    const FormatRow& row = FormatRowOf(format);
    const FormatRow& written = OutputFormatFor(arguments.Out, arguments.To);
    std::vector<Colour>& colours = palette.Colours;
    // Taken before any cut, since both the refusal and the note need the count the file really
    // held.
    const std::size_t found = colours.size();
    // JASC-PAL is for the converter, which takes at most 256 entries; another
    // format holds the palette whole, where it can.
    if (found > PaletteEntryCount && !arguments.Truncate && written.Format == PaletteFormat::Jasc) {
        // With 300 colours and no --truncate, JASC-PAL output is refused here, while another
        // output format goes on with all 300. A palette image with too many colours is pointed to
        // from-image instead of to --truncate.
        return InputError(Shown(input) + ": " + std::to_string(found) + " colours, and an image holds at most 256; " +
                          (format == PaletteFormat::PaletteImage
                               ? std::string("this looks like a picture, not a palette image: use from-image")
                               : std::string("--truncate takes the first 256")));
    }
    if (arguments.Truncate) {
        // The cut applies to any output format. Taking the smaller count keeps resize from padding
        // a short palette with made-up entries: 300 colours become 256, and 40 stay 40.
        colours.resize(std::min(found, PaletteEntryCount));
        // There may be fewer names than colours, so the list is only ever shortened: 10 names
        // beside 256 colours stay 10.
        palette.Names.resize(std::min(palette.Names.size(), colours.size()));
    }
    std::string note =
        "Imported " + Counted(colours.size(), "colour") + " from " + Shown(input) + " (" + std::string(row.Title) + ")";
    // Added only when something was cut, as in "Imported 256 colours ..., the first 256 of 300".
    note += found > colours.size() ? ", the first 256 of " + std::to_string(found) : "";
    note += written.Format == PaletteFormat::Jasc ? ".\n" : ", written as " + std::string(written.Title) + ".\n";
    note += readingNote;
    if (!WritePaletteOut(arguments, palette, note, error)) {
        return InputError(error);
    }
    return Success;
}

// Success means no findings and no warning about the second operand; either one gives Different,
// and a palette that cannot be read or is refused gives an input error.
int RunLint(const Arguments& arguments)
{
    const std::string& name = arguments.Operands[0];
    const bool rotate = arguments.Operands.size() == 2 && AsksForRotation(arguments.Operands[1]);
    PaletteReading reading;
    std::string error;
    if (!ReadPaletteFile(name, rotate, reading, error)) {
        return InputError(error);
    }
    if (!reading.Accepted) {
        return InputError(PaletteRefusal(name, reading));
    }
    const std::string entries = Counted(reading.Entries, "entry", "entries");
    TextChannel& output = Output();
    // A second argument that looks like yes and is not Y is the converter's
    // quietest trap: it is a finding of its own.
    const std::string warning = arguments.Operands.size() == 2 ? RotationWordWarning(arguments.Operands[1]) : "";
    // The two kinds of finding are independent, which leaves four outcomes: neither, the warning
    // alone, the file's findings alone, or both, where the warning follows the list.
    if (reading.Findings.empty() && warning.empty()) {
        Emit(output, Shown(name) + ": sovrelin reads it as it looks: " + entries + ".\n");
        return Success;
    }
    if (reading.Findings.empty()) {
        Emit(output, Shown(name) + ": sovrelin reads it as it looks: " + entries + "; but " + warning + ".\n");
        // The file itself reads well here, yet the status is Different, so a script that tests it
        // notices the mistaken word.
        return Different;
    }
    Emit(output, Shown(name) + ": sovrelin reads " + entries + ", and not as the file looks:\n");
    for (const std::string& finding : reading.Findings) {
        Emit(output, "  " + finding + "\n");
    }
    if (!warning.empty()) {
        Emit(output, "And " + warning + ".\n");
    }
    return Different;
}

}  // namespace sovrelin::tool
