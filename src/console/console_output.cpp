/*
 * Gathers message bytes in one shared block and passes them to standard output. Write opens the
 * channel on first use, lets Place copy each text and hand over blocks as they fill, then empties
 * the remainder on a character device. Failures on that path go through NoteFailure, and the
 * TestStatus that closes Write raises them.
 */
#include "console/console_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "io/io_status.h"
#include "platform/platform.h"

namespace sovrelin {

namespace {

struct ConsoleOutputChannel {
    bool Open = false;
    platform::FileHandle Handle = platform::NoFile;
    std::array<std::uint8_t, ConsoleBlockSize> Buffer{};
    // Bytes waiting at the front of Buffer. Place never leaves a full block behind, so this stays
    // below ConsoleBlockSize between calls and there is always room for the next byte.
    std::size_t Pending = 0;
    bool FlushEachWrite = false;
};

ConsoleOutputChannel ConsoleOutput;

void OpenConsoleOutput()
{
    platform::FileHandle handle = platform::NoFile;
    if (!platform::StandardOutput(handle)) {
        return;
    }
    bool characterDevice = false;
    // The channel is marked open only after both queries succeed; otherwise it stays closed and
    // the next Write tries again.
    if (platform::IsCharacterDevice(handle, characterDevice) != 0) {
        return;
    }
    ConsoleOutput.Open = true;
    ConsoleOutput.Handle = handle;
    ConsoleOutput.Pending = 0;
    ConsoleOutput.FlushEachWrite = characterDevice;
}

// One system write of the pending bytes. The buffer is emptied whatever the
// outcome: the bytes of a failed hand-over are lost.
int HandOver()
{
    const std::size_t size = ConsoleOutput.Pending;
    ConsoleOutput.Pending = 0;
    std::size_t accepted = 0;
    const int code = platform::WriteFile(ConsoleOutput.Handle, ConsoleOutput.Buffer.data(), size, accepted);
    // A write that succeeds but takes only part of the block, say 100 of 128 bytes, counts as a
    // failure.
    if (code == 0 && accepted < size) {
        return ErrorWroteNothing;
    }
    return code;
}

// A full buffer is handed over at the moment it fills, never later. After a
// failed hand-over the rest of this text is dropped.
void Place(std::string_view text)
{
    while (!text.empty()) {
        // With 120 bytes pending and a text of 20, the first round copies 8 and hands over the
        // block; the second leaves 12 pending.
        const std::size_t room = ConsoleBlockSize - ConsoleOutput.Pending;
        const std::size_t taken = std::min(room, text.size());
        std::memcpy(ConsoleOutput.Buffer.data() + ConsoleOutput.Pending, text.data(), taken);
        ConsoleOutput.Pending += taken;
        text.remove_prefix(taken);
        if (ConsoleOutput.Pending < ConsoleBlockSize) {
            return;
        }
        const int code = HandOver();
        if (code != 0) {
            NoteFailure(code);
            return;
        }
    }
}

void Write(std::initializer_list<std::string_view> texts, bool lineEnd)
{
    if (!ConsoleOutput.Open) {
        OpenConsoleOutput();
    }
    if (!ConsoleOutput.Open) {
        NoteFailure(ErrorNoStandardOutput);
        TestStatus();
        return;
    }
    for (const std::string_view text : texts) {
        Place(text);
    }
    if (lineEnd) {
        Place("\r\n");
    }
    if (ConsoleOutput.FlushEachWrite && ConsoleOutput.Pending > 0) {
        NoteFailure(HandOver());
    }
    TestStatus();
}

}  // namespace

void WriteLine(std::initializer_list<std::string_view> texts) { Write(texts, true); }

void WriteText(std::string_view text) { Write({text}, false); }

void FlushOutput()
{
    // The result bypasses IoStatus and no status test follows, so the failure report can call this
    // without raising another IoFailure.
    if (ConsoleOutput.Open && ConsoleOutput.Pending > 0) {
        HandOver();
    }
}

void ResetConsoleOutput() { ConsoleOutput = ConsoleOutputChannel{}; }

}  // namespace sovrelin
