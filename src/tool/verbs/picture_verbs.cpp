// The verbs that work on pictures: preview, and from-image.

#include <algorithm>
#include <array>
#include <bit>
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
// entry is there to show them; an animation's every frame, or its first.
PictureOptions PictureOptionsOf(const Arguments& arguments, bool allFrames)
{
    const bool keyed = arguments.TransparentEntry != NoKeyEntry;
    return {arguments.Background,
            !arguments.NoOrientation,
            !arguments.NoColourProfile,
            arguments.Jobs,
            static_cast<std::uint8_t>(keyed ? arguments.AlphaThreshold : 0),
            allFrames};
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

// A picture remapped through the plan, and the bytes of its preview in the
// plan's form for OUT; named is the C header's array, with why its name
// had to change.
struct MadePreview {
    Remapped Shown;
    std::size_t Width = 0;
    std::size_t Height = 0;
    PictureRemarks Remarks;
    std::string Bytes;
    std::string Named;
};

// The picture is let go before its PNG is made. False with the reason.
// known, where given, is the picture's colours as the palette's making
// showed them.
bool MakePreview(const Arguments& arguments, const PreviewPlan& plan, Picture picture, const std::string& pictureName,
                 const std::string& out, ProgressLine& line, MadePreview& made, std::string& error,
                 KnownColours* known = nullptr)
{
    const std::vector<Colour> usable(plan.Entries.begin(),
                                     plan.Entries.begin() + static_cast<std::ptrdiff_t>(plan.Usable));
    try {
        made.Shown =
            Remap(picture, usable, plan.Dither, SettingsFor(arguments, picture.Pixels(), line), plan.Key, known);
    } catch (const std::bad_alloc&) {
        error = Shown(pictureName) + ": not enough memory to preview it (" + Grouped(picture.Width) + " x " +
                Grouped(picture.Height) + " pixels)" + FewerJobs(arguments);
        return false;
    }
    const std::size_t width = picture.Width;
    const std::size_t height = picture.Height;
    made.Width = width;
    made.Height = height;
    made.Remarks = picture.Remarks;
    // The PNG is made without the picture, which is the larger of the two.
    picture = Picture{};
    const LargeBytes& indices = made.Shown.Indices;
    if (plan.Form == PreviewForm::Raw) {
        made.Bytes.assign(reinterpret_cast<const char*>(indices.data()), indices.size());
    } else if (plan.Form == PreviewForm::CHeader) {
        // Named after the file it is written to, as a C identifier.
        const std::string_view stem = out == StandardInputName ? std::string_view("picture") : StemOf(out);
        made.Named = CIdentifierFor(stem);
        made.Bytes = CHeaderOf(indices, width, height, made.Named, PreviewMark,
                               Shown(pictureName) + " through " + Shown(plan.Through) + ", " + Grouped(width) + " x " +
                                   Grouped(height) + " entry numbers, row by row");
        if (made.Named != stem) {
            made.Named += " (" + Shown(std::string(stem)) + " is no C identifier)";
        }
    } else {
        Tell(ReportTo(line), "writing the PNG", 1);
        std::vector<std::uint8_t> png;
        try {
            png = IndexedPng(indices, width, height, plan.Entries, PreviewMark);
        } catch (const std::bad_alloc&) {
            png.clear();
        }
        if (png.empty()) {
            error = Shown(pictureName) + ": the preview could not be encoded as PNG";
            return false;
        }
        made.Bytes.assign(png.begin(), png.end());
    }
    return true;
}

// The note's lines on the error, the entries used and the transparent
// pixels, for one picture or every frame of one.
std::string ErrorLines(const Arguments& arguments, const PreviewPlan& plan, const Remapped& shown)
{
    std::string lines =
        "colour error through " + Shown(plan.Through) + std::string(DitherModeRowOf(plan.Dither.Mode).Told) +
        " (CIEDE2000): mean " + TwoDecimals(shown.MeanError) + ", largest " + TwoDecimals(shown.LargestError) +
        "\nentries used: " + std::to_string(shown.EntriesUsed) + " of " + std::to_string(plan.Usable) + "\n";
    if (plan.Key != NoKeyEntry) {
        lines += TransparentLine(arguments, shown.TransparentPixels);
    }
    // Pixels that took the image's filler, past the palette it was made
    // from: a device mode of fewer entries has no such entry.
    const std::size_t filler = FillerStart(plan.Entries);
    if (plan.Usable == PaletteEntryCount && filler < PaletteEntryCount &&
        std::any_of(shown.Indices.begin(), shown.Indices.end(), [&](std::uint8_t index) { return index >= filler; })) {
        const Colour& c = plan.Entries.back();
        lines += "entries " + std::to_string(filler) + "-255 are the image's filler (" + std::to_string(c.Red) + " " +
                 std::to_string(c.Green) + " " + std::to_string(c.Blue) + "); --entries " + std::to_string(filler) +
                 " keeps to the palette\n";
    }
    return lines;
}

// The note's line on what the form holds, for a raw or C preview.
std::string FormLine(const PreviewPlan& plan, const MadePreview& made)
{
    if (plan.Form == PreviewForm::Raw) {
        return Grouped(made.Width) + " x " + Grouped(made.Height) + " entries, " + Grouped(made.Bytes.size()) + " " +
               Plural(made.Bytes.size(), "byte") + "\n";
    }
    if (plan.Form == PreviewForm::CHeader) {
        return Grouped(made.Width) + " x " + Grouped(made.Height) + " entries as the array " + made.Named + "\n";
    }
    return "";
}

// A picture previewed through the plan into OUT: remapped and written, its
// note said. False with the reason.
bool PreviewPicture(const Arguments& arguments, const PreviewPlan& plan, Picture picture,
                    const std::string& pictureName, const std::string& out, const std::vector<std::string>& inputs,
                    std::string_view refusalIfChanged, ProgressLine& line, std::string& error,
                    KnownColours* known = nullptr)
{
    MadePreview made;
    if (!MakePreview(arguments, plan, std::move(picture), pictureName, out, line, made, error, known)) {
        return false;
    }
    const std::string note =
        Shown(pictureName) + ": " + Grouped(made.Width) + " x " + Grouped(made.Height) + " pixels, " +
        Grouped(made.Shown.DistinctColours) + " " + Plural(made.Shown.DistinctColours, "distinct colour") + "\n" +
        RemarkLines(Shown(pictureName), made.Remarks) + ErrorLines(arguments, plan, made.Shown) + FormLine(plan, made);
    return WriteOutputFile(out, inputs, made.Bytes, note, error, refusalIfChanged, plan.NotesToErrors);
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

// Whether the picture is an animation of which every frame was read.
bool HasFrames(const Picture& picture) { return !picture.LaterFrames.empty(); }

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

// Where an animation's frame goes in the folder: its name, "-", the frame's
// number from 1, as wide as the count with zeros in front, then the suffix
// and the extension of what is written.
std::string FrameName(const std::string& folder, const Arguments& arguments, const std::string& picture,
                      std::size_t frame, std::size_t frames)
{
    std::string number = std::to_string(frame);
    number.insert(0, std::to_string(frames).size() - number.size(), '0');
    std::string path = folder;
    if (path.find_last_of(platform::PathSeparators()) != path.size() - 1) {
        path += '/';
    }
    return path + std::string(StemOf(picture)) + "-" + number + arguments.Suffix + "." +
           std::string(PreviewFormRowOf(arguments.Form).Extension);
}

// Every frame of an animation previewed into the folder, each file checked
// as a picture's before any is written: none given to another picture of
// the run (taken holds the names given so far), each one the replacement
// rule lets be written. One note for them all: the frames and the error over
// them, and for each frame after the first how many pixels changed from the
// one before, which is what a device's update of the changed pixels costs.
bool PreviewFrames(const Arguments& arguments, const PreviewPlan& plan, Picture picture, const std::string& pictureName,
                   const std::string& folder, std::vector<std::string>& taken, const std::vector<std::string>& inputs,
                   ProgressLine& line, std::string& error)
{
    const std::size_t frames = 1 + picture.LaterFrames.size();
    std::vector<std::string> names;
    std::vector<OutputCheck> checks;
    for (std::size_t frame = 1; frame <= frames; ++frame) {
        names.push_back(FrameName(folder, arguments, pictureName, frame, frames));
        for (const std::string& name : taken) {
            if (platform::SameFileName(name, names.back())) {
                error = Shown(pictureName) + "'s frame " + std::to_string(frame) + " would be previewed as " +
                        Shown(names.back()) + ", as another picture is: give them other names, or preview them apart";
                return false;
            }
        }
        checks.push_back(CheckPreviewFile(arguments, folder, names.back(), inputs));
        if (!checks.back().Refusal.empty()) {
            error = checks.back().Refusal;
            return false;
        }
    }
    taken.insert(taken.end(), names.begin(), names.end());
    const std::size_t width = picture.Width;
    const std::size_t height = picture.Height;
    const PictureRemarks remarks = picture.Remarks;
    // What the frames add up to: their colours, the error over every pixel
    // shown, the entries used, the pixels changed.
    std::vector<std::uint64_t> colours(std::size_t{1} << 18U, 0);
    Remapped all;
    double errorSum = 0;
    std::array<bool, PaletteEntryCount> used{};
    std::vector<std::size_t> changed;
    LargeBytes before;
    MadePreview made;
    const std::string prefix = line.Prefix;
    for (std::size_t frame = 1; frame <= frames; ++frame) {
        Picture shown;
        if (frame == 1) {
            shown.Width = width;
            shown.Height = height;
            shown.Rgb = std::move(picture.Rgb);
            shown.Transparent = std::move(picture.Transparent);
            shown.Remarks = remarks;
        } else {
            shown = LaterFrameOf(picture, frame - 1);
        }
        for (std::size_t p = 0; p < shown.Pixels(); ++p) {
            if (!shown.IsTransparent(p)) {
                const std::uint32_t packed = PackedColour(shown.At(p));
                colours[packed >> 6U] |= std::uint64_t{1} << (packed & 63U);
            }
        }
        line.Prefix = prefix + "frame " + std::to_string(frame) + " of " + std::to_string(frames) + ": ";
        const bool madeIt =
            MakePreview(arguments, plan, std::move(shown), pictureName, names[frame - 1], line, made, error);
        line.Prefix = prefix;
        if (!madeIt) {
            return false;
        }
        const Remapped& got = made.Shown;
        const std::size_t pixels = got.Indices.size() - got.TransparentPixels;
        errorSum += got.MeanError * static_cast<double>(pixels);
        all.TransparentPixels += got.TransparentPixels;
        all.LargestError = std::max(all.LargestError, got.LargestError);
        for (const std::uint8_t index : got.Indices) {
            used.at(index) = true;
        }
        if (frame > 1) {
            std::size_t count = 0;
            for (std::size_t p = 0; p < got.Indices.size(); ++p) {
                count += got.Indices[p] != before[p] ? 1 : 0;
            }
            changed.push_back(count);
        }
        before = got.Indices;
        if (frame == frames) {
            break;
        }
        if (!WriteOutputFile(names[frame - 1], inputs, made.Bytes, "", error, checks[frame - 1].RefusalIfChanged,
                             plan.NotesToErrors)) {
            return false;
        }
    }
    std::size_t distinct = 0;
    for (const std::uint64_t word : colours) {
        distinct += static_cast<std::size_t>(std::popcount(word));
    }
    const std::size_t shownPixels = frames * width * height - all.TransparentPixels;
    all.MeanError = shownPixels > 0 ? errorSum / static_cast<double>(shownPixels) : 0;
    all.EntriesUsed = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    std::string changes;
    for (std::size_t n = 0; n < changed.size(); ++n) {
        changes += (n == 0 ? "" : ", ") + std::to_string(n + 2) + ": " + Grouped(changed[n]);
    }
    // The error lines look at the indices for the filler: those of every frame.
    all.Indices = LargeBytes(used.size());
    for (std::size_t index = 0; index < used.size(); ++index) {
        all.Indices[index] = used.at(index) ? static_cast<std::uint8_t>(index) : 0;
    }
    const std::string note = Shown(pictureName) + ": " + Grouped(width) + " x " + Grouped(height) + " pixels, " +
                             std::to_string(frames) + " frames, " + Grouped(distinct) + " " +
                             Plural(distinct, "distinct colour") + "\n" + RemarkLines(Shown(pictureName), remarks) +
                             ErrorLines(arguments, plan, all) + FormLine(plan, made) +
                             "frames written: " + Shown(names.front()) + " to " + Shown(names.back()) +
                             "\npixels changed from the frame before: " + changes + "\n";
    return WriteOutputFile(names.back(), inputs, made.Bytes, note, error, checks.back().RefusalIfChanged,
                           plan.NotesToErrors);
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
    const std::size_t bytes = (3 * picture.Pixels() + picture.Transparent.size()) * (1 + picture.LaterFrames.size());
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
    // Into a folder, an animation is previewed frame by frame, none of them
    // named as another picture's preview.
    const PictureOptions options = PictureOptionsOf(arguments, intoFolder);
    std::vector<std::string> taken = intoFolder ? outs : std::vector<std::string>{};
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
        // Into a folder, any picture may be an animation whose frames have
        // names of their own: it is read whatever its own name would meet.
        error = intoFolder ? std::string() : check.Refusal;
        Picture picture;
        if (error.empty()) {
            Tell(ReportTo(progress), "reading the picture", 0);
        }
        if (error.empty() && LoadPictureOperand(arguments, pictures[n], options, picture, error)) {
            if (!HasFrames(picture) && !check.Refusal.empty()) {
                error = check.Refusal;
            } else if (HasFrames(picture) ? PreviewFrames(arguments, plan, std::move(picture), pictures[n],
                                                          arguments.Out, taken, inputs, progress, error)
                                          : PreviewPicture(arguments, plan, std::move(picture), pictures[n], outs[n],
                                                           inputs, check.RefusalIfChanged, progress, error)) {
                continue;
            }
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
    // The histogram's colours, which the error's measure takes once the
    // search has spent the rest of it.
    std::vector<Colour> colours;
    std::vector<PictureColours> counts(pictures.size());
    std::string remarks;
    std::size_t pixels = 0;
    std::vector<Colour> palette;
    std::vector<double> errors;
    bool exact = false;
    // The pictures kept for their previews, so that each is read once.
    std::vector<Picture> held(previewing ? pictures.size() : 0);
    std::vector<KnownColours> known(held.size());
    std::size_t heldBytes = 0;
    // What the work is on, for a refusal for want of memory.
    std::string working;
    try {
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            Tell(ReportTo(progress), "reading pictures", static_cast<double>(n) / static_cast<double>(pictures.size()));
            Picture picture;
            if (!LoadPictureOperand(arguments, pictures[n], PictureOptionsOf(arguments, true), picture, error)) {
                ClearProgress(progress);
                return InputError(error);
            }
            working = Shown(pictures[n]) + " (" + Grouped(picture.Width) + " x " + Grouped(picture.Height) + " pixels)";
            // A palette that keeps every colour of its only picture needs no weights.
            const std::size_t exactColours =
                pictures.size() == 1 ? arguments.Colours - (keyed ? 1 : 0) - keptForPictures.size() : 0;
            // An animation counts every frame, each a share of the picture.
            Picture stacked = HasFrames(picture) ? FramesStacked(picture) : Picture{};
            if (HasFrames(picture) && stacked.Pixels() == 0) {
                throw std::bad_alloc();
            }
            const Picture& counted = HasFrames(picture) ? stacked : picture;
            AddPicture(builder, counted, counts[n], SettingsFor(arguments, counted.Pixels(), progress), exactColours);
            pixels += counted.Pixels();
            stacked = Picture{};
            // A picture given twice is one picture to tell of.
            if (std::find(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(n), pictures[n]) ==
                pictures.begin() + static_cast<std::ptrdiff_t>(n)) {
                remarks += RemarkLines(Shown(pictures[n]), picture.Remarks);
                if (HasFrames(picture)) {
                    remarks += Shown(pictures[n]) + ": an animated GIF of " + std::to_string(picture.Remarks.Frames) +
                               " frames, each counted as a share of the picture\n";
                }
            }
            if (previewing && HoldsFor(heldBytes, picture)) {
                held[n] = std::move(picture);
            }
        }
        working =
            Counted(pictures.size(), "picture") + " of " + Grouped(pixels) + " " + Plural(pixels, "pixel") + " in all";
        ColourHistogram histogram = FinishHistogram(builder, counts);
        colours = histogram.Colours;
        const QuantiseSettings settings = SettingsFor(arguments, pixels, progress);
        palette =
            MakePalette(std::move(histogram), keptForPictures, arguments.Colours - (keyed ? 1 : 0), exact, settings);
        Tell(settings.Progress, "measuring the error", 1);
        // A palette that keeps every colour shows each one as it is; the
        // transparent entry shows none of them.
        // The previews take each colour's nearest entry as the error's
        // measure found it, rather than search again.
        const bool knownPreviews = previewing && !exact;
        std::vector<std::uint32_t> shown;
        errors = exact ? std::vector<double>(pictures.size(), 0.0)
                       : PictureErrors(colours, counts, palette, settings, knownPreviews ? &shown : nullptr);
        for (std::size_t n = 0; knownPreviews && n < pictures.size(); ++n) {
            if (held[n].Pixels() > 0 && !HasFrames(held[n])) {
                known[n] = ShownColoursOf(colours, counts[n], shown, palette);
            }
        }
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
    const std::size_t distinct = colours.size();
    std::size_t transparent = pixels;
    for (const PictureColours& picture : counts) {
        transparent -= picture.Pixels;
    }
    // What the palette was made from is let go before the previews.
    colours = std::vector<Colour>{};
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
    std::vector<std::string> taken = previewOuts;
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        progress.Prefix = "preview " + std::to_string(n + 1) + " of " + std::to_string(pictures.size()) + ": ";
        // A picture that the memory could not hold is read again.
        if (held[n].Pixels() == 0 &&
            !LoadPictureOperand(arguments, pictures[n], PictureOptionsOf(arguments, true), held[n], error)) {
            ++failed;
            ClearProgress(progress);
            Complain(error);
            continue;
        }
        if (!(HasFrames(held[n]) ? PreviewFrames(arguments, plan, std::move(held[n]), pictures[n],
                                                 arguments.PreviewFolder, taken, inputs, progress, error)
                                 : PreviewPicture(arguments, plan, std::move(held[n]), pictures[n], previewOuts[n],
                                                  inputs, previewChecks[n].RefusalIfChanged, progress, error,
                                                  known[n].Colours.empty() ? nullptr : &known[n]))) {
            ++failed;
            ClearProgress(progress);
            Complain(error);
        }
        known[n] = KnownColours{};
    }
    ClearProgress(progress);
    Emit(plan.NotesToErrors ? Errors() : Output(), PreviewedLine(pictures.size(), failed));
    return failed == 0 ? Success : Trouble;
}

}  // namespace sovrelin::tool
