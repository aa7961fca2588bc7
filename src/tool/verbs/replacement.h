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

}  // namespace sovrelin::tool
