#include "tool/verbs/replacement.h"

#include <algorithm>

#include "platform/platform.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/files/output_file.h"
#include "tool/palettes/palette_formats.h"
#include "tool/pictures/picture.h"
#include "tool/verbs/file_kind.h"

namespace sovrelin::tool {

namespace {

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

}  // namespace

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
        KindOfFile kind;
        if (!ReadKindOf(name, kind)) {
            return Shown(name) + " cannot be read, so what it holds is not known; " + verb +
                   " replaces it only with --force";
        }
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

}  // namespace sovrelin::tool
