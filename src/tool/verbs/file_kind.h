// What a file the tool was given is, told from its first bytes by the
// palette formats' and the picture formats' own tests, or what its name
// says it is: so that a file in the wrong place is named by what it is,
// operands in the wrong order are called so, and an output is replaced only
// when the tool wrote it. The operands a verb reads, refused by what they are.
#pragma once

#include <cstddef>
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

// RawPreview is a kind a name gives ("x.raw"), never one that bytes show;
// CHeader is what "x.h" says, and what a header the tool wrote shows.
enum class FileKind { Empty, Picture, Palette, Image, RawPreview, CHeader, Unknown };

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
    // The verb whose mark a PNG or a C header carries; empty for one the tool did not write.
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

// Enough of a file to tell its kind by: every format's test looks at its start.
inline constexpr std::size_t HeadBytes = 4096;

// The kind of the file of a name, told from its first bytes; false when it
// cannot be read.
bool ReadKindOf(const std::string& name, KindOfFile& kind);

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
