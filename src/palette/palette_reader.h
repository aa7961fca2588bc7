// The palette reader: the marker test on the first line, the colour count, and
// the colour lines stored into the image's palette entries.
#pragma once

#include <cstddef>
#include <string_view>

#include "palette/line_text.h"
#include "palette/palette_text_file.h"

namespace sovrelin {

enum class PaletteOutcome { Completed, FormatMismatch };

// True when the line holds "JASC-PAL" anywhere, ASCII letters in either case.
bool HasPaletteMarker(std::string_view line);

// Fills headerLine with the first line, then the palette entries, each stored
// first, second, third value or, with rotate, third, second, first. Raises
// IoFailure at its status tests. entriesStored, when given, receives the
// number of entries stored so far, for a caller that wants to know.
PaletteOutcome ReadPalette(PaletteTextFile& file, bool rotate, LineText& headerLine,
                           std::size_t* entriesStored = nullptr);

}  // namespace sovrelin
