// Which OUT a verb may write: what the name asks for, and which existing
// file it may replace. What protects users' files from the tool.
#pragma once

#include <string>

#include "tool/verbs/file_kind.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

// Whether the verb replaces an existing file of this kind without --force:
// an empty one, or what it writes, written by the tool.
bool Replaceable(const Arguments& arguments, const KindOfFile& kind);

// Whether the verb may write OUT, and how.
struct OutputCheck {
    // Empty when it may, else the refusal that names what OUT is and the
    // likely slip.
    std::string Refusal;
    // Where OUT is a file the verb may not replace but may find holding what
    // it writes already (a form with no room for the tool's mark): the
    // refusal to give should its bytes differ.
    std::string RefusalIfChanged;
};

// Before any work is done: an OUT that cannot be written at all is refused
// as CheckOutput refuses it, and a folder is never OUT. Where the verb
// chooses its form by OUT's name (preview), a name that asks for none of
// its forms is refused, --force or not. Then, without --force, an existing
// OUT is replaced only when it is empty, or is what this verb writes and the
// tool wrote it: a PNG with this verb's mark; for the palette verbs a file of
// the format written that carries the tool's mark (a JASC-PAL file whose
// entries are as the tool wrote them, a GIMP or Paint.NET palette with its
// comment, an Adobe swatch exchange file with its group, a palette image with
// its PNG mark). A file in a form with no room for a mark (a hex list, ACT,
// RIFF, ACO, raw entry numbers) is left alone unless it holds what the verb
// writes already. A name that says another kind is refused too. "-" is
// always fine, but a file's bytes (a PNG, raw entry numbers, a binary
// palette) never go to a terminal.
OutputCheck CheckOutputKind(const Arguments& arguments);

}  // namespace sovrelin::tool
