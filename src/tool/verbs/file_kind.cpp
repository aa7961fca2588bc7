#include "tool/verbs/file_kind.h"

#include <algorithm>

#include "image/firmware_image.h"
#include "platform/platform.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/files/output_file.h"
#include "tool/palettes/palette_formats.h"
#include "tool/pictures/picture.h"
#include "tool/pictures/png_encoder.h"

namespace sovrelin::tool {

namespace {

// Enough of a file to tell its kind by: every format's test looks at its start.
constexpr std::size_t HeadBytes = 4096;

struct NamedKind {
    std::string_view Extension;
    std::string_view Words;
    FileKind Kind;
};

// The names of what no picture format's row nor palette format's row knows: the image.
constexpr NamedKind NamedKinds[] = {
    {"bin", "an image", FileKind::Image},
};

// A kind whose detail is its words.
KindOfFile Plainly(FileKind kind, const std::string& words, PaletteFormat format = PaletteFormat::Unknown)
{
    KindOfFile result{kind, words, words, format, nullptr, "", false};
    return result;
}

// A PNG as a refused output is named: by the tool's mark, or by what its
// header says it holds. The colour type is the IHDR's tenth byte.
std::string PngDetail(const std::vector<std::uint8_t>& head, const std::string& mark)
{
    if (!mark.empty()) {
        return "a PNG that sovrelin-tool " + mark + " wrote";
    }
    constexpr std::size_t colourTypeAt = PngSignature.size() + 8 + 9;
    const int colourType = head.size() > colourTypeAt ? head[colourTypeAt] : -1;
    switch (colourType) {
    case 2:
    case 6: return "a PNG photo";
    case 3: return "an indexed PNG picture";
    default: return "a PNG picture";
    }
}

// Whether the verb replaces a file of this kind without --force: an empty
// one, or what it writes, written by the tool.
bool Replaceable(const Arguments& arguments, const KindOfFile& kind)
{
    if (kind.Kind == FileKind::Empty) {
        return true;
    }
    if (arguments.Writes == OutputKind::Png) {
        return !arguments.Raw && kind.Kind == FileKind::Picture && kind.WrittenBy == arguments.Verb;
    }
    return kind.Format == OutputFormatFor(arguments.Out, arguments.To).Format && kind.ToolMarked;
}

// Whether a name says what the verb writes, or says nothing: for the palette
// verbs, any palette format's name ("x.gpl", "x.pal") or none; "x.png" for
// the PNG verbs; for raw entry numbers, a name no format owns.
bool NameFits(const Arguments& arguments, const std::string& name)
{
    const KindOfFile named = KindNamed(name);
    if (arguments.Writes == OutputKind::Palette) {
        return FormatOfName(name) != nullptr || named.Kind == FileKind::Unknown;
    }
    if (arguments.Raw) {
        return named.Kind == FileKind::Unknown;
    }
    return named.Kind == FileKind::Unknown || named.Picture == &PngPictureFormat();
}

// The OUT name the verb's usage shows: "OUT.png".
std::string_view OutName(const Arguments& arguments)
{
    const std::string_view operands = arguments.Usage;
    return operands.substr(operands.rfind(' ') + 1);
}

std::string WhatItWrites(const Arguments& arguments)
{
    if (arguments.Writes == OutputKind::Palette) {
        return "a palette";
    }
    return arguments.Raw ? "bare entry numbers" : "a PNG";
}

// "adir is a folder: name a file in it, such as adir/sunset.pal", the
// example named after the first input.
std::string FolderRefusal(const Arguments& arguments)
{
    std::string folder = arguments.Out;
    if (folder.find_last_of(platform::PathSeparators()) != folder.size() - 1) {
        folder += '/';
    }
    const std::string_view out = OutName(arguments);
    const std::string_view extension = out.substr(std::min(out.size(), out.find('.')));
    std::string stem(arguments.Inputs.empty() || arguments.Inputs.front() == "-" ? "" : StemOf(arguments.Inputs[0]));
    if (stem.empty()) {
        stem = "out";
    }
    return Shown(arguments.Out) + " is a folder: name a file in it, such as " + Shown(folder + stem) +
           std::string(extension);
}

// What the file of a name is, looked at without changing it: a device or
// a pipe is never read, as that would take what it holds from the verb.
struct LookedAt {
    bool Exists = false;
    bool Regular = false;
    bool Folder = false;
    KindOfFile Kind;
};

LookedAt LookAt(const std::string& name)
{
    LookedAt seen;
    platform::PathInfo info;
    // Standard input is there, and is not looked into: it is read once.
    if (name == StandardInputName) {
        seen.Exists = true;
        return seen;
    }
    if (platform::LookUpPath(name.c_str(), info) != 0 || info.Kind == platform::PathKind::Missing) {
        return seen;
    }
    seen.Exists = true;
    seen.Regular = info.Kind == platform::PathKind::RegularFile;
    seen.Folder = info.Kind == platform::PathKind::Directory;
    std::vector<std::uint8_t> head;
    std::string error;
    std::uint64_t length = 0;
    if (seen.Regular && ReadInputFile(name, HeadBytes, head, error, &length)) {
        seen.Kind = KindOf(head, length);
    }
    return seen;
}

// Whether what was seen is what a place of this kind takes. A file that
// could not be looked at, a device or a pipe, fits any input's place.
bool Fits(const Arguments& arguments, const LookedAt& seen, OperandKind place)
{
    if (place == OperandKind::Out) {
        return !seen.Exists || (seen.Folder && arguments.IntoFolder) || (!seen.Regular && !seen.Folder) ||
               (seen.Regular && Replaceable(arguments, seen.Kind));
    }
    if (!seen.Exists || seen.Folder) {
        return false;
    }
    if (!seen.Regular) {
        return true;
    }
    switch (place) {
    case OperandKind::Image: return seen.Kind.Kind == FileKind::Image;
    case OperandKind::Palette: return seen.Kind.Kind == FileKind::Palette;
    case OperandKind::Picture: return seen.Kind.Kind == FileKind::Picture;
    case OperandKind::Out:
    case OperandKind::Word: break;
    }
    return true;
}

// Whether what was seen is of the kind a place takes, whoever wrote it: for
// OUT, a palette or a PNG picture.
bool OfTheKind(const Arguments& arguments, const LookedAt& seen, OperandKind place)
{
    if (place != OperandKind::Out) {
        return Fits(arguments, seen, place);
    }
    return seen.Exists && seen.Regular &&
           seen.Kind.Kind == (arguments.Writes == OutputKind::Png ? FileKind::Picture : FileKind::Palette);
}

// Short words for what a file is, where two files of different kinds are
// named side by side.
std::string_view ShortWords(FileKind kind)
{
    switch (kind) {
    case FileKind::Image: return "an image";
    case FileKind::Palette: return "a palette";
    case FileKind::Picture: return "a picture";
    case FileKind::Empty: return "an empty file";
    case FileKind::Unknown: break;
    }
    return "a file";
}

}  // namespace

KindOfFile KindOf(const std::vector<std::uint8_t>& head, std::uint64_t length)
{
    if (length == 0 && head.empty()) {
        return Plainly(FileKind::Empty, "an empty file");
    }
    const std::string_view other = OtherPictureFormatOf(head);
    if (!other.empty()) {
        return Plainly(FileKind::Picture, std::string(other));
    }
    const PictureFormatRow* const picture = PictureFormatOf(head);
    if (picture != nullptr) {
        KindOfFile kind = Plainly(FileKind::Picture, "a " + std::string(picture->Name) + " picture");
        kind.Picture = picture;
        if (picture == &PngPictureFormat()) {
            kind.WrittenBy = PngMarkOf(head);
            kind.Detail = PngDetail(head, kind.WrittenBy);
            // A palette image the tool wrote is a palette of that format too.
            const FormatRow& image = FormatRowOf(PaletteFormat::PaletteImage);
            if (image.Marked(head)) {
                kind.Format = PaletteFormat::PaletteImage;
                kind.ToolMarked = true;
            }
        }
        return kind;
    }
    const PaletteFormat format = RecogniseFormat(head);
    if (format != PaletteFormat::Unknown) {
        KindOfFile kind =
            Plainly(FileKind::Palette, "a palette (format: " + std::string(FormatRowOf(format).Title) + ")", format);
        const FormatRow& row = FormatRowOf(format);
        kind.ToolMarked = row.Marked != nullptr && row.Marked(head);
        return kind;
    }
    if (length == ImageSize) {
        return Plainly(FileKind::Image, "a 1024-byte image");
    }
    return Plainly(FileKind::Unknown, "a file of no kind sovrelin-tool knows");
}

KindOfFile KindNamed(std::string_view name)
{
    const std::string extension = ExtensionOf(name);
    if (extension.empty()) {
        return Plainly(FileKind::Unknown, "");
    }
    for (const NamedKind& named : NamedKinds) {
        if (named.Extension == extension) {
            return Plainly(named.Kind, std::string(named.Words));
        }
    }
    const PictureFormatRow* const picture = PictureFormatOfName(name);
    if (picture != nullptr) {
        KindOfFile kind = Plainly(FileKind::Picture, "a " + std::string(picture->Name) + " picture");
        kind.Picture = picture;
        return kind;
    }
    const FormatRow* const row = FormatOfName(name);
    if (row != nullptr) {
        return Plainly(FileKind::Palette, "a palette (format: " + std::string(row->Title) + ")", row->Format);
    }
    return Plainly(FileKind::Unknown, "");
}

std::string OutputKindProblem(const Arguments& arguments)
{
    const std::string& name = arguments.Out;
    if (name == "-") {
        platform::FileHandle handle = platform::NoFile;
        if (arguments.Writes == OutputKind::Png && platform::StandardOutput(handle) && platform::IsTerminal(handle)) {
            return arguments.Raw ? "will not write raw entry numbers to a terminal; redirect them or name a file"
                                 : "will not write PNG bytes to a terminal; redirect it or name a file";
        }
        return {};
    }
    platform::PathInfo info;
    const bool exists = platform::LookUpPath(name.c_str(), info) == 0 && info.Kind != platform::PathKind::Missing;
    if (exists && info.Kind == platform::PathKind::Directory) {
        // A verb that writes into a folder checks each file it writes there.
        return arguments.IntoFolder ? std::string() : FolderRefusal(arguments);
    }
    std::string unwritable;
    if (!CheckOutput(name, arguments.Inputs, unwritable)) {
        return unwritable;
    }
    if (arguments.Force) {
        return {};
    }
    const std::string verb(arguments.Verb);
    // A device or a pipe is written to, never replaced: what it holds is not a file's.
    if (exists && info.Kind == platform::PathKind::RegularFile) {
        std::vector<std::uint8_t> head;
        std::string error;
        std::uint64_t length = 0;
        if (!ReadInputFile(name, HeadBytes, head, error, &length)) {
            return Shown(name) + " cannot be read, so what it holds is not known; " + verb +
                   " replaces it only with --force";
        }
        const KindOfFile kind = KindOf(head, length);
        if (!Replaceable(arguments, kind)) {
            // A PNG or another program's palette may well be the user's own
            // work; a JASC-PAL file or an image may be the tool's or the
            // converter's, so no guess is made about who wrote those.
            const FormatRow* const row = kind.Format != PaletteFormat::Unknown ? &FormatRowOf(kind.Format) : nullptr;
            // Of a format with no room for a mark, no one can tell who wrote it.
            const bool unmarkable = row != nullptr && row->Marked == nullptr;
            const bool written = arguments.Writes == OutputKind::Palette &&
                                 kind.Format == OutputFormatFor(arguments.Out, arguments.To).Format;
            const bool notOurs = (kind.Kind == FileKind::Picture && kind.WrittenBy.empty()) ||
                                 (kind.Kind == FileKind::Palette && !kind.ToolMarked);
            const std::string whose = unmarkable ? (written ? ", which has no room for sovrelin-tool's mark" : "")
                                      : notOurs  ? " that sovrelin-tool did not write"
                                                 : "";
            return Shown(name) + " is " + kind.Detail + whose + "; " + verb + " writes " +
                   std::string(arguments.Product) +
                   " to its last operand: did you mean another name? (--force replaces it)";
        }
    }
    if (!NameFits(arguments, name)) {
        return verb + " writes " + WhatItWrites(arguments) + ": name " +
               (arguments.Raw ? std::string("OUT without a picture's or a palette's extension")
                              : std::string(OutName(arguments))) +
               " (" + Shown(name) + " is named as " + KindNamed(name).Words + "; --force " +
               (exists ? "replaces it" : "writes it all the same") + ")";
    }
    return {};
}

std::string OperandOrderProblem(const Arguments& arguments)
{
    const std::size_t count = std::min(arguments.Operands.size(), arguments.Kinds.size());
    std::vector<LookedAt> seen(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (arguments.Kinds[i] != OperandKind::Word) {
            seen[i] = LookAt(arguments.Operands[i]);
        }
    }
    const std::string usage = std::string(arguments.Verb) + " " + std::string(arguments.Usage);
    for (std::size_t j = 0; j < count; ++j) {
        const OperandKind placeJ = arguments.Kinds[j];
        if (placeJ == OperandKind::Word || Fits(arguments, seen[j], placeJ)) {
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const OperandKind placeI = arguments.Kinds[i];
            // The one out of place would fit the other's place, and the other
            // fits this one's, or is out of place too and of this one's kind.
            if (i == j || placeI == OperandKind::Word || placeI == placeJ || !seen[j].Exists ||
                !Fits(arguments, seen[j], placeI) ||
                !(Fits(arguments, seen[i], placeJ) ||
                  (!Fits(arguments, seen[i], placeI) && OfTheKind(arguments, seen[i], placeJ)))) {
                continue;
            }
            const std::string& a = arguments.Operands[std::min(i, j)];
            const std::string& b = arguments.Operands[std::max(i, j)];
            const LookedAt& seenA = seen[std::min(i, j)];
            const LookedAt& seenB = seen[std::max(i, j)];
            if (!seenA.Exists || !seenB.Exists) {
                // OUT given before the inputs: the name that is not there yet.
                const std::string& out = seenA.Exists ? b : a;
                return Shown(out) + " is where " + std::string(arguments.Verb) + " writes; it goes last: " + usage;
            }
            std::string_view wordsA = ShortWords(seenA.Kind.Kind);
            std::string_view wordsB = ShortWords(seenB.Kind.Kind);
            if (wordsA == wordsB) {
                wordsA = seenA.Kind.Detail;
                wordsB = seenB.Kind.Detail;
            }
            return Shown(a) + " is " + std::string(wordsA) + " and " + Shown(b) + " " + std::string(wordsB) +
                   ": the operands look swapped: " + usage;
        }
    }
    return {};
}

bool LoadImageOperand(const Arguments& arguments, const std::string& name, Image& image, std::string& error)
{
    std::vector<std::uint8_t> head;
    if (LoadImage(name, image, error, &head)) {
        return true;
    }
    const KindOfFile kind = KindOf(head, head.size());
    if (kind.Kind == FileKind::Picture) {
        const std::string verb(arguments.Verb);
        error = Shown(name) + " is " + kind.Words + ", where " + verb +
                " wants the image (vexapal.bin) first: " + verb + " " + std::string(arguments.Usage);
    } else if (kind.Kind == FileKind::Palette) {
        error = Shown(name) + " is a palette: make the image with 'sovrelin " + Shown(name) + "' first";
    }
    return false;
}

bool LoadPictureOperand(const Arguments& arguments, const std::string& name, const PictureOptions& options,
                        Picture& picture, std::string& error)
{
    std::vector<std::uint8_t> head;
    if (LoadPicture(name, options, picture, error, &head)) {
        return true;
    }
    if (head.empty()) {
        return false;
    }
    // What was read is a first block; the image's length is its own test.
    KindOfFile kind = KindOf(head, head.size());
    if (kind.Kind == FileKind::Image || kind.Kind == FileKind::Palette) {
        const std::string verb(arguments.Verb);
        error = Shown(name) + " is " + kind.Words + ", where " + verb + " wants a picture: " + verb + " " +
                std::string(arguments.Usage);
    }
    return false;
}

std::string PaletteRefusal(const std::string& name, const PaletteReading& reading)
{
    const std::string& line = reading.FirstLine;
    // A PNG's signature holds a line end: its first line is the start of it.
    const PictureFormatRow* const picture = line == PngSignature.substr(0, 4)
                                                ? &PngPictureFormat()
                                                : PictureFormatOf(std::vector<std::uint8_t>(line.begin(), line.end()));
    if (picture != nullptr) {
        return Shown(name) + " is a " + std::string(picture->Name) + " picture, not a palette: use from-image";
    }
    return Shown(name) + ": " + RefusedReading(reading);
}

}  // namespace sovrelin::tool
