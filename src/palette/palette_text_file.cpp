#include "palette/palette_text_file.h"

#include <algorithm>
#include <string_view>

#include "io/io_status.h"
#include "palette/integer_token.h"

namespace sovrelin {

namespace {

constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t CtrlZ = 0x1A;
constexpr std::uint8_t LastBlankByte = 0x20;

int TakeFromMemory(PaletteTextFile& file, std::size_t& delivered)
{
    delivered = std::min(PaletteBlockSize, file.MemorySize - file.MemoryTaken);
    if (delivered > 0) {
        std::copy_n(file.Memory + file.MemoryTaken, delivered, file.Block.begin());
    }
    file.MemoryTaken += delivered;
    return 0;
}

// Makes the next byte available without taking it. False at the end of the
// file, and when the system read fails: that failure ends only the operation
// under way, and the next one asks the system again.
bool Peek(PaletteTextFile& file, std::uint8_t& byte)
{
    if (file.Position == file.Filled) {
        if (file.Ended) {
            return false;
        }
        std::size_t delivered = 0;
        const int code = file.FromMemory
                             ? TakeFromMemory(file, delivered)
                             : platform::ReadFile(file.Handle, file.Block.data(), PaletteBlockSize, delivered);
        if (code != 0 && code != ErrorBrokenPipe) {
            NoteFailure(code);
            return false;
        }
        file.BlockOffset += file.Filled;
        file.Position = 0;
        file.Filled = code == 0 ? delivered : 0;
        if (file.Filled == 0) {
            file.Ended = true;
            return false;
        }
    }
    byte = file.Block[file.Position];
    return true;
}

// The end as SkipLine, ReadInteger and TextAtEnd see it: a Ctrl-Z next is the
// end of the file and stays unread, so nothing behind it is ever read.
bool PeekText(PaletteTextFile& file, std::uint8_t& byte)
{
    const bool more = Peek(file, byte);
    if (more && byte != CtrlZ) {
        return true;
    }
    if (file.Log != nullptr) {
        file.Log->CtrlZ = more;
        file.Log->EndLine = file.Line;
        file.Log->EndOffset = file.BlockOffset + file.Position;
    }
    return false;
}

// Takes the byte that was peeked, counting the lines.
void Take(PaletteTextFile& file, std::uint8_t byte)
{
    ++file.Position;
    if (byte == LineFeed) {
        ++file.Line;
    }
}

}  // namespace

void OpenPaletteFile(PaletteTextFile& file, const std::string& name)
{
    file = PaletteTextFile{};
    file.Name = name;
    const int code = platform::OpenFile(name.c_str(), platform::FileAccess::ExistingReadOnly, file.Handle);
    NoteFailure(code);
    file.Open = code == 0;
    TestStatus();
}

void OpenPaletteBytes(PaletteTextFile& file, const std::string& name, const std::uint8_t* bytes, std::size_t size)
{
    file = PaletteTextFile{};
    file.Name = name;
    file.FromMemory = true;
    file.Memory = bytes;
    file.MemorySize = size;
    file.Open = true;
}

void ClosePaletteFile(PaletteTextFile& file)
{
    file.Open = false;
    if (!file.FromMemory) {
        NoteFailure(platform::CloseFile(file.Handle));
    }
}

void ReadWholeLine(PaletteTextFile& file, LineText& line)
{
    ClearLine(line);
    std::uint8_t byte = 0;
    while (Peek(file, byte)) {
        // Within the first line a Ctrl-Z is an ordinary byte, except as the
        // first byte of a block.
        if (byte == CtrlZ && file.Position == 0) {
            return;
        }
        // Take the run of ordinary bytes in this block at once.
        std::size_t end = file.Position;
        while (end < file.Filled && file.Block[end] != LineFeed && file.Block[end] != CarriageReturn) {
            ++end;
        }
        AppendBytes(line, file.Block.data() + file.Position, end - file.Position);
        file.Position = end;
        if (end == file.Filled) {
            continue;
        }
        if (file.Block[end] == LineFeed) {
            return;
        }
        // A CR: it ends the line when an LF follows (the LF stays for the line
        // skip); otherwise it is dropped and the line goes on.
        ++file.Position;
        if (!Peek(file, byte) || byte == LineFeed) {
            return;
        }
        if (file.Log != nullptr) {
            ++file.Log->DroppedCrs;
        }
    }
}

void SkipLine(PaletteTextFile& file)
{
    // A CR before the LF is taken with it; a lone CR is an ordinary byte.
    ReadLog::Skip* skip = nullptr;
    if (file.Log != nullptr) {
        skip = &file.Log->Skips.emplace_back(ReadLog::Skip{file.Line, {}});
    }
    std::uint8_t byte = 0;
    while (PeekText(file, byte)) {
        Take(file, byte);
        if (byte == LineFeed) {
            break;
        }
        if (skip != nullptr && skip->Text.size() < ReadLog::SkipKept) {
            skip->Text += static_cast<char>(byte);
        }
    }
    if (skip != nullptr && skip->Text.ends_with('\r')) {
        skip->Text.pop_back();
    }
}

std::int32_t ReadInteger(PaletteTextFile& file)
{
    std::uint8_t byte = 0;
    bool more = PeekText(file, byte);
    while (more && byte <= LastBlankByte) {
        Take(file, byte);
        more = PeekText(file, byte);
    }
    const std::size_t line = file.Line;
    // After the 32nd byte the token ends without looking further: the rest of a
    // longer token is read as a token of its own.
    std::array<char, MaxTokenBytes> token{};
    std::size_t size = 0;
    while (more && byte > LastBlankByte) {
        token.at(size++) = static_cast<char>(byte);
        ++file.Position;
        more = size < MaxTokenBytes && PeekText(file, byte);
    }
    if (size == 0) {
        return 0;
    }
    std::int32_t value = 0;
    const std::string_view text(token.data(), size);
    const bool valid = ParseIntegerToken(text, value);
    if (file.Log != nullptr) {
        file.Log->Tokens.push_back({line, std::string(text), valid, valid ? value : 0});
    }
    if (!valid) {
        NoteFailure(ErrorInvalidNumber);
        return 0;
    }
    return value;
}

bool TextAtEnd(PaletteTextFile& file)
{
    std::uint8_t byte = 0;
    return !PeekText(file, byte);
}

}  // namespace sovrelin
