// The palette file as a text: read-only, taken from the system in blocks of
// 128 bytes, with the line, integer and end tests the palette reader uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "palette/line_text.h"
#include "platform/platform.h"

namespace sovrelin {

inline constexpr std::size_t PaletteBlockSize = 128;
inline constexpr std::size_t MaxTokenBytes = 32;

struct PaletteTextFile {
    std::string Name;
    platform::FileHandle Handle = platform::NoFile;
    bool Open = false;
    // Bytes already in memory, taken in the same blocks as from a file.
    const std::uint8_t* Memory = nullptr;
    std::size_t MemorySize = 0;
    std::size_t MemoryTaken = 0;
    std::array<std::uint8_t, PaletteBlockSize> Block{};
    std::size_t Filled = 0;
    std::size_t Position = 0;
    bool Ended = false;
};

// Opens an existing file for reading, shared with readers only; the name goes
// to the system unchanged. Ends with the status test.
void OpenPaletteFile(PaletteTextFile& file, const std::string& name);
// The same text from bytes held in memory, which outlive the reading: for a
// caller that has the file's contents already. Nothing can fail.
void OpenPaletteBytes(PaletteTextFile& file, const std::string& name, const std::uint8_t* bytes, std::size_t size);
// Leaves the system's code in IoStatus when the close fails; the caller tests.
void ClosePaletteFile(PaletteTextFile& file);

// The text operations. None tests or clears IoStatus: a failing system read
// leaves its code there and ends the operation as the end of the file would.

// The line up to its LF or CR LF, which stay unread; a lone CR is dropped.
void ReadWholeLine(PaletteTextFile& file, LineText& line);
// Everything through the next LF.
void SkipLine(PaletteTextFile& file);
// The next token, after any blanks, control bytes and line ends; 0 at the end
// of the file. A token that is not an integer leaves code 106.
std::int32_t ReadInteger(PaletteTextFile& file);
// True at a Ctrl-Z or at the end of the file; consumes nothing.
bool TextAtEnd(PaletteTextFile& file);

}  // namespace sovrelin
