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
#include "tool/pictures/c_header.h"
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

// How a preview dithers, as --dither and --dither-strength say.
Dithering DitheringOf(const Arguments& arguments)
{
    return {arguments.Dither, static_cast<double>(arguments.DitherStrength) / 100};
}

// How the pictures are read: which pixels are transparent only where an
// entry is there to show them.
PictureOptions PictureOptionsOf(const Arguments& arguments)
{
    const bool keyed = arguments.TransparentEntry != NoKeyEntry;
    return {arguments.Background, !arguments.NoOrientation, !arguments.NoColourProfile, arguments.Jobs,
            static_cast<std::uint8_t>(keyed ? arguments.AlphaThreshold : 0)};
}

// The note's line on the transparent pixels, where an entry takes them.
std::string TransparentLine(const Arguments& arguments, std::size_t pixels)
{
    return Grouped(pixels) + " transparent " + Plural(pixels, "pixel") + " (alpha below " +
           std::to_string(arguments.AlphaThreshold) + ") " + (pixels == 1 ? "takes" : "take") + " entry " +
           std::to_string(arguments.TransparentEntry) + "\n";
}

// What a refusal for want of memory adds: work on more threads needs more.
std::string FewerJobs(const Arguments& arguments)
{
    const std::size_t jobs = arguments.Jobs == 0 ? DefaultThreads() : arguments.Jobs;
    return jobs > 1 ? "; fewer --jobs need less" : "";
}

// What a preview is shown through and how: the entries as the device shows
// them (all 256, which the PNG holds), how many of them pixels may take,
// whether the picture is dithered and written as bare entry numbers, and the
// image or palette the note names as what it is seen through.
struct PreviewPlan {
    std::vector<Colour> Entries;
    std::size_t Usable = PaletteEntryCount;
    Dithering Dither;
    PreviewForm Form = PreviewForm::Png;
    std::string Through;
    // Where the palette went to standard output, its previews' notes go to standard error.
    bool NotesToErrors = false;
    // The entry the transparent pixels take, and no other; NoKeyEntry for none.
    std::size_t Key = NoKeyEntry;
};

// Every preview carries preview's own mark, however it was made, so that
// preview and from-image --preview replace each other's files and write the
// same bytes.
constexpr std::string_view PreviewMark = "preview";

// A picture previewed through the plan into OUT: remapped and written, its
// note said. The picture is let go before its PNG is made. False with the
// reason.
bool PreviewPicture(const Arguments& arguments, const PreviewPlan& plan, Picture picture,
                    const std::string& pictureName, const std::string& out, const std::vector<std::string>& inputs,
                    std::string_view refusalIfChanged, ProgressLine& line, std::string& error)
{
    const std::vector<Colour> usable(plan.Entries.begin(),
                                     plan.Entries.begin() + static_cast<std::ptrdiff_t>(plan.Usable));
    Remapped remapped;
    try {
        remapped = Remap(picture, usable, plan.Dither, SettingsFor(arguments, picture.Pixels(), line), plan.Key);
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
    std::string named;
    if (plan.Form == PreviewForm::Raw) {
        bytes.assign(reinterpret_cast<const char*>(remapped.Indices.data()), remapped.Indices.size());
    } else if (plan.Form == PreviewForm::CHeader) {
        // Named after the file it is written to, as a C identifier.
        const std::string_view stem = out == StandardInputName ? std::string_view("picture") : StemOf(out);
        named = CIdentifierFor(stem);
        bytes = CHeaderOf(remapped.Indices, width, height, named, PreviewMark,
                          Shown(pictureName) + " through " + Shown(plan.Through) + ", " + Grouped(width) + " x " +
                              Grouped(height) + " entry numbers, row by row");
        if (named != stem) {
            named += " (" + Shown(std::string(stem)) + " is no C identifier)";
        }
    } else {
        Tell(ReportTo(line), "writing the PNG", 1);
        std::vector<std::uint8_t> png;
        try {
            png = IndexedPng(remapped.Indices, width, height, plan.Entries, PreviewMark);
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
                       "\n" + RemarkLines(Shown(pictureName), remarks) + "colour error through " + Shown(plan.Through) +
                       std::string(DitherModeRowOf(plan.Dither.Mode).Told) + " (CIEDE2000): mean " +
                       TwoDecimals(remapped.MeanError) + ", largest " + TwoDecimals(remapped.LargestError) +
                       "\nentries used: " + std::to_string(remapped.EntriesUsed) + " of " +
                       std::to_string(plan.Usable) + "\n";
    if (plan.Key != NoKeyEntry) {
        note += TransparentLine(arguments, remapped.TransparentPixels);
    }
    // Pixels that took the image's filler, past the palette it was made
    // from: a device mode of fewer entries has no such entry.
    const std::size_t filler = FillerStart(plan.Entries);
    if (plan.Usable == PaletteEntryCount && filler < PaletteEntryCount &&
        std::any_of(remapped.Indices.data(), remapped.Indices.data() + remapped.Indices.size(),
                    [&](std::uint8_t index) { return index >= filler; })) {
        const Colour& c = plan.Entries.back();
        note += "entries " + std::to_string(filler) + "-255 are the image's filler (" + std::to_string(c.Red) + " " +
                std::to_string(c.Green) + " " + std::to_string(c.Blue) + "); --entries " + std::to_string(filler) +
                " keeps to the palette\n";
    }
    if (plan.Form == PreviewForm::Raw) {
        note += Grouped(width) + " x " + Grouped(height) + " entries, " + Grouped(bytes.size()) + " " +
                Plural(bytes.size(), "byte") + "\n";
    } else if (plan.Form == PreviewForm::CHeader) {
        note += Grouped(width) + " x " + Grouped(height) + " entries as the array " + named + "\n";
    }
    return WriteOutputFile(out, inputs, bytes, note, error, refusalIfChanged, plan.NotesToErrors);
}

// Where a picture's preview goes in the folder: its name without its
// extension, the suffix, and the extension of what is written.
std::string PreviewName(const std::string& folder, const Arguments& arguments, const std::string& picture)
{
    std::string path = folder;
    if (path.find_last_of(platform::PathSeparators()) != path.size() - 1) {
        path += '/';
    }
    return path + std::string(StemOf(picture)) + arguments.Suffix + "." +
           std::string(PreviewFormRowOf(arguments.Form).Extension);
}

// The files the pictures' previews go to in the folder, checked before
// anything is read: standard input has no name to give one, and no two
// pictures, nor a picture and OUT, may be given the same. Empty with the reason.
std::vector<std::string> PreviewNames(const Arguments& arguments, const std::string& folder,
                                      const std::vector<std::string>& pictures, const std::string& verbUsage,
                                      std::string& error)
{
    std::vector<std::string> outs;
    for (const std::string& picture : pictures) {
        if (picture == StandardInputName) {
            error = "standard input (-) has no name to give its preview in " + Shown(folder) + ": " + verbUsage;
            return {};
        }
        outs.push_back(PreviewName(folder, arguments, picture));
        for (std::size_t n = 0; n + 1 < outs.size(); ++n) {
            if (platform::SameFileName(outs[n], outs.back())) {
                error = Shown(pictures[n]) + " and " + Shown(picture) + " would both be previewed as " +
                        Shown(outs.back()) + ": give them other names, or preview them apart";
                return {};
            }
        }
    }
    return outs;
}

// The check of one preview written into a folder, as preview's own OUT is
// checked: the replacement rule, and never one of the run's inputs.
OutputCheck CheckPreviewFile(const Arguments& arguments, const std::string& folder, const std::string& out,
                             const std::vector<std::string>& inputs)
{
    Arguments one = arguments;
    one.Verb = PreviewMark;
    one.Usage = "IMAGE PICTURE... OUT.png";
    one.Product = "its preview";
    one.Writes = OutputKind::Png;
    one.TakesTo = true;
    one.ToName.clear();
    one.Out = out;
    one.Inputs = inputs;
    one.IntoFolder = false;
    one.Folder = folder;
    return CheckOutputKind(one);
}

// The last line of previews into a folder: "previewed 38 of 40 pictures; 2 failed".
std::string PreviewedLine(std::size_t pictures, std::size_t failed)
{
    return "previewed " + std::to_string(pictures - failed) + " of " + Counted(pictures, "picture") +
           (failed > 0 ? "; " + std::to_string(failed) + " failed" : "") + "\n";
}

bool IsFolder(const std::string& name)
{
    platform::PathInfo info;
    return platform::LookUpPath(name.c_str(), info) == 0 && info.Kind == platform::PathKind::Directory;
}

// What the previews of from-image --preview DIR go to, checked as preview
// checks its own: DIR an existing folder, a name for each picture, none of
// them OUT or an input, each one the replacement rule lets be written.
bool PreviewChecks(const Arguments& arguments, const std::vector<std::string>& pictures, std::vector<std::string>& outs,
                   std::vector<OutputCheck>& checks, std::string& error)
{
    const std::string& folder = arguments.PreviewFolder;
    if (!IsFolder(folder)) {
        error = "--preview needs an existing folder to write the previews into, and " + Shown(folder) + " is not one";
        return false;
    }
    outs = PreviewNames(arguments, folder, pictures, "make its palette without --preview", error);
    if (outs.empty()) {
        return false;
    }
    std::vector<std::string> inputs = arguments.Inputs;
    inputs.push_back(arguments.Out);
    for (std::size_t n = 0; n < outs.size(); ++n) {
        if (platform::SameFileName(outs[n], arguments.Out)) {
            error = Shown(pictures[n]) + " would be previewed as " + Shown(outs[n]) +
                    ", where from-image writes its palette: name OUT otherwise";
            return false;
        }
        checks.push_back(CheckPreviewFile(arguments, folder, outs[n], inputs));
        if (!checks.back().Refusal.empty()) {
            error = checks.back().Refusal;
            return false;
        }
    }
    return true;
}

// The palette with the transparent entry put in at its place, entries
// before it filled, where the pictures gave too few, with the last colour
// (a copy that no pixel takes over the first).
std::vector<Colour> WithKeyEntry(std::vector<Colour> palette, std::size_t key, Colour colour)
{
    if (palette.size() < key) {
        palette.resize(key, palette.empty() ? colour : palette.back());
    }
    palette.insert(palette.begin() + static_cast<std::ptrdiff_t>(key), colour);
    return palette;
}

// The most that from-image keeps of the pictures for their previews; a
// picture past it is read again for its own.
constexpr std::size_t HeldPicturesBudget = std::size_t{1} << 30;

// Whether a picture is kept for its preview, within the budget; counted when it is.
bool HoldsFor(std::size_t& heldBytes, const Picture& picture)
{
    const std::size_t bytes = 3 * picture.Pixels() + picture.Transparent.size();
    if (bytes > HeldPicturesBudget - heldBytes) {
        return false;
    }
    heldBytes += bytes;
    return true;
}

}  // namespace

int RunPreview(const Arguments& arguments)
{
    const std::string& imageName = arguments.Operands[0];
    const std::vector<std::string> pictures(arguments.Operands.begin() + 1, arguments.Operands.end() - 1);
    const bool intoFolder = IsFolder(arguments.Out);
    if (!intoFolder && pictures.size() > 1) {
        return InputError("preview writes several pictures into a folder, and " + Shown(arguments.Out) +
                          " is not one: preview IMAGE PICTURE... DIR");
    }
    // Every name is checked before anything is written.
    std::string error;
    std::vector<std::string> outs(pictures.size(), arguments.Out);
    if (intoFolder) {
        outs = PreviewNames(arguments, arguments.Out, pictures, "preview it to a file", error);
        if (outs.empty()) {
            return InputError(error);
        }
    }
    Image image{};
    if (!LoadImageOperand(arguments, imageName, image, error)) {
        return InputError(error);
    }
    // The entries as the device shows them, in entry order.
    PreviewPlan plan{{}, arguments.Entries, DitheringOf(arguments), arguments.Form, imageName};
    plan.Key = arguments.TransparentEntry;
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        plan.Entries.push_back(EntryColour(image, n, arguments.Rotated));
    }
    ProgressLine progress;
    StartProgress(progress, "preview");
    std::size_t failed = 0;
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        if (intoFolder) {
            progress.Prefix = "picture " + std::to_string(n + 1) + " of " + std::to_string(pictures.size()) + ": ";
        }
        const std::vector<std::string> inputs{imageName, pictures[n]};
        const OutputCheck check = intoFolder ? CheckPreviewFile(arguments, arguments.Out, outs[n], inputs)
                                             : OutputCheck{{}, arguments.OutRefusalIfChanged};
        error = check.Refusal;
        Picture picture;
        if (error.empty()) {
            Tell(ReportTo(progress), "reading the picture", 0);
        }
        if (error.empty() && LoadPictureOperand(arguments, pictures[n], PictureOptionsOf(arguments), picture, error) &&
            PreviewPicture(arguments, plan, std::move(picture), pictures[n], outs[n], inputs, check.RefusalIfChanged,
                           progress, error)) {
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
        Emit(Output(), PreviewedLine(pictures.size(), failed));
    }
    return failed == 0 ? Success : Trouble;
}

int RunFromImage(const Arguments& arguments)
{
    const std::vector<std::string> pictures(arguments.Operands.begin(), arguments.Operands.end() - 1);
    std::string error;
    // The previews' files are checked before any work, as a single OUT is.
    const bool previewing = !arguments.PreviewFolder.empty();
    std::vector<std::string> previewOuts;
    std::vector<OutputCheck> previewChecks;
    if (previewing && !PreviewChecks(arguments, pictures, previewOuts, previewChecks, error)) {
        return InputError(error);
    }
    ProgressLine progress;
    StartProgress(progress, "from-image");
    std::vector<Colour> kept;
    std::string keptNote;
    if (!arguments.Keep.empty()) {
        PaletteFormat format = PaletteFormat::Unknown;
        Palette keep;
        if (!ReadPaletteOfAnyFormat(arguments.Keep, PaletteFormat::Unknown, keep, format, error, &keptNote)) {
            return InputError(error);
        }
        kept = keep.Colours;
        const bool keyOutside = arguments.TransparentEntry != NoKeyEntry && arguments.TransparentEntry >= kept.size();
        if (kept.size() + (keyOutside ? 1 : 0) > arguments.Colours) {
            return InputError(Shown(arguments.Keep) + ": " + std::to_string(kept.size()) + " colours to keep" +
                              (keyOutside ? " and the transparent entry" : "") + ", more than the " +
                              std::to_string(arguments.Colours) + " the palette is to hold (--colours)");
        }
    }
    // A transparent entry is kept out of the pictures' choice: its colour
    // is the kept one where --keep covers it, else the background.
    const bool keyed = arguments.TransparentEntry != NoKeyEntry;
    std::vector<Colour> keptForPictures = kept;
    Colour keyColour = arguments.Background;
    if (keyed && arguments.TransparentEntry < kept.size()) {
        keyColour = kept[arguments.TransparentEntry];
        keptForPictures.erase(keptForPictures.begin() + static_cast<std::ptrdiff_t>(arguments.TransparentEntry));
    }
    HistogramBuilder builder;
    ColourHistogram histogram;
    std::vector<PictureColours> counts(pictures.size());
    std::string remarks;
    std::size_t pixels = 0;
    std::vector<Colour> palette;
    std::vector<double> errors;
    bool exact = false;
    // The pictures kept for their previews, so that each is read once.
    std::vector<Picture> held(previewing ? pictures.size() : 0);
    std::size_t heldBytes = 0;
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
            // A palette that keeps every colour of its only picture needs no weights.
            const std::size_t exactColours =
                pictures.size() == 1 ? arguments.Colours - (keyed ? 1 : 0) - keptForPictures.size() : 0;
            AddPicture(builder, picture, counts[n], SettingsFor(arguments, picture.Pixels(), progress), exactColours);
            pixels += picture.Pixels();
            // A picture given twice is one picture to tell of.
            if (std::find(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(n), pictures[n]) ==
                pictures.begin() + static_cast<std::ptrdiff_t>(n)) {
                remarks += RemarkLines(Shown(pictures[n]), picture.Remarks);
            }
            if (previewing && HoldsFor(heldBytes, picture)) {
                held[n] = std::move(picture);
            }
        }
        working =
            Counted(pictures.size(), "picture") + " of " + Grouped(pixels) + " " + Plural(pixels, "pixel") + " in all";
        histogram = FinishHistogram(builder, counts);
        const QuantiseSettings settings = SettingsFor(arguments, pixels, progress);
        palette = MakePalette(histogram, keptForPictures, arguments.Colours - (keyed ? 1 : 0), exact, settings);
        Tell(settings.Progress, "measuring the error", 1);
        // A palette that keeps every colour shows each one as it is; the
        // transparent entry shows none of them.
        errors =
            exact ? std::vector<double>(pictures.size(), 0.0) : PictureErrors(histogram, counts, palette, settings);
        if (keyed) {
            palette = WithKeyEntry(palette, arguments.TransparentEntry, keyColour);
        }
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
    std::size_t transparent = pixels;
    for (const PictureColours& picture : counts) {
        transparent -= picture.Pixels;
    }
    // What the palette was made from is let go before the previews.
    histogram = ColourHistogram{};
    counts = std::vector<PictureColours>{};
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
    if (keyed) {
        note += "Entry " + std::to_string(arguments.TransparentEntry) + " (" + std::to_string(keyColour.Red) + " " +
                std::to_string(keyColour.Green) + " " + std::to_string(keyColour.Blue) +
                ") is for transparent pixels, no picture's colour: preview with --transparent-entry " +
                std::to_string(arguments.TransparentEntry) + ".\n" + TransparentLine(arguments, transparent);
    }
    note += keptNote;
    if (!arguments.Keep.empty()) {
        note += KeptColoursNote(arguments.Keep, kept, arguments.Colours);
    }
    if (!WritePaletteOut(arguments, Palette{palette, {}, {}, 0}, note, error)) {
        return InputError(error);
    }
    if (!previewing) {
        return Success;
    }
    // Each picture's preview through the image that sovrelin makes of the
    // palette: its colours first, the converter's black filler after them.
    PreviewPlan plan{palette,        palette.size(), DitheringOf(arguments),
                     arguments.Form, arguments.Out,  arguments.Out == "-"};
    plan.Entries.resize(PaletteEntryCount, Colour{0, 0, 0});
    plan.Key = arguments.TransparentEntry;
    if (arguments.EntriesGiven) {
        plan.Usable = arguments.Entries;
    }
    std::vector<std::string> inputs = arguments.Inputs;
    inputs.push_back(arguments.Out);
    StartProgress(progress, "from-image");
    std::size_t failed = 0;
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        progress.Prefix = "preview " + std::to_string(n + 1) + " of " + std::to_string(pictures.size()) + ": ";
        // A picture that the memory could not hold is read again.
        if (held[n].Pixels() == 0 &&
            !LoadPictureOperand(arguments, pictures[n], PictureOptionsOf(arguments), held[n], error)) {
            ++failed;
            ClearProgress(progress);
            Complain(error);
            continue;
        }
        if (!PreviewPicture(arguments, plan, std::move(held[n]), pictures[n], previewOuts[n], inputs,
                            previewChecks[n].RefusalIfChanged, progress, error)) {
            ++failed;
            ClearProgress(progress);
            Complain(error);
        }
    }
    ClearProgress(progress);
    Emit(plan.NotesToErrors ? Errors() : Output(), PreviewedLine(pictures.size(), failed));
    return failed == 0 ? Success : Trouble;
}

}  // namespace sovrelin::tool
