#include "palette/palette_reader.h"

#include <algorithm>
#include <cstdint>

#include "image/firmware_image.h"
#include "io/io_status.h"

namespace sovrelin {

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::uint8_t Low8(std::int32_t value) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFU); }

std::size_t TurnsOfCount(std::int32_t count)
{
    // A count that is 0 modulo 256 has no bound of its own: the entries run to
    // the end of the file, and at most to the last entry of the palette area.
    const std::uint8_t colourCount = Low8(count);
    return colourCount == 0 ? PaletteEntryCount : colourCount;
}

bool HasPaletteMarker(std::string_view line)
{
    // Folding while comparing, rather than on a copy, keeps a long line from
    // needing twice its memory.
    constexpr std::string_view marker = "JASC-PAL";
    const auto match = std::search(line.begin(), line.end(), marker.begin(), marker.end(),
                                   [](char a, char b) { return AsciiUpper(a) == b; });
    return match != line.end();
}

PaletteOutcome ReadPalette(PaletteTextFile& file, bool rotate, LineText& headerLine, std::size_t* entriesStored)
{
    if (entriesStored != nullptr) {
        *entriesStored = 0;
    }
    // A failing read within the first line is a read failure, found before the
    // marker is looked for.
    ReadWholeLine(file, headerLine);
    SkipLine(file);
    TestStatus();
    if (!HasPaletteMarker(headerLine.View())) {
        return PaletteOutcome::FormatMismatch;
    }

    SkipLine(file);  // the version line, whatever it holds
    TestStatus();

    ReadLog* const log = file.Log;
    const std::size_t countToken = log != nullptr ? log->Tokens.size() : 0;
    const std::int32_t count = ReadInteger(file);
    if (log != nullptr && log->Tokens.size() > countToken) {
        log->CountToken = countToken;
    }
    SkipLine(file);
    TestStatus();

    const std::size_t turns = TurnsOfCount(count);
    for (std::size_t entry = 0; entry < turns; ++entry) {
        const bool atEnd = TextAtEnd(file);
        TestStatus();
        if (atEnd) {
            break;
        }
        const std::size_t firstToken = log != nullptr ? log->Tokens.size() : 0;
        const std::int32_t first = ReadInteger(file);
        const std::int32_t second = ReadInteger(file);
        const std::int32_t third = ReadInteger(file);
        if (log != nullptr) {
            log->Entries.push_back({entry, firstToken, log->Tokens.size() - firstToken});
        }
        const auto bytes = PaletteEntry(entry);
        bytes[0] = Low8(rotate ? third : first);
        bytes[1] = Low8(second);
        bytes[2] = Low8(rotate ? first : third);
        if (entriesStored != nullptr) {
            *entriesStored = entry + 1;
        }
        SkipLine(file);
        TestStatus();
    }
    return PaletteOutcome::Completed;
}

}  // namespace sovrelin
