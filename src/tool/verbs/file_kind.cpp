#include "tool/verbs/file_kind.h"

#include <algorithm>
#include <cctype>

#include "image/firmware_image.h"
#include "platform/platform.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/palettes/palette_formats.h"
#include "tool/pictures/picture.h"

namespace sovrelin::tool {

namespace {

// Enough of a file to tell its kind by: every format's test looks at its start.
constexpr std::size_t HeadBytes = 4096;

struct NamedKind {
    std::string_view Extension;
    FileKind Kind;
    std::string_view Words;
};

constexpr NamedKind NamedKinds[] = {
    {"png", FileKind::Picture, "a PNG picture"},   {"jpg", FileKind::Picture, "a JPEG picture"},
    {"jpeg", FileKind::Picture, "a JPEG picture"}, {"gif", FileKind::Picture, "a GIF picture"},
    {"bmp", FileKind::Picture, "a BMP picture"},   {"pal", FileKind::Palette, "a palette"},
    {"gpl", FileKind::Palette, "a palette"},       {"act", FileKind::Palette, "a palette"},
    {"ase", FileKind::Palette, "a palette"},       {"aco", FileKind::Palette, "a palette"},
    {"bin", FileKind::Image, "an image"},
};

std::string_view WhatItWrites(OutputKind kind)
{
    return kind == OutputKind::Png ? "a PNG picture" : "a JASC-PAL palette";
}

// Whether a file of this kind is one the verb writes, to be replaced as it is.
bool SameKind(OutputKind writes, const KindOfFile& kind)
{
    if (writes == OutputKind::Png) {
        return kind.Kind == FileKind::Picture && kind.Words == "a PNG picture";
    }
    return kind.Kind == FileKind::Palette;
}

std::string Refusal(OutputKind writes, const Arguments& arguments, const std::string& is, bool exists)
{
    const std::string_view operands = arguments.Usage;
    const std::string_view out = operands.substr(operands.rfind(' ') + 1);
    return Shown(arguments.Out) + " " + is + "; " + std::string(arguments.Verb) + " writes " +
           std::string(WhatItWrites(writes)) + " to its last operand: did you forget " + std::string(out) +
           "? (--force " + (exists ? "replaces it" : "writes it all the same") + ")";
}

}  // namespace

KindOfFile KindOf(const std::vector<std::uint8_t>& head, std::uint64_t length)
{
    if (length == 0 && head.empty()) {
        return {FileKind::Empty, "an empty file"};
    }
    const std::string_view picture = PictureFormatOf(head);
    if (!picture.empty()) {
        return {FileKind::Picture, "a " + std::string(picture) + " picture"};
    }
    const PaletteFormat format = RecogniseFormat(head);
    if (format != PaletteFormat::Unknown) {
        return {FileKind::Palette, "a palette (format: " + std::string(FormatRowOf(format).Title) + ")"};
    }
    if (length == ImageSize) {
        return {FileKind::Image, "a 1024-byte image"};
    }
    return {FileKind::Unknown, "a file of no kind sovrelin-tool knows"};
}

KindOfFile KindNamed(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {FileKind::Unknown, ""};
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const NamedKind& named : NamedKinds) {
        if (named.Extension == extension) {
            return {named.Kind, std::string(named.Words)};
        }
    }
    return {FileKind::Unknown, ""};
}

std::string OutputKindProblem(OutputKind writes, const Arguments& arguments)
{
    const std::string& name = arguments.Out;
    if (name == "-") {
        platform::FileHandle handle = platform::NoFile;
        if (writes == OutputKind::Png && platform::StandardOutput(handle) && platform::IsTerminal(handle)) {
            return "will not write PNG bytes to a terminal; redirect it or name a file";
        }
        return {};
    }
    if (arguments.Force) {
        return {};
    }
    platform::PathInfo info;
    const bool exists = platform::LookUpPath(name.c_str(), info) == 0 && info.Kind != platform::PathKind::Missing;
    // A device or a pipe is written to, never replaced: what it holds is not a file's.
    if (exists && info.Kind == platform::PathKind::RegularFile) {
        std::vector<std::uint8_t> head;
        std::string error;
        std::uint64_t length = 0;
        if (!ReadInputFile(name, HeadBytes, head, error, &length)) {
            return Shown(name) + " cannot be read, so what it holds is not known; " + std::string(arguments.Verb) +
                   " replaces it only with --force";
        }
        const KindOfFile kind = KindOf(head, length);
        if (kind.Kind != FileKind::Empty && !SameKind(writes, kind)) {
            return Refusal(writes, arguments, "is " + kind.Words, true);
        }
    }
    const KindOfFile named = KindNamed(name);
    if (named.Kind != FileKind::Unknown && !SameKind(writes, named)) {
        return Refusal(writes, arguments, "is named as " + named.Words, exists);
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
    const std::string_view picture = line == PngSignature.substr(0, 4)
                                         ? "PNG"
                                         : PictureFormatOf(std::vector<std::uint8_t>(line.begin(), line.end()));
    if (!picture.empty()) {
        return Shown(name) + " is a " + std::string(picture) + " picture, not a palette: use from-image";
    }
    return Shown(name) + ": " + RefusedReading(reading);
}

}  // namespace sovrelin::tool
