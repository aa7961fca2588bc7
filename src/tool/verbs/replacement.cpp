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
// the PNG verbs; "x.raw" for raw entry numbers, "x.h" for a C header, or a
// name no format owns.
bool NameFits(const Arguments& arguments, const std::string& name)
{
    const KindOfFile named = KindNamed(name);
    if (arguments.Writes == OutputKind::Palette) {
        return FormatOfName(name) != nullptr || named.Kind == FileKind::Unknown;
    }
    switch (arguments.Form) {
    case PreviewForm::Raw: return named.Kind == FileKind::Unknown || named.Kind == FileKind::RawPreview;
    case PreviewForm::CHeader: return named.Kind == FileKind::Unknown || named.Kind == FileKind::CHeader;
    case PreviewForm::Png: break;
    }
    return named.Kind == FileKind::Unknown || named.Picture == &PngPictureFormat();
}

// Where a verb chooses its form by OUT's name, a name that asks for none of
// its forms: empty when it asks for one, or --to chose.
std::string FormProblem(const Arguments& arguments, const std::string& name)
{
    if (arguments.Writes != OutputKind::Png || !arguments.TakesTo || !arguments.ToName.empty()) {
        return {};
    }
    const std::string extension = ExtensionOf(name);
    std::vector<std::string> extensions;
    for (const PreviewFormRow& form : PreviewFormTable()) {
        if (form.Extension == extension) {
            return {};
        }
        extensions.push_back("." + std::string(form.Extension));
    }
    if (extension.empty()) {
        return {};
    }
    const std::string last = extensions.back();
    extensions.pop_back();
    return Shown(name) + ": name a " + Joined({extensions.begin(), extensions.end()}, ", ") + " or " + last +
           ", or give --to";
}

// What reaches a terminal as standard output: text, never a file's bytes.
std::string TerminalProblem(const Arguments& arguments)
{
    platform::FileHandle handle = platform::NoFile;
    if (!platform::StandardOutput(handle) || !platform::IsTerminal(handle)) {
        return {};
    }
    if (arguments.Writes == OutputKind::Png) {
        switch (arguments.Form) {
        case PreviewForm::Raw: return "will not write raw entry numbers to a terminal; redirect them or name a file";
        case PreviewForm::Png: return "will not write PNG bytes to a terminal; redirect it or name a file";
        case PreviewForm::CHeader: return {};  // text, as a palette's
        }
    }
    const FormatRow& row = OutputFormatFor(arguments.Out, arguments.To);
    if (row.Binary) {
        return "will not write a binary palette (" + std::string(row.Title) +
               ") to a terminal; redirect it or name a file";
    }
    return {};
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
    return std::string(PreviewFormRowOf(arguments.Form).Words);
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

// Why the verb may not replace an existing file of this kind, naming what it
// is and the likely slip. A PNG or another program's palette may well be the
// user's own work; an image may be the converter's, so no guess is made
// about who wrote it.
std::string ReplacementRefusal(const Arguments& arguments, const KindOfFile& kind)
{
    const FormatRow* const row = kind.Format != PaletteFormat::Unknown ? &FormatRowOf(kind.Format) : nullptr;
    // Of a format with no room for a mark, no one can tell who wrote it.
    const bool unmarkable = row != nullptr && row->Marked == nullptr;
    const bool written =
        arguments.Writes == OutputKind::Palette && kind.Format == OutputFormatFor(arguments.Out, arguments.To).Format;
    const bool notOurs =
        ((kind.Kind == FileKind::Picture || kind.Kind == FileKind::CHeader) && kind.WrittenBy.empty()) ||
        (kind.Kind == FileKind::Palette && !kind.ToolMarked);
    const std::string whose = unmarkable ? (written ? ", which has no room for sovrelin-tool's mark" : "")
                              : notOurs  ? kind.Format == PaletteFormat::Jasc
                                               ? " that sovrelin-tool did not write, or whose entries were changed since"
                                               : " that sovrelin-tool did not write"
                                         : "";
    const std::string said = Shown(arguments.Out) + " is " + kind.Detail + whose + "; " + std::string(arguments.Verb) +
                             " writes " + std::string(arguments.Product);
    if (!arguments.Folder.empty()) {
        return said + " into " + Shown(arguments.Folder) +
               ": --suffix names the previews apart from it (--force replaces it)";
    }
    return said + " to its last operand: did you mean another name? (--force replaces it)";
}

// Whether an existing file the verb may not replace may be what it wrote
// in a form with no room for its mark: a palette of the format it writes,
// or, for raw entry numbers, any file that shows no kind of its own.
bool MayHoldTheSame(const Arguments& arguments, const KindOfFile& kind)
{
    if (arguments.Writes == OutputKind::Png) {
        // Bare bytes: a 768-byte preview is an Adobe colour table by its length alone.
        return arguments.Form == PreviewForm::Raw && (kind.Kind == FileKind::Unknown || kind.Kind == FileKind::Image ||
                                                      kind.Format == PaletteFormat::AdobeTable);
    }
    const FormatRow& written = OutputFormatFor(arguments.Out, arguments.To);
    return kind.Format == written.Format && written.Marked == nullptr;
}

bool Replaceable(const Arguments& arguments, const KindOfFile& kind)
{
    if (kind.Kind == FileKind::Empty) {
        return true;
    }
    if (arguments.Writes == OutputKind::Png) {
        // A PNG or a C header, with this verb's mark.
        const FileKind written = arguments.Form == PreviewForm::CHeader ? FileKind::CHeader : FileKind::Picture;
        return arguments.Form != PreviewForm::Raw && kind.Kind == written && kind.WrittenBy == arguments.Verb;
    }
    return kind.Format == OutputFormatFor(arguments.Out, arguments.To).Format && kind.ToolMarked;
}

OutputCheck CheckOutputKind(const Arguments& arguments)
{
    const std::string& name = arguments.Out;
    if (name == "-") {
        return {TerminalProblem(arguments), {}};
    }
    platform::PathInfo info;
    const bool exists = platform::LookUpPath(name.c_str(), info) == 0 && info.Kind != platform::PathKind::Missing;
    if (exists && info.Kind == platform::PathKind::Directory) {
        // A verb that writes into a folder checks each file it writes there.
        return {arguments.IntoFolder ? std::string() : FolderRefusal(arguments), {}};
    }
    std::string unwritable;
    if (!CheckOutput(name, arguments.Inputs, unwritable)) {
        return {unwritable, {}};
    }
    const std::string form = FormProblem(arguments, name);
    if (!form.empty() || arguments.Force) {
        return {form, {}};
    }
    // A device or a pipe is written to, never replaced: what it holds is not a file's.
    if (exists && info.Kind == platform::PathKind::RegularFile) {
        KindOfFile kind;
        if (!ReadKindOf(name, kind)) {
            return {Shown(name) + " cannot be read, so what it holds is not known; " + std::string(arguments.Verb) +
                        " replaces it only with --force",
                    {}};
        }
        if (!Replaceable(arguments, kind)) {
            std::string refusal = ReplacementRefusal(arguments, kind);
            // What the verb writes in a form with no room for a mark is not
            // replaced; but it may hold these very bytes, from a run before.
            if (MayHoldTheSame(arguments, kind)) {
                return {{}, refusal};
            }
            return {refusal, {}};
        }
    }
    if (!NameFits(arguments, name)) {
        return {
            std::string(arguments.Verb) + " writes " + WhatItWrites(arguments) + ": name " +
                (arguments.Form == PreviewForm::Png ? std::string(OutName(arguments))
                                                    : "OUT." + std::string(PreviewFormRowOf(arguments.Form).Extension) +
                                                          ", or OUT without a picture's or a palette's extension") +
                " (" + Shown(name) + " is named as " + KindNamed(name).Words + "; --force " +
                (exists ? "replaces it" : "writes it all the same") + ")",
            {}};
    }
    return {};
}

}  // namespace sovrelin::tool
