#include "console/console_input.h"

#include <array>
#include <cstdint>

#include "io/io_status.h"
#include "platform/platform.h"

namespace sovrelin {

namespace {

constexpr std::size_t InputBlockSize = 128;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t CtrlZ = 0x1A;

struct ConsoleInputChannel {
    bool Open = false;
    platform::FileHandle Handle = platform::NoFile;
    std::array<std::uint8_t, InputBlockSize> Buffer{};
    std::size_t Position = 0;
    std::size_t Filled = 0;
    bool Ended = false;
};

ConsoleInputChannel ConsoleInput;

// The next byte without taking it; false at the end of input. A broken pipe is
// a plain end; any other failed read leaves its code and ends this read only.
bool PeekInput(std::uint8_t& byte)
{
    if (ConsoleInput.Position == ConsoleInput.Filled) {
        if (ConsoleInput.Ended) {
            return false;
        }
        std::size_t delivered = 0;
        const int code = platform::ReadFile(ConsoleInput.Handle, ConsoleInput.Buffer.data(), InputBlockSize, delivered);
        ConsoleInput.Position = 0;
        ConsoleInput.Filled = code == 0 ? delivered : 0;
        if (code == ErrorBrokenPipe || (code == 0 && delivered == 0)) {
            ConsoleInput.Ended = true;
            return false;
        }
        if (code != 0) {
            NoteFailure(code);
            return false;
        }
    }
    byte = ConsoleInput.Buffer[ConsoleInput.Position];
    return true;
}

}  // namespace

void WaitForEnter()
{
    if (!ConsoleInput.Open) {
        platform::FileHandle handle = platform::NoFile;
        if (platform::StandardInput(handle)) {
            ConsoleInput.Open = true;
            ConsoleInput.Handle = handle;
        }
    }
    if (!ConsoleInput.Open) {
        NoteFailure(ErrorNoStandardInput);
        TestStatus();
        return;
    }
    // Every byte of the line is discarded, so a lone CR needs no rule of its
    // own: the line ends once an LF (alone or after a CR) has been taken, at a
    // Ctrl-Z, which stays untaken, or at the end of input.
    std::uint8_t byte = 0;
    while (PeekInput(byte) && byte != CtrlZ) {
        ++ConsoleInput.Position;
        if (byte == LineFeed) {
            break;
        }
    }
    TestStatus();
}

void ResetConsoleInput() { ConsoleInput = ConsoleInputChannel{}; }

}  // namespace sovrelin
