// The entry numbers of a picture as a C header, for a firmware build that
// includes them: the width, the height and a const array of one row a line.
// Its first line is the tool's mark, as a PNG's tEXt chunk is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sovrelin::tool {

// The array's name for a file of this stem: the stem where it is a C
// identifier; otherwise each character no identifier holds as '_', with
// "picture_" before a leading digit, or "_picture" after a keyword.
std::string CIdentifierFor(std::string_view stem);

// The header's text: a first line "/* sovrelin-tool <verb>: <what> */", an
// include guard, NAME_WIDTH and NAME_HEIGHT, and the array NAME[height][width]
// of the indices, one row a line. Lines end in LF on every system, so the
// file is the same bytes wherever it is made.
std::string CHeaderOf(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
                      const std::string& name, std::string_view verb, std::string_view what);

// The verb whose mark these first bytes of a C header carry ("preview"),
// empty when they are no header the tool wrote.
std::string CHeaderMarkOf(const std::vector<std::uint8_t>& head);

}  // namespace sovrelin::tool
