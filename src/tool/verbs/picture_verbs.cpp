// The verbs that work on pictures: preview, and from-image.

#include <chrono>
#include <string>
#include <vector>

#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/files/output_file.h"
#include "tool/inspect/image_view.h"
#include "tool/palettes/jasc_writer.h"
#include "tool/pictures/picture.h"
#include "tool/pictures/png_encoder.h"
#include "tool/quantise/palette_maker.h"
#include "tool/quantise/remap.h"
#include "tool/verbs/file_kind.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

namespace {

// A line on standard error while the work goes on, where someone sees it and
// the work has taken more than a second; cleared at the end.
struct ProgressLine {
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point Shown;
    bool Terminal = false;
    std::size_t Width = 0;
    // The verb the line names.
    const char* Verb = "";
};
ProgressLine& Progress()
{
    // Made at the first use: its clock starts with the work.
    static ProgressLine progress;
    return progress;
}

void ShowProgress(const char* stage, double done)
{
    if (!Progress().Terminal) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - Progress().Started < std::chrono::seconds(1) || now - Progress().Shown < std::chrono::milliseconds(100)) {
        return;
    }
    Progress().Shown = now;
    std::string line = std::string(Progress().Verb) + ": " + std::string(stage) + " " +
                       std::to_string(static_cast<int>(done * 100)) + "%";
    const std::size_t width = line.size();
    line.resize(std::max(width, Progress().Width), ' ');
    Progress().Width = width;
    TextChannel& errors = Errors();
    EmitBytes(errors, "\r" + line);
    Flush(errors);
}

// The line is shown only where someone sees it: standard error a terminal.
void StartProgress(const char* verb)
{
    platform::FileHandle handle = platform::NoFile;
    Progress().Terminal = platform::StandardError(handle) && platform::IsTerminal(handle);
    Progress().Verb = verb;
}

void ClearProgress()
{
    if (Progress().Width > 0) {
        TextChannel& errors = Errors();
        EmitBytes(errors, "\r" + std::string(Progress().Width, ' ') + "\r");
        Flush(errors);
        Progress().Width = 0;
    }
}

}  // namespace

int RunPreview(const Arguments& arguments)
{
    const std::string& imageName = arguments.Operands[0];
    const std::string& pictureName = arguments.Operands[1];
    Image image{};
    std::string error;
    if (!LoadImageOperand(arguments, imageName, image, error)) {
        return InputError(error);
    }
    StartProgress("preview");
    ShowProgress("reading the picture", 0);
    Picture picture;
    if (!LoadPictureOperand(arguments, pictureName, {arguments.Background, !arguments.NoOrientation}, picture, error)) {
        ClearProgress();
        return InputError(error);
    }
    // The entries as the device shows them, in entry order.
    std::vector<Colour> palette;
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        palette.push_back(EntryColour(image, n, arguments.Rotated));
    }
    const Remapped remapped = Remap(picture, palette, arguments.Dither, ShowProgress);
    const std::size_t width = picture.Width;
    const std::size_t height = picture.Height;
    const PictureRemarks remarks = picture.Remarks;
    // The PNG is made without the picture, which is the larger of the two.
    picture = Picture{};
    ShowProgress("writing the PNG", 1);
    const std::vector<std::uint8_t> png = IndexedPng(remapped.Indices, width, height, palette);
    ClearProgress();
    if (png.empty()) {
        return InputError("the preview could not be encoded as PNG");
    }
    const std::string note = Shown(pictureName) + ": " + Grouped(width) + " x " + Grouped(height) + " pixels, " +
                             Grouped(remapped.DistinctColours) + " " +
                             Plural(remapped.DistinctColours, "distinct colour") + "\n" +
                             RemarkLines(Shown(pictureName), remarks) + "colour error through " + Shown(imageName) +
                             (arguments.Dither ? ", dithered" : "") + " (CIEDE2000): mean " +
                             TwoDecimals(remapped.MeanError) + ", largest " + TwoDecimals(remapped.LargestError) +
                             "\nentries used: " + std::to_string(remapped.EntriesUsed) + " of 256\n";
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (!WriteOutputFile(arguments.Out, arguments.Inputs, bytes, note, error)) {
        return InputError(error);
    }
    return Success;
}

int RunFromImage(const Arguments& arguments)
{
    const std::vector<std::string> pictures(arguments.Operands.begin(), arguments.Operands.end() - 1);
    StartProgress("from-image");
    std::string error;
    std::vector<Colour> kept;
    std::string keptNote;
    if (!arguments.Keep.empty()) {
        PaletteFormat format = PaletteFormat::Unknown;
        if (!ReadPaletteOfAnyFormat(arguments.Keep, PaletteFormat::Unknown, kept, format, error, &keptNote)) {
            return InputError(error);
        }
        if (kept.size() > arguments.Colours) {
            return InputError(Shown(arguments.Keep) + ": " + std::to_string(kept.size()) +
                              " colours to keep, more than the " + std::to_string(arguments.Colours) +
                              " the palette is to hold (--colours)");
        }
    }
    HistogramBuilder builder;
    std::vector<PictureColours> counts(pictures.size());
    std::string remarks;
    std::size_t pixels = 0;
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        ShowProgress("reading pictures", static_cast<double>(n) / static_cast<double>(pictures.size()));
        Picture picture;
        if (!LoadPictureOperand(arguments, pictures[n], {arguments.Background, !arguments.NoOrientation}, picture,
                                error)) {
            ClearProgress();
            return InputError(error);
        }
        AddPicture(builder, picture, counts[n]);
        pixels += picture.Pixels();
        remarks += RemarkLines(Shown(pictures[n]), picture.Remarks);
    }
    FinishHistogram(builder, counts);
    builder.Slots = ColourTable{};
    bool exact = false;
    const std::vector<Colour> palette = MakePalette(builder.Histogram, kept, arguments.Colours, exact, ShowProgress);
    ShowProgress("measuring the error", 1);
    const std::vector<double> errors = PictureErrors(builder.Histogram, counts, palette);
    ClearProgress();

    double mean = 0;
    std::size_t worst = 0;
    for (std::size_t n = 0; n < errors.size(); ++n) {
        mean += errors[n] / static_cast<double>(errors.size());
        worst = errors[n] > errors[worst] ? n : worst;
    }
    const std::size_t distinct = builder.Histogram.Colours.size();
    std::string note = "Made " + Counted(palette.size(), "colour") + " for " + Counted(pictures.size(), "picture") +
                       " (" + Grouped(pixels) + " " + Plural(pixels, "pixel") + ", " + Grouped(distinct) + " " +
                       Plural(distinct, "distinct colour") + "); mean error " + TwoDecimals(mean);
    if (pictures.size() > 1) {
        note += ", worst picture " + Shown(pictures[worst]) + " " + TwoDecimals(errors[worst]);
    }
    note += exact ? "; every colour kept exactly.\n" : ".\n";
    note += remarks + keptNote;
    if (!WriteOutputFile(arguments.Out, arguments.Inputs, JascTextOf(palette), note, error)) {
        return InputError(error);
    }
    return Success;
}

}  // namespace sovrelin::tool
