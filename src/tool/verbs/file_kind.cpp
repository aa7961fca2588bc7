/*
 * Tells what a file is, by its first bytes or by its name alone, and turns a failed load into a
 * message that names the step to take instead. KindOf tests the bytes in a fixed order, the first
 * match deciding, and KindNamed consults the tables by extension. The two operand loaders try the
 * real load first and classify the head it read only after a failure, so the normal path pays
 * nothing for this. PaletteRefusal works from the first line of a refused palette instead.
 */
#include "tool/verbs/file_kind.h"

#include "image/firmware_image.h"
#include "platform/platform.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/palettes/palette_formats.h"
#include "tool/pictures/c_header.h"
#include "tool/pictures/picture.h"
#include "tool/pictures/png_encoder.h"

namespace sovrelin::tool {

namespace {

struct NamedKind {
    // Without the dot, since it is compared whole with what ExtensionOf gives.
    std::string_view Extension;
    std::string_view Words;
    FileKind Kind;
};

// The names of what no picture format's row nor palette format's row knows:
// the image, and preview's bare entry numbers.
constexpr NamedKind NamedKinds[] = {
    {"bin", "an image", FileKind::Image},
    {"raw", "a raw preview (bare entry numbers)", FileKind::RawPreview},
    {"h", "a C header", FileKind::CHeader},
};

// A kind whose detail is its words.
KindOfFile Plainly(FileKind kind, const std::string& words, PaletteFormat format = PaletteFormat::Unknown)
{
    // Filled by position, so the order of these values must follow the fields of KindOfFile. The
    // words go in twice, as words and as detail; KindOf later replaces the detail alone for a PNG.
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
    // The signature's 8 bytes, the chunk's length and type (8), then width, height and bit depth
    // (9): the colour type is at offset 25. A head of 25 bytes or fewer gives -1 and so the plain
    // default.
    constexpr std::size_t colourTypeAt = PngSignature.size() + 8 + 9;
    const int colourType = head.size() > colourTypeAt ? head[colourTypeAt] : -1;
    switch (colourType) {
    case 2:
    case 6: return "a PNG photo";
    case 3: return "an indexed PNG picture";
    default: return "a PNG picture";
    }
}

}  // namespace

// The head may be just the start of the file, while length is the size the caller vouches for.
// Pictures are tested before palettes because a palette image is both: it stays a Picture and
// carries its palette format beside that.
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
        // Compared by address: the formats' rows are single objects, not copies.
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
        // A row may have no mark test, so the pointer is checked before the call.
        kind.ToolMarked = row.Marked != nullptr && row.Marked(head);
        return kind;
    }
    const std::string header = CHeaderMarkOf(head);
    if (!header.empty()) {
        KindOfFile kind = Plainly(FileKind::CHeader, "a C header that sovrelin-tool " + header + " wrote");
        kind.WrittenBy = header;
        return kind;
    }
    // Both sizes must agree, so the first 1024 bytes of a longer file do not pass when its full
    // length is given. The test also keeps the index below within the head.
    if (length == ImageSize && head.size() == ImageSize) {
        return head[MaxTemplateBytes] == 0 ? Plainly(FileKind::Image, "a 1024-byte image")
                                           : Plainly(FileKind::Unknown,
                                                     "a file of 1024 bytes that is no image (its byte 255 is not 0), "
                                                     "perhaps a raw preview");
    }
    return Plainly(FileKind::Unknown, "a file of no kind sovrelin-tool knows");
}

// Nothing is opened, so the answer is what the name promises. Empty words with Unknown mean that
// the name tells nothing. RawPreview comes from here alone, as KindOf can only suggest it.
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

// On failure kind is left as it was and the reader's message is dropped.
bool ReadKindOf(const std::string& name, KindOfFile& kind)
{
    std::vector<std::uint8_t> head;
    std::string error;
    std::uint64_t length = 0;
    if (!ReadInputFile(name, HeadBytes, head, error, &length)) {
        return false;
    }
    kind = KindOf(head, length);
    return true;
}

// A failed load keeps LoadImage's message unless the head proves to be a picture or a palette.
// JASC-PAL is tested before the other palettes because it needs no import first.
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
    } else if (kind.Format == PaletteFormat::Jasc) {
        error = Shown(name) + " is a palette: make the image with 'sovrelin " + Shown(name) + "' first";
    } else if (kind.Kind == FileKind::Palette) {
        // sovrelin reads JASC-PAL alone: the palette is imported first.
        std::string palette = std::string(FolderOf(name)) + std::string(StemOf(name));
        // The suggested output must not be the input itself: "sky.pal" becomes "sky-jasc.pal",
        // while "sky.act" can become "sky.pal".
        palette += ExtensionOf(name) == "pal" ? "-jasc.pal" : ".pal";
        error = Shown(name) + " is a " + std::string(FormatRowOf(kind.Format).Title) +
                ": make a JASC-PAL palette of it with 'sovrelin-tool import " + Shown(name) + " " + Shown(palette) +
                "', then the image with 'sovrelin " + Shown(palette) + "'";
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
    // With no bytes read there is nothing to classify, so the loader's own message stands.
    if (head.empty()) {
        return false;
    }
    // What was read is a first block; the image's length is its own test.
    KindOfFile kind = KindOf(head, head.size());
    // A head that is a picture after all keeps the loader's message, which tells why that picture
    // failed.
    if (kind.Kind == FileKind::Image || kind.Kind == FileKind::Palette) {
        const std::string verb(arguments.Verb);
        error = Shown(name) + " is " + kind.Words + ", where " + verb + " wants a picture: " + verb + " " +
                std::string(arguments.Usage);
    }
    return false;
}

std::string PaletteRefusal(const std::string& name, const PaletteReading& reading)
{
    // The line holds only the four bytes before the signature's line end, too few to match the
    // whole signature, hence the separate comparison for PNG. Other formats are looked up with the
    // line's bytes as the head.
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
