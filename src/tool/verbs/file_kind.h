// What a file the tool was given is, told from its first bytes by the
// palette formats' and the picture formats' own tests: so that a file in
// the wrong place is named by what it is, and an output of another kind is
// never replaced by mistake.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/palettes/converter_reading.h"
#include "tool/pictures/picture.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

enum class FileKind { Empty, Picture, Palette, Image, Unknown };

struct KindOfFile {
    FileKind Kind = FileKind::Unknown;
    // As a sentence names it: "a JPEG picture", "a GIMP palette".
    std::string Words;
};

// The kind of a file of these first bytes and this whole length.
KindOfFile KindOf(const std::vector<std::uint8_t>& head, std::uint64_t length);

// The kind a file's name says by its extension, in any letter case: a
// picture, a palette or an image; Unknown with no words for any other name.
KindOfFile KindNamed(std::string_view name);

// Whether the verb may write over OUT: empty when it may, else the refusal
// that names what OUT is and the likely slip. An OUT that does not exist, is
// empty, or holds what the verb writes may be replaced; any other, and a name
// that says another kind, only with --force. "-" is always fine, but PNG
// bytes never go to a terminal.
std::string OutputKindProblem(OutputKind writes, const Arguments& arguments);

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
