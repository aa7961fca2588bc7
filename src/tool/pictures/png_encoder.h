// The PNG files the tool writes, framed here and deflated by libdeflate: an
// 8-bit indexed one (IHDR, tEXt, PLTE, IDAT, IEND) and an 8-bit RGB one (IHDR,
// tEXt, IDAT, IEND). Nothing else goes in: no transparency, gamma or colour
// profile, so every viewer shows the exact bytes. The tEXt chunk is the
// tool's mark, which tells its own files from every other PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// Every PNG the tool writes carries, straight after IHDR, one tEXt chunk whose
// keyword is "Software" and whose text is "sovrelin-tool <verb>": the verb
// that wrote it. It lies within the first bytes of the file, where a look at
// an existing output finds it.
inline constexpr std::string_view PngMarkKeyword{"Software"};
inline constexpr std::string_view PngMarkPrefix{"sovrelin-tool "};

// The verb whose mark these first bytes of a PNG carry straight after IHDR
// ("preview"), empty when they carry none.
std::string PngMarkOf(const std::vector<std::uint8_t>& head);

// indices: width x height entry numbers, row by row; palette: up to 256
// colours; verb: the one whose mark the file carries. The file's bytes, empty
// when they cannot be made.
std::vector<std::uint8_t> IndexedPng(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
                                     const std::vector<Colour>& palette, std::string_view verb);

// rgb: width x height pixels of three bytes, row by row. The file's bytes,
// empty when they cannot be made.
std::vector<std::uint8_t> RgbPng(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height,
                                 std::string_view verb);

}  // namespace sovrelin::tool
