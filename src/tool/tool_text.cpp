/*
 * Gathers text per channel and writes it in large pieces. Output and Errors open their channel on
 * first use, Emit appends to it, and Flush hands the text over through WriteAll. The first failure
 * stays in the channel and stops later writes, so callers can ignore it until a final Flush. Text
 * still pending at exit is lost without that call.
 */
#include "tool/tool_text.h"

#include <cstdint>

#include "io/error_codes.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t FlushThreshold = 64UL * 1024;

// Tries just once; a missing stream is recorded as a failed write, so Flush never uses its handle.
void Open(TextChannel& channel, bool (*standard)(platform::FileHandle&))
{
    if (!channel.Opened) {
        channel.Opened = true;
        channel.Available = standard(channel.Handle);
        if (!channel.Available) {
            channel.FailureCode = ErrorInvalidHandle;
        }
    }
}

}  // namespace

TextChannel& Output()
{
    static TextChannel channel;
    Open(channel, platform::StandardOutput);
    return channel;
}

TextChannel& Errors()
{
    static TextChannel channel;
    Open(channel, platform::StandardError);
    return channel;
}

int WriteAll(platform::FileHandle handle, std::string_view bytes)
{
    std::size_t accepted = 0;
    // With 10 bytes offered, 7 accepted and code 0, the result is ErrorWroteNothing.
    const int code =
        platform::WriteFile(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), accepted);
    return code == 0 && accepted < bytes.size() ? ErrorWroteNothing : code;
}

void Emit(TextChannel& channel, std::string_view text)
{
    channel.Pending.append(text);
    if (channel.Pending.size() >= FlushThreshold) {
        Flush(channel);
    }
}

bool Flush(TextChannel& channel)
{
    if (channel.FailureCode == 0 && !channel.Pending.empty()) {
        channel.FailureCode = WriteAll(channel.Handle, channel.Pending);
    }
    // Cleared after a failure too, or Pending would keep growing.
    channel.Pending.clear();
    return channel.FailureCode == 0;
}

// Flushes at once, so no later call is needed.
void Complain(std::string_view text)
{
    // Whatever was said on standard output comes first.
    Flush(Output());
    TextChannel& errors = Errors();
    Emit(errors, "sovrelin-tool: ");
    Emit(errors, text);
    Emit(errors, "\n");
    Flush(errors);
}

// An unlisted code keeps its number in the text.
std::string ReasonOf(int code)
{
    switch (code) {
    case ErrorFileNotFound: return "no such file";
    case ErrorPathNotFound: return "no such folder";
    case ErrorTooManyOpenFiles: return "too many open files";
    case ErrorAccessDenied: return "permission denied";
    case ErrorInvalidHandle: return "not open";
    case ErrorNotEnoughMemory: return "out of memory";
    case ErrorSharingViolation: return "in use by another program";
    case ErrorFileExists: return "a file of that name exists";
    case ErrorBrokenPipe: return "the reading end of the pipe is closed";
    case ErrorDiskFull: return "no space left on the device";
    case ErrorFilenameTooLong: return "the name is too long";
    case ErrorFileTooLarge: return "the file is too large";
    case ErrorIoDevice: return "input/output error";
    case ErrorCantResolveFilename: return "too many levels of symbolic links";
    case ErrorWroteNothing: return "the device accepted no more bytes";
    default: return "system error " + std::to_string(code);
    }
}

}  // namespace sovrelin::tool
