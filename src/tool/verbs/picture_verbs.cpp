// The verbs that work on pictures: preview, and from-image.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tool/base/parallel.h"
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
#include "tool/verbs/progress_line.h"
#include "tool/verbs/replacement.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

namespace {

// What the kept colours leave the pictures: nothing, when they fill every
// entry; and which of them repeat an earlier one, numbered from 0 as show
// and preview number the entries. Empty when there is nothing to say.
std::string KeptColoursNote(const std::string& keepName, const std::vector<Colour>& kept, std::size_t colours)
{
    std::string note;
    std::vector<std::string> runs;
    std::size_t distinct = 0;
    for (std::size_t n = 0; n < kept.size(); ++n) {
        const bool repeat = std::find(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(n), kept[n]) !=
                            kept.begin() + static_cast<std::ptrdiff_t>(n);
        if (!repeat) {
            ++distinct;
            continue;
        }
        std::size_t last = n;
        while (last + 1 < kept.size() &&
               std::find(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(last + 1), kept[last + 1]) !=
                   kept.begin() + static_cast<std::ptrdiff_t>(last + 1)) {
            ++last;
        }
        runs.push_back(last == n ? std::to_string(n) : std::to_string(n) + "-" + std::to_string(last));
        n = last;
    }
    if (!runs.empty()) {
        const std::vector<std::string_view> views(runs.begin(), runs.end());
        note += Shown(keepName) + ": " +
                (runs.size() == 1 && runs[0].find('-') == std::string::npos
                     ? "entry " + runs[0] + " repeats an earlier colour"
                     : "entries " + Joined(views, ", ") + " repeat earlier colours") +
                ": " + Grouped(distinct) + " distinct\n";
    }
    if (kept.size() >= colours) {
        note += Shown(keepName) + ": its " + Counted(kept.size(), "colour") + (kept.size() == 1 ? " fills" : " fill") +
                " every entry (--colours " + std::to_string(colours) + "), so the pictures chose no colour\n";
    }
    return note;
}

}  // namespace

namespace {

// The first entry of the image's filler, the run of one colour that its
// trailing entries repeat, which the converter leaves after a palette of
// fewer than 256 colours; 256 where there is none (a run of one is none).
std::size_t FillerStart(const std::vector<Colour>& entries)
{
    std::size_t start = entries.size();
    while (start > 0 && entries[start - 1] == entries.back()) {
        --start;
    }
    return entries.size() - start >= 2 ? start : entries.size();
}

// How the quantiser works on so many pixels: its threads as --jobs says,
// one for a small picture; telling the progress line.
QuantiseSettings SettingsFor(const Arguments& arguments, std::size_t pixels, ProgressLine& line)
{
    QuantiseSettings settings;
    settings.Threads = ThreadsFor(arguments.Jobs, pixels);
    settings.Progress = ReportTo(line);
    return settings;
}

// How the pictures are read.
PictureOptions PictureOptionsOf(const Arguments& arguments)
{
    return {arguments.Background, !arguments.NoOrientation, !arguments.NoColourProfile, arguments.Jobs};
}

// What a refusal for want of memory adds: work on more threads needs more.
std::string FewerJobs(const Arguments& arguments)
{
    const std::size_t jobs = arguments.Jobs == 0 ? DefaultThreads() : arguments.Jobs;
    return jobs > 1 ? "; fewer --jobs need less" : "";
}

// One picture previewed through the entries into OUT: read, remapped and
// written, its note said. False with the reason.
bool PreviewOne(const Arguments& arguments, const std::vector<Colour>& entries, const std::string& pictureName,
                const std::string& out, std::string_view refusalIfChanged, ProgressLine& line, std::string& error)
{
    const std::string& imageName = arguments.Operands[0];
    Tell(ReportTo(line), "reading the picture", 0);
    Picture picture;
    if (!LoadPictureOperand(arguments, pictureName, PictureOptionsOf(arguments), picture, error)) {
        return false;
    }
    // Only the entries --entries leaves may be taken; the PNG keeps all 256.
    const std::vector<Colour> usable(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(arguments.Entries));
    Remapped remapped;
    try {
        remapped = Remap(picture, usable, arguments.Dither, SettingsFor(arguments, picture.Pixels(), line));
    } catch (const std::bad_alloc&) {
        error = Shown(pictureName) + ": not enough memory to preview it (" + Grouped(picture.Width) + " x " +
                Grouped(picture.Height) + " pixels)" + FewerJobs(arguments);
        return false;
    }
    const std::size_t width = picture.Width;
    const std::size_t height = picture.Height;
    const PictureRemarks remarks = picture.Remarks;
    // The PNG is made without the picture, which is the larger of the two.
    picture = Picture{};
    std::string bytes;
    if (arguments.Raw) {
        bytes.assign(reinterpret_cast<const char*>(remapped.Indices.data()), remapped.Indices.size());
    } else {
        Tell(ReportTo(line), "writing the PNG", 1);
        std::vector<std::uint8_t> png;
        try {
            png = IndexedPng(remapped.Indices, width, height, entries, arguments.Verb);
        } catch (const std::bad_alloc&) {
            png.clear();
        }
        if (png.empty()) {
            error = Shown(pictureName) + ": the preview could not be encoded as PNG";
            return false;
        }
        bytes.assign(png.begin(), png.end());
    }
    std::string note = Shown(pictureName) + ": " + Grouped(width) + " x " + Grouped(height) + " pixels, " +
                       Grouped(remapped.DistinctColours) + " " + Plural(remapped.DistinctColours, "distinct colour") +
                       "\n" + RemarkLines(Shown(pictureName), remarks) + "colour error through " + Shown(imageName) +
                       (arguments.Dither ? ", dithered" : "") + " (CIEDE2000): mean " +
                       TwoDecimals(remapped.MeanError) + ", largest " + TwoDecimals(remapped.LargestError) +
                       "\nentries used: " + std::to_string(remapped.EntriesUsed) + " of " +
                       std::to_string(arguments.Entries) + "\n";
    // Pixels that took the image's filler, past the palette it was made
    // from: a device mode of fewer entries has no such entry.
    const std::size_t filler = FillerStart(entries);
    if (arguments.Entries == PaletteEntryCount && filler < PaletteEntryCount &&
        std::any_of(remapped.Indices.data(), remapped.Indices.data() + remapped.Indices.size(),
                    [&](std::uint8_t index) { return index >= filler; })) {
        const Colour& c = entries.back();
        note += "entries " + std::to_string(filler) + "-255 are the image's filler (" + std::to_string(c.Red) + " " +
                std::to_string(c.Green) + " " + std::to_string(c.Blue) + "); --entries " + std::to_string(filler) +
                " keeps to the palette\n";
    }
    if (arguments.Raw) {
        note += Grouped(width) + " x " + Grouped(height) + " entries, " + Grouped(bytes.size()) + " " +
                Plural(bytes.size(), "byte") + "\n";
    }
    return WriteOutputFile(out, {imageName, pictureName}, bytes, note, error, refusalIfChanged);
}

// Where a picture's preview goes in the folder: its name without its
// extension, the suffix, and the extension of what is written.
std::string PreviewName(const Arguments& arguments, const std::string& picture)
{
    std::string folder = arguments.Out;
    if (folder.find_last_of(platform::PathSeparators()) != folder.size() - 1) {
        folder += '/';
    }
    return folder + std::string(StemOf(picture)) + arguments.Suffix + (arguments.Raw ? ".raw" : ".png");
}

}  // namespace

int RunPreview(const Arguments& arguments)
{
    const std::string& imageName = arguments.Operands[0];
    const std::vector<std::string> pictures(arguments.Operands.begin() + 1, arguments.Operands.end() - 1);
    platform::PathInfo info;
    const bool intoFolder =
        platform::LookUpPath(arguments.Out.c_str(), info) == 0 && info.Kind == platform::PathKind::Directory;
    if (!intoFolder && pictures.size() > 1) {
        return InputError("preview writes several pictures into a folder, and " + Shown(arguments.Out) +
                          " is not one: preview IMAGE PICTURE... DIR");
    }
    // Every name is checked before anything is written.
    std::vector<std::string> outs;
    for (const std::string& picture : pictures) {
        if (!intoFolder) {
            outs.push_back(arguments.Out);
            continue;
        }
        if (picture == StandardInputName) {
            return InputError("standard input (-) has no name to give its preview in " + Shown(arguments.Out) +
                              ": preview it to a file");
        }
        outs.push_back(PreviewName(arguments, picture));
        for (std::size_t n = 0; n + 1 < outs.size(); ++n) {
            if (platform::SameFileName(outs[n], outs.back())) {
                return InputError(Shown(pictures[n]) + " and " + Shown(picture) + " would both be previewed as " +
                                  Shown(outs.back()) + ": give them other names, or preview them apart");
            }
        }
    }
    Image image{};
    std::string error;
    if (!LoadImageOperand(arguments, imageName, image, error)) {
        return InputError(error);
    }
    // The entries as the device shows them, in entry order.
    std::vector<Colour> entries;
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        entries.push_back(EntryColour(image, n, arguments.Rotated));
    }
    ProgressLine progress;
    StartProgress(progress, "preview");
    std::size_t failed = 0;
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        if (intoFolder) {
            progress.Prefix = "picture " + std::to_string(n + 1) + " of " + std::to_string(pictures.size()) + ": ";
        }
        // Each file in the folder as OUT is checked: the replacement rule, and
        // never one of the run's inputs.
        Arguments one = arguments;
        one.Out = outs[n];
        one.Inputs = {imageName, pictures[n]};
        one.IntoFolder = false;
        one.Folder = arguments.Out;
        const OutputCheck check = intoFolder ? CheckOutputKind(one) : OutputCheck{{}, arguments.OutRefusalIfChanged};
        error = check.Refusal;
        if (error.empty() &&
            PreviewOne(arguments, entries, pictures[n], outs[n], check.RefusalIfChanged, progress, error)) {
            continue;
        }
        ++failed;
        ClearProgress(progress);
        if (!intoFolder) {
            return InputError(error);
        }
        Complain(error);
        StartProgress(progress, "preview");
    }
    ClearProgress(progress);
    if (intoFolder) {
        Emit(Output(), "previewed " + std::to_string(pictures.size() - failed) + " of " +
                           Counted(pictures.size(), "picture") +
                           (failed > 0 ? "; " + std::to_string(failed) + " failed" : "") + "\n");
    }
    return failed == 0 ? Success : Trouble;
}

int RunFromImage(const Arguments& arguments)
{
    const std::vector<std::string> pictures(arguments.Operands.begin(), arguments.Operands.end() - 1);
    ProgressLine progress;
    StartProgress(progress, "from-image");
    std::string error;
    std::vector<Colour> kept;
    std::string keptNote;
    if (!arguments.Keep.empty()) {
        PaletteFormat format = PaletteFormat::Unknown;
        Palette keep;
        if (!ReadPaletteOfAnyFormat(arguments.Keep, PaletteFormat::Unknown, keep, format, error, &keptNote)) {
            return InputError(error);
        }
        kept = keep.Colours;
        if (kept.size() > arguments.Colours) {
            return InputError(Shown(arguments.Keep) + ": " + std::to_string(kept.size()) +
                              " colours to keep, more than the " + std::to_string(arguments.Colours) +
                              " the palette is to hold (--colours)");
        }
    }
    HistogramBuilder builder;
    ColourHistogram histogram;
    std::vector<PictureColours> counts(pictures.size());
    std::string remarks;
    std::size_t pixels = 0;
    std::vector<Colour> palette;
    std::vector<double> errors;
    bool exact = false;
    // What the work is on, for a refusal for want of memory.
    std::string working;
    try {
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            Tell(ReportTo(progress), "reading pictures", static_cast<double>(n) / static_cast<double>(pictures.size()));
            Picture picture;
            if (!LoadPictureOperand(arguments, pictures[n], PictureOptionsOf(arguments), picture, error)) {
                ClearProgress(progress);
                return InputError(error);
            }
            working = Shown(pictures[n]) + " (" + Grouped(picture.Width) + " x " + Grouped(picture.Height) + " pixels)";
            AddPicture(builder, picture, counts[n], SettingsFor(arguments, picture.Pixels(), progress));
            pixels += picture.Pixels();
            // A picture given twice is one picture to tell of.
            if (std::find(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(n), pictures[n]) ==
                pictures.begin() + static_cast<std::ptrdiff_t>(n)) {
                remarks += RemarkLines(Shown(pictures[n]), picture.Remarks);
            }
        }
        working =
            Counted(pictures.size(), "picture") + " of " + Grouped(pixels) + " " + Plural(pixels, "pixel") + " in all";
        histogram = FinishHistogram(builder, counts);
        const QuantiseSettings settings = SettingsFor(arguments, pixels, progress);
        palette = MakePalette(histogram, kept, arguments.Colours, exact, settings);
        Tell(settings.Progress, "measuring the error", 1);
        errors = PictureErrors(histogram, counts, palette, settings);
    } catch (const std::bad_alloc&) {
        ClearProgress(progress);
        return InputError("not enough memory to make the palette, at " + working + FewerJobs(arguments));
    }
    ClearProgress(progress);

    double mean = 0;
    std::size_t worst = 0;
    for (std::size_t n = 0; n < errors.size(); ++n) {
        mean += errors[n] / static_cast<double>(errors.size());
        worst = errors[n] > errors[worst] ? n : worst;
    }
    const std::size_t distinct = histogram.Colours.size();
    // What was done to the pictures comes first, then what was made of them.
    std::string note = remarks + "Made " + Counted(palette.size(), "colour") + " for " +
                       Counted(pictures.size(), "picture") + " (" + Grouped(pixels) + " " + Plural(pixels, "pixel") +
                       ", " + Grouped(distinct) + " " + Plural(distinct, "distinct colour") + "); mean error " +
                       TwoDecimals(mean);
    if (pictures.size() > 1) {
        note += ", worst picture " + Shown(pictures[worst]) + " " + TwoDecimals(errors[worst]);
    }
    note += exact ? "; every colour kept exactly.\n" : ".\n";
    if (palette.size() < arguments.Colours) {
        note += "The pictures hold fewer colours than --colours " + std::to_string(arguments.Colours) +
                " asks for: the palette holds " + Counted(palette.size(), "colour") + ".\n";
    }
    // The image holds the palette as its first entries, and filler after them.
    if (palette.size() < PaletteEntryCount) {
        note += palette.size() == 1 ? std::string("The image's entry 0 holds it")
                                    : "The image's entries 0-" + std::to_string(palette.size() - 1) + " hold them";
        note += ": preview with --entries " + std::to_string(palette.size()) + ".\n";
    }
    note += keptNote;
    if (!arguments.Keep.empty()) {
        note += KeptColoursNote(arguments.Keep, kept, arguments.Colours);
    }
    if (!WritePaletteOut(arguments, Palette{palette, {}, {}, 0}, note, error)) {
        return InputError(error);
    }
    return Success;
}

}  // namespace sovrelin::tool
