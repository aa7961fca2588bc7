// What a file the tool was given is, told from its first bytes by the
// palette formats' and the picture formats' own tests: so that a file in
// the wrong place is named by what it is, operands in the wrong order are
// called so, and an output is replaced only when the tool wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/palettes/converter_reading.h"
#include "tool/palettes/palette_formats.h"
#include "tool/pictures/picture.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

enum class FileKind { Empty, Picture, Palette, Image, Unknown };

struct KindOfFile {
    FileKind Kind = FileKind::Unknown;
    // As a sentence names it: "a JPEG picture", "a palette (format: GIMP
    // palette)".
    std::string Words;
    // The same, telling it from others of its kind, as a refused output is
    // named: "a PNG photo", "a PNG that sovrelin-tool png wrote".
    std::string Detail;
    // A palette's format; Unknown for anything else.
    PaletteFormat Format = PaletteFormat::Unknown;
    // A picture's format; nullptr for anything else.
    const PictureFormatRow* Picture = nullptr;
    // The verb whose mark a PNG carries; empty for a PNG the tool did not write.
    std::string WrittenBy;
    // Whether it carries the tool's mark as its format holds one (any
    // JASC-PAL file counts): the tool wrote it.
    bool ToolMarked = false;
};

// The kind of a file of these first bytes and this whole length.
KindOfFile KindOf(const std::vector<std::uint8_t>& head, std::uint64_t length);

// The kind a file's name says by its extension, in any letter case: a
// picture, a palette of a format or an image; Unknown with no words for any
// other name.
KindOfFile KindNamed(std::string_view name);

// Whether the verb may write over OUT: empty when it may, else the refusal
// that names what OUT is and the likely slip. Without --force, an OUT is
// replaced only when it does not exist, is empty, or is what this verb
// writes and was written by the tool: a PNG with this verb's mark; for the
// palette verbs a file of the format written that carries the tool's mark
// (any JASC-PAL file, a GIMP or Paint.NET palette with its comment, a
// palette image with its PNG mark), never a hex list, ACT, RIFF, ASE or ACO
// file, which have no room for one; for raw entry numbers, none.
// A name that says another kind is refused too. "-" is always fine, but PNG
// bytes never go to a terminal; a folder is never OUT. Before any of that,
// an OUT that cannot be written at all is refused as CheckOutput refuses it.
std::string OutputKindProblem(const Arguments& arguments);

// Operands in the wrong order, called so with the verb's usage: two that
// each are what the other's place takes, or OUT given first. Empty when
// the order is not at fault.
std::string OperandOrderProblem(const Arguments& arguments);

// The image a verb reads, as LoadImage reads it; a file that is no image is
// named by what it is, with the order the verb wants: "a.png is a PNG
// picture, where preview wants the image (vexapal.bin) first: ...".
bool LoadImageOperand(const Arguments& arguments, const std::string& name, Image& image, std::string& error);

// A picture a verb reads, as LoadPicture reads it; a file that is no picture
// is named by what it is: "default.pal is a palette, where from-image wants
// pictures: ...".
bool LoadPictureOperand(const Arguments& arguments, const std::string& name, const PictureOptions& options,
                        Picture& picture, std::string& error);

// Why the converter's reader refuses a palette file, as the tool says it: a
// picture given as a palette is named as one.
std::string PaletteRefusal(const std::string& name, const PaletteReading& reading);

}  // namespace sovrelin::tool
