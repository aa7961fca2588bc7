// sovrelin-tool: see, check and prepare an image before it is flashed. It
// reuses the converter's image layout and palette reader and never changes
// what the converter does.

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tool/image_view.h"
#include "tool/input_file.h"
#include "tool/output_file.h"
#include "tool/palette_check.h"
#include "tool/palette_files.h"
#include "tool/palette_import.h"
#include "tool/tool_text.h"

#ifndef SOVRELIN_VERSION
// Has to be a string literal, because Run joins it to the literals on either side of it at compile
// time.
#define SOVRELIN_VERSION "unknown"
#endif

namespace sovrelin::tool {

namespace {

// These values are the exit statuses the help text promises, so a change here needs the same
// change there.
constexpr int Success = 0;
constexpr int Different = 1;
constexpr int Trouble = 2;

// Printed as it stands. The verbs and options named here are matched by hand in Run and
// ParseArguments, so all three have to change together.
constexpr std::string_view Help =
    "Usage: sovrelin-tool VERB [OPERANDS] [OPTIONS]\n"
    "See, check and prepare a palette image (vexapal.bin) before it is flashed.\n"
    "\n"
    "  show [IMAGE] [--rotated] [--plain]\n"
    "      a summary and the 256 colours: swatches on a terminal, one line per\n"
    "      entry otherwise or with --plain\n"
    "  check IMAGE PALETTE [Y|N] [--template FILE]\n"
    "      whether IMAGE holds what 'sovrelin PALETTE Y|N' writes; with\n"
    "      --template also its template area\n"
    "  png IMAGE OUT.png [--rotated]\n"
    "      a sheet of 16 x 16 swatches, entry 0 at the top left\n"
    "  decode IMAGE OUT.pal [--rotated]\n"
    "      the 256 entries as a JASC-PAL file\n"
    "  import INPUT OUT.pal [--format NAME] [--truncate]\n"
    "      a palette from a paint program as a JASC-PAL file; the format is\n"
    "      recognised from the content, or named: gpl, paintnet, hex, act, riff,\n"
    "      jasc; --truncate takes the first 256 colours of a longer palette\n"
    "\n"
    "IMAGE is vexapal.bin when show is given none. --rotated reads each entry as\n"
    "'sovrelin ... Y' stores it (blue, green, red). OUT may be - for standard output.\n"
    "NO_COLOR turns colour off; COLORTERM=truecolor gives 24-bit colour.\n"
    "\n"
    "Exit status: 0 success, 1 check found a difference, 2 bad usage or input.\n"
    "  --help     this text\n"
    "  --version  the version\n";

// One set of fields serves every verb. ParseArguments rejects an option that doesn't belong to the
// verb, so a field of another verb keeps its default and needs no test later.
struct Arguments {
    std::vector<std::string> Operands;
    bool Rotated = false;
    bool Plain = false;
    std::string Template;
    // Kept apart from the name, so that an empty name given with --template still counts as the
    // option being given.
    bool HasTemplate = false;
    // Empty means that Import recognises the format from the content; otherwise it is a name
    // FormatOfOption has already accepted.
    std::string Format;
    bool Truncate = false;
};

// For a wrong command line: adds the pointer to --help, which InputError leaves out because there
// the command was well formed and a file or its content was the trouble.
int UsageError(const std::string& text)
{
    Complain(text);
    Complain("try 'sovrelin-tool --help'");
    return Trouble;
}

int InputError(const std::string& text)
{
    Complain(text);
    return Trouble;
}

// Options may stand before or after the operands; "--" ends them.
bool ParseArguments(const std::vector<std::string>& words, std::string_view verb, Arguments& arguments,
                    std::string& error)
{
    // Once set, every later word is an operand, so "-- -odd.bin" names a file that starts with a
    // dash.
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" has to pass as an operand, since it stands for standard output as OUT.
        if (optionsEnded || word == "-" || !word.starts_with("-")) {
            arguments.Operands.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--rotated" && verb != "check" && verb != "import") {
            arguments.Rotated = true;
        } else if (word == "--plain" && verb == "show") {
            arguments.Plain = true;
        } else if (word == "--template" && verb == "check") {
            if (i + 1 == words.size()) {
                error = "--template needs a file name";
                return false;
            }
            // Steps past the value, which would otherwise be read again as an operand. It is taken
            // whatever it looks like, even with a leading dash.
            arguments.Template = words[++i];
            arguments.HasTemplate = true;
        } else if (word == "--format" && verb == "import") {
            // The name is tested here, before any file is opened, so a misspelt format is a usage
            // error and Import can convert the name again without a test.
            if (i + 1 == words.size() || FormatOfOption(words[i + 1]) == PaletteFormat::Unknown) {
                error = "--format needs one of: gpl, paintnet, hex, act, riff, jasc";
                return false;
            }
            arguments.Format = words[++i];
        } else if (word == "--truncate" && verb == "import") {
            arguments.Truncate = true;
        } else {
            error = "unknown option '" + word + "' for " + std::string(verb);
            return false;
        }
    }
    return true;
}

// A variable that is set but empty counts as not set.
bool EnvironmentSet(const char* name)
{
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): one thread
    return value != nullptr && *value != '\0';
}

// The order matters: the terminal is switched to colours last, once standard output is known to be
// a terminal and NO_COLOR is unset. If the switch fails, Show falls back to the plain listing.
bool ColourWanted()
{
    platform::FileHandle handle = platform::NoFile;
    return platform::StandardOutput(handle) && platform::IsTerminal(handle) && !EnvironmentSet("NO_COLOR") &&
           platform::EnableTerminalColours(handle);
}

// Only the exact values "truecolor" and "24bit" choose 24-bit colour; an unset or different
// COLORTERM gives the 256-colour palette.
ColourDepth TerminalDepth()
{
    const char* value = std::getenv("COLORTERM");  // NOLINT(concurrency-mt-unsafe): one thread
    const std::string_view depth = value != nullptr ? value : "";
    return depth == "truecolor" || depth == "24bit" ? ColourDepth::TrueColour : ColourDepth::Palette256;
}

int Show(const Arguments& arguments)
{
    if (arguments.Operands.size() > 1) {
        return UsageError("show takes one image at most");
    }
    const std::string name = arguments.Operands.empty() ? "vexapal.bin" : arguments.Operands[0];
    Image image{};
    std::string error;
    if (!LoadImage(name, image, error)) {
        return InputError(error);
    }
    // Reached only with a loaded image, so a failed load puts none of the summary on standard
    // output.
    TextChannel& output = Output();
    Emit(output, name + (arguments.Rotated ? " (colours read as stored with Y)\n" : "\n"));
    Emit(output, Summary(image));
    Emit(output, "\n");
    if (!arguments.Plain && ColourWanted()) {
        Emit(output, SwatchGrid(image, arguments.Rotated, TerminalDepth()));
    } else {
        Emit(output, PlainListing(image, arguments.Rotated));
    }
    return Success;
}

// Loads the image, the converted palette and the optional template before it reports anything, so
// unreadable input ends with status 2 and no partial report. The entries and the template area are
// then judged separately, and a difference in either gives status 1.
int Check(const Arguments& arguments)
{
    if (arguments.Operands.size() < 2 || arguments.Operands.size() > 3) {
        return UsageError("check needs IMAGE PALETTE and optionally Y or N");
    }
    const std::string& imageName = arguments.Operands[0];
    const std::string& paletteName = arguments.Operands[1];
    // As the converter reads its second argument: exactly "Y" rotates.
    const bool rotate = arguments.Operands.size() == 3 && arguments.Operands[2] == "Y";
    Image image{};
    std::string error;
    if (!LoadImage(imageName, image, error)) {
        return InputError(error);
    }
    PaletteBytes area{};
    if (!ConvertPalette(paletteName, rotate, area, error)) {
        return InputError(error);
    }
    std::vector<std::uint8_t> templateBytes;
    if (arguments.HasTemplate && !ReadInputFile(arguments.Template, MaxTemplateBytes, templateBytes, error)) {
        return InputError(error);
    }

    TextChannel& output = Output();
    Emit(output, imageName + " against 'sovrelin " + paletteName + (rotate ? " Y'" : " N'") + ":\n");
    Emit(output, DifferenceReport(image, area, OtherRotation(area), rotate));
    bool same = DifferingEntries(image, area).empty();
    if (arguments.HasTemplate) {
        const auto expected = TemplateAreaOf(templateBytes);
        std::size_t at = 0;
        // Stops at the first difference, or at the end of the template area when there is none.
        // The area is compared with the image from byte 0 on.
        while (at < expected.size() && expected.at(at) == image.at(at)) {
            ++at;
        }
        if (at == expected.size()) {
            Emit(output, "The template area matches " + arguments.Template + ".\n");
        } else {
            // Overrides a palette that matched; the other branch leaves the flag alone, so a
            // matching template can't hide differing entries.
            same = false;
            Emit(output, "The template area differs from " + arguments.Template + " first at byte " +
                             std::to_string(at) + ": the image has " + std::to_string(image.at(at)) +
                             ", the template gives " + std::to_string(expected.at(at)) + ".\n");
        }
    }
    return same ? Success : Different;
}

// Serves both png and decode, and treats any verb but "png" as decode, so Run must pass no others.
int MakeFile(const Arguments& arguments, std::string_view verb)
{
    if (arguments.Operands.size() != 2) {
        return UsageError(std::string(verb) + " needs IMAGE and OUT");
    }
    Image image{};
    std::string error;
    if (!LoadImage(arguments.Operands[0], image, error)) {
        return InputError(error);
    }
    std::string bytes;
    if (verb == "png") {
        const std::vector<std::uint8_t> png = SheetPng(image, arguments.Rotated);
        // An empty result is how SheetPng's failure shows; without this test an empty file would
        // be written.
        if (png.empty()) {
            return InputError("the PNG sheet could not be encoded");
        }
        bytes.assign(png.begin(), png.end());
    } else {
        bytes = JascText(image, arguments.Rotated);
    }
    // Comes last, so an image that can't be loaded or encoded leaves the output file untouched.
    if (!WriteOutputFile(arguments.Operands[1], bytes, error)) {
        return InputError(error);
    }
    return Success;
}

// Larger than any palette a paint program writes, and small enough to hold.
constexpr std::size_t MaxPaletteFileBytes = 64UL << 20U;

// Reads the input, settles the format, gathers the colours, limits their number and writes them as
// JASC-PAL. The note about the import follows only after the file was written.
int Import(const Arguments& arguments)
{
    if (arguments.Operands.size() != 2) {
        return UsageError("import needs INPUT and OUT");
    }
    const std::string& input = arguments.Operands[0];
    const std::string& out = arguments.Operands[1];
    std::vector<std::uint8_t> bytes;
    std::string error;
    // One byte more than allowed is asked for, so that the size test below can tell a file of
    // exactly 67108864 bytes from a longer one.
    if (!ReadInputFile(input, MaxPaletteFileBytes + 1, bytes, error)) {
        return InputError(error);
    }
    if (bytes.size() > MaxPaletteFileBytes) {
        return InputError(input + ": too large for a palette file");
    }
    const PaletteFormat format = arguments.Format.empty() ? RecogniseFormat(bytes) : FormatOfOption(arguments.Format);
    std::vector<Colour> colours;
    switch (format) {
    case PaletteFormat::Unknown:
        return InputError(input +
                          ": not a palette format sovrelin-tool recognises (GIMP, Paint.NET, hex list, Adobe colour "
                          "table, RIFF, JASC-PAL); name it with --format");
    case PaletteFormat::Jasc: {
        // Read by the converter's own reader, so that the colours are the ones it would take.
        PaletteBytes area{};
        std::size_t count = 0;
        // Goes by the file's name rather than the bytes read above, which served to recognise the
        // format here. The false asks for unrotated entries.
        if (!ConvertPalette(input, false, area, error, &count)) {
            return InputError(error);
        }
        for (std::size_t n = 0; n < count; ++n) {
            // Entry n takes bytes 3n to 3n + 2: entry 5 comes from bytes 15, 16 and 17.
            colours.push_back({area.at(3 * n), area.at(3 * n + 1), area.at(3 * n + 2)});
        }
        break;
    }
    default:
        if (!ParsePalette(format, bytes, colours, error)) {
            return InputError(input + ": " + error + " (format: " + std::string(TitleOf(format)) + ")");
        }
        break;
    }
    if (colours.empty()) {
        return InputError(input + ": the palette holds no colours");
    }
    // Kept from before the cut, for the refusal and for the note at the end.
    const std::size_t found = colours.size();
    if (found > PaletteEntryCount && !arguments.Truncate) {
        return InputError(input + ": " + std::to_string(found) + " colours, and an image holds at most 256; " +
                          "--truncate takes the first 256");
    }
    // The minimum keeps a short palette at its own length, as resize would otherwise pad it: 10
    // colours stay 10, while 300 with --truncate become 256.
    colours.resize(std::min(found, PaletteEntryCount));
    if (!WriteOutputFile(out, JascTextOf(colours), error)) {
        return InputError(error);
    }
    // Said on standard error when the palette itself went to standard output.
    std::string note = "Imported " + std::to_string(colours.size()) + (colours.size() == 1 ? " colour" : " colours") +
                       " from " + input + " (" + std::string(TitleOf(format)) + ")";
    note += found > colours.size() ? ", the first 256 of " + std::to_string(found) + ".\n" : ".\n";
    if (out == "-") {
        TextChannel& errors = Errors();
        Emit(errors, note);
        // main flushes standard output alone at the end, so a note left pending here would be
        // lost.
        Flush(errors);
    } else {
        Emit(Output(), note);
    }
    return Success;
}

int Run(const std::vector<std::string>& words)
{
    if (words.empty()) {
        return UsageError("no verb given: show, check, png, decode or import");
    }
    const std::string& verb = words[0];
    if (verb == "--help" || verb == "-h") {
        Emit(Output(), Help);
        return Success;
    }
    if (verb == "--version") {
        Emit(Output(), "sovrelin-tool " SOVRELIN_VERSION "\n");
        return Success;
    }
    // Checked before the options, whose meaning depends on the verb. It also ensures that
    // MakeFile, the last call below, gets only png or decode.
    if (verb != "show" && verb != "check" && verb != "png" && verb != "decode" && verb != "import") {
        return UsageError("unknown verb '" + verb + "': show, check, png, decode or import");
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    for (const std::string& word : rest) {
        // Looked for ahead of the real parsing, so help wins over any other mistake on the line,
        // and even after "--" or as the value of an option.
        if (word == "--help" || word == "-h") {
            Emit(Output(), Help);
            return Success;
        }
    }
    Arguments arguments;
    std::string error;
    if (!ParseArguments(rest, verb, arguments, error)) {
        return UsageError(error);
    }
    if (verb == "show") {
        return Show(arguments);
    }
    if (verb == "check") {
        return Check(arguments);
    }
    if (verb == "import") {
        return Import(arguments);
    }
    return MakeFile(arguments, verb);
}

}  // namespace

}  // namespace sovrelin::tool

int main(int argc, char** argv)
{
    using namespace sovrelin::tool;
    sovrelin::platform::StartProcess(argc, argv);
    // Stays at failure until Run returns a status of its own.
    int status = Trouble;
    try {
        // Skips the program's name; with argc 0 the range is empty instead of running backwards.
        const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
        status = Run(words);
    } catch (const std::bad_alloc&) {
        Complain("out of memory");
        status = Trouble;
    }
    TextChannel& output = Output();
    // Short output is still pending at this point, as Emit writes only large pieces. A write that
    // failed earlier is reported here too, because the channel remembers it.
    if (!Flush(output)) {
        // Nothing that was meant for standard output got there, whatever else went well.
        Complain("standard output: cannot write: " + ReasonOf(output.FailureCode));
        // Replaces even a check's status 1, since its report didn't arrive.
        status = Trouble;
    }
    sovrelin::platform::ExitProcess(status);
}
