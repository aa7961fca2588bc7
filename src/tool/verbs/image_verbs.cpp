// The verbs that look at an image: show, check, png and decode.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/command_line.h"
#include "platform/platform.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/files/output_file.h"
#include "tool/inspect/image_view.h"
#include "tool/inspect/palette_check.h"
#include "tool/inspect/swatch_sheet.h"
#include "tool/palettes/converter_reading.h"
#include "tool/verbs/file_kind.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

namespace {

// An unset variable and one set to nothing both come back as an empty view, so callers need no
// null check. The view points into the environment's own storage and is good only while the
// environment is left unchanged.
std::string_view Environment(const char* name)
{
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread
    return value != nullptr ? value : "";
}

// Swatches only where someone sees them and has not asked for none.
bool ColourWanted()
{
    platform::FileHandle handle = platform::NoFile;
    // The order matters: StandardOutput fills the handle that IsTerminal then tests, and
    // EnableTerminalColours comes last so that it is called only when the earlier tests have
    // passed. NO_COLOR counts with any value that is not empty, even "0".
    return platform::StandardOutput(handle) && platform::IsTerminal(handle) && Environment("NO_COLOR").empty() &&
           Environment("TERM") != "dumb" && platform::EnableTerminalColours(handle);
}

ColourDepth TerminalDepth()
{
    const std::string_view depth = Environment("COLORTERM");
    // The match is exact and in this letter case; any other value, or none, falls back to the
    // 256-colour palette.
    return depth == "truecolor" || depth == "24bit" ? ColourDepth::TrueColour : ColourDepth::Palette256;
}

}  // namespace

int RunShow(const Arguments& arguments)
{
    // Unlike the other verbs here, which index Operands directly and so rely on the operand being
    // there, show can run without one.
    const std::string name = arguments.Operands.empty() ? "vexapal.bin" : arguments.Operands[0];
    Image image{};
    std::string error;
    if (!LoadImageOperand(arguments, name, image, error)) {
        return InputError(error);
    }
    TextChannel& output = Output();
    Emit(output, Shown(name) + (arguments.Rotated ? " (colours read as stored with Y)\n" : "\n"));
    Emit(output, Summary(image));
    Emit(output, "\n");
    // Plain is tested first, so a plain listing never reaches the call that switches the
    // terminal's colours on.
    if (!arguments.Plain && ColourWanted()) {
        Emit(output, SwatchGrid(image, arguments.Rotated, TerminalDepth()));
    } else {
        Emit(output, PlainListing(image, arguments.Rotated));
    }
    return Success;
}

// Everything is read before the first line is written, so an input that cannot be read gives an
// error and no half report. The verdict then gathers in one flag while each part of the report is
// still written.
int RunCheck(const Arguments& arguments)
{
    const std::string& imageName = arguments.Operands[0];
    const std::string& paletteName = arguments.Operands[1];
    // The third operand is optional, and without it the palette is compared as N. A word that does
    // not ask for rotation also compares as N, which the warning further down can point out.
    const bool rotate = arguments.Operands.size() == 3 && AsksForRotation(arguments.Operands[2]);
    Image image{};
    std::string error;
    if (!LoadImageOperand(arguments, imageName, image, error)) {
        return InputError(error);
    }
    PaletteReading reading;
    if (!ReadPaletteFile(paletteName, rotate, reading, error)) {
        return InputError(error);
    }
    // A file that was read can still be refused as a palette; Area is used only past this test.
    if (!reading.Accepted) {
        return InputError(PaletteRefusal(paletteName, reading));
    }
    const PaletteBytes& area = reading.Area;
    std::vector<std::uint8_t> templateBytes;
    if (!arguments.Template.empty() && !ReadInputFile(arguments.Template, MaxTemplateBytes, templateBytes, error)) {
        return InputError(error);
    }

    TextChannel& output = Output();
    Emit(output, Shown(imageName) + " against 'sovrelin " + Shown(paletteName) + (rotate ? " Y'" : " N'") + ":\n");
    const std::string warning = arguments.Operands.size() == 3 ? RotationWordWarning(arguments.Operands[2]) : "";
    if (!warning.empty()) {
        Emit(output, "(compared with N, as " + warning + ")\n");
    }
    Emit(output, DifferenceReport(image, area, OtherRotation(area), rotate));
    // The report above is given both rotations, but only the one asked for decides the result: an
    // image that matches just the other one still counts as different.
    bool same = DifferingEntries(image, area).empty();
    if (!arguments.Template.empty()) {
        bool templateSame = false;
        // The template is reported on even when the palette already differs, and its result is
        // joined in afterwards, so one run tells of both.
        Emit(output, TemplateReport(image, templateBytes, arguments.Template, templateSame));
        same = same && templateSame;
    }
    // Findings are only mentioned here and leave the exit status alone; lint is the verb that
    // returns Different for them.
    if (!reading.Findings.empty()) {
        Emit(output,
             "The palette has lines that sovrelin reads differently from how they look: see "
             "'sovrelin-tool lint " +
                 Shown(paletteName) + "'.\n");
    }
    // An image made from the placeholder is never fit to flash, however well
    // its palette matches: a check that gates the flashing must fail on it.
    const bool placeholder = IsPlaceholderTemplate(image);
    if (placeholder) {
        Emit(output, PlaceholderWarning);
    }
    return same && !placeholder ? Success : Different;
}

int RunPng(const Arguments& arguments)
{
    Image image{};
    std::string error;
    if (!LoadImageOperand(arguments, arguments.Operands[0], image, error)) {
        return InputError(error);
    }
    const std::vector<std::uint8_t> png = SheetPng(image, arguments.Rotated, arguments.Verb);
    // An empty result means that encoding failed. Stopping here keeps OUT from being written with
    // nothing in it.
    if (png.empty()) {
        return InputError("the PNG sheet could not be encoded");
    }
    // The view borrows the bytes of png, which must outlive the write. The length is passed
    // explicitly because PNG data contains zero bytes.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (!WriteOutputFile(arguments.Out, arguments.Inputs, bytes, "", error, arguments.OutRefusalIfChanged)) {
        return InputError(error);
    }
    return Success;
}

int RunDecode(const Arguments& arguments)
{
    Image image{};
    std::string error;
    if (!LoadImageOperand(arguments, arguments.Operands[0], image, error)) {
        return InputError(error);
    }
    Palette entries;
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        // Every entry is taken, filler included: an image made from 16 colours still decodes to
        // 256, the last 240 of them filler. Only Colours is filled; the palette gets no names.
        entries.Colours.push_back(EntryColour(image, n, arguments.Rotated));
    }
    if (!WritePaletteOut(arguments, entries, "", error)) {
        return InputError(error);
    }
    return Success;
}

}  // namespace sovrelin::tool
