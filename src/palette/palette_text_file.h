// The palette file as a text: read-only, taken from the system in blocks of
// 128 bytes, with the line, integer and end tests the palette reader uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "palette/line_text.h"
#include "platform/platform.h"

namespace sovrelin {

inline constexpr std::size_t PaletteBlockSize = 128;
inline constexpr std::size_t MaxTokenBytes = 32;

// What the reader met, line by line, for a caller that wants to know where
// the reading differs from what the file appears to say. It only records:
// whether one is given or not, every byte is read as it would be.
struct ReadLog {
    struct Token {
        std::size_t Line;
        std::string Text;
        bool Valid;
        std::int32_t Value;
    };
    // The rest of a line that a line skip passed over, without its line end;
    // at most SkipKept bytes of it.
    struct Skip {
        std::size_t Line;
        std::string Text;
    };
    struct Entry {
        std::size_t Index;
        std::size_t FirstToken;  // in Tokens
        std::size_t TokenCount;  // fewer than three when the file ended
    };
    static constexpr std::size_t SkipKept = 80;
    std::vector<Token> Tokens;
    std::vector<Skip> Skips;
    std::vector<Entry> Entries;
    std::size_t CountToken = ~std::size_t{0};  // in Tokens; none when the file ended first
    std::size_t DroppedCrs = 0;                // lone CRs passed over within the first line
    bool CtrlZ = false;                        // the end met was a Ctrl-Z
    std::size_t EndLine = 0;                   // where the end was met
    std::uint64_t EndOffset = 0;
};

struct PaletteTextFile {
    std::string Name;
    platform::FileHandle Handle = platform::NoFile;
    bool Open = false;
    // Bytes already in memory, taken in the same blocks as from a file.
    bool FromMemory = false;
    const std::uint8_t* Memory = nullptr;
    std::size_t MemorySize = 0;
    std::size_t MemoryTaken = 0;
    std::array<std::uint8_t, PaletteBlockSize> Block{};
    std::size_t Filled = 0;
    std::size_t Position = 0;
    bool Ended = false;
    std::uint64_t BlockOffset = 0;  // the file offset of Block[0]
    std::size_t Line = 1;           // the line of the next byte: the LFs taken, plus one
    ReadLog* Log = nullptr;         // when given, told what the reader meets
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
