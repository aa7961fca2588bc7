// The palette reader: the marker test on the first line, the colour count, and
// the colour lines stored into the image's palette entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "palette/line_text.h"
#include "palette/palette_text_file.h"

namespace sovrelin {

enum class PaletteOutcome { Completed, FormatMismatch };

// True when the line holds "JASC-PAL" anywhere, ASCII letters in either case.
bool HasPaletteMarker(std::string_view line);

// The byte a value (the count, or a colour's) is taken as: its low 8 bits.
std::uint8_t Low8(std::int32_t value);
// How many colour lines a count lets the reader take at most.
std::size_t TurnsOfCount(std::int32_t count);

// Fills headerLine with the first line, then the palette entries, each stored
// first, second, third value or, with rotate, third, second, first. Raises
// IoFailure at its status tests. entriesStored, when given, receives the
// number of entries stored so far, for a caller that wants to know.
PaletteOutcome ReadPalette(PaletteTextFile& file, bool rotate, LineText& headerLine,
                           std::size_t* entriesStored = nullptr);

}  // namespace sovrelin
