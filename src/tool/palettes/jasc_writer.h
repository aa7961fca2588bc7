// JASC-PAL as the tool writes it, for the converter to read exactly, with
// the tool's mark: a line after the entries, which the converter never
// reads (it reads as many entry lines as the count says, and stops after
// the 256th), nor do other programs' JASC-PAL readers, naming the verb and
// a digest of the entries, so that a file whose entries were changed since
// no longer counts as the tool's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// "JASC-PAL", "0100", the count, one "R G B" line each, then the mark
// "# sovrelin-tool VERB DIGEST"; CR LF line ends.
std::string JascTextOf(const std::vector<Colour>& colours, std::string_view verb);

// Whether the words of a line are the tool's mark: "#", "sovrelin-tool",
// a verb and a digest of 16 hexadecimal digits.
bool IsJascMarkLine(std::string_view line);

// Whether a JASC-PAL file's bytes carry the tool's mark after their entries,
// with the digest of the entries the converter reads from them.
bool JascMarked(const std::vector<std::uint8_t>& bytes);

}  // namespace sovrelin::tool
