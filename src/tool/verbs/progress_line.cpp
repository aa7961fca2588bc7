#include "tool/verbs/progress_line.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/platform.h"
#include "tool/base/tool_text.h"

namespace sovrelin::tool {

namespace {

// How wide the line on the screen is, 0 for none; read by the interrupt's
// cleanup, which clears it with the blanks made ready here.
std::atomic<std::size_t> ShownWidth = 0;
constexpr std::size_t WidestLine = 200;
constexpr std::array<char, WidestLine> Blanks = [] {
    std::array<char, WidestLine> blanks{};
    blanks.fill(' ');
    return blanks;
}();

// Runs when the work ends, and from the interrupt's handler: nothing here allocates.
void DropProgressLine()
{
    const std::size_t width = std::min(ShownWidth.exchange(0), WidestLine);
    platform::FileHandle handle = platform::NoFile;
    if (width == 0 || !platform::StandardError(handle)) {
        return;
    }
    const auto put = [&](const char* bytes, std::size_t size) {
        std::size_t accepted = 0;
        platform::WriteFile(handle, reinterpret_cast<const std::uint8_t*>(bytes), size, accepted);
    };
    put("\r", 1);
    put(Blanks.data(), width);
    put("\r", 1);
}

void ShowProgress(void* listener, const char* stage, double done)
{
    ProgressLine& progress = *static_cast<ProgressLine*>(listener);
    if (!progress.Terminal) {
        return;
    }
    const std::string named = progress.Prefix + stage;
    if (progress.Stage == named) {
        done = std::max(done, progress.Done);
    } else {
        progress.Stage = named;
    }
    progress.Done = done;
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.Started < std::chrono::seconds(1) || now - progress.Shown < std::chrono::milliseconds(100)) {
        return;
    }
    progress.Shown = now;
    std::string line =
        std::string(progress.Verb) + ": " + named + " " + std::to_string(static_cast<int>(done * 100)) + "%";
    const std::size_t width = std::min(line.size(), WidestLine);
    line.resize(std::max(width, ShownWidth.load()), ' ');
    // Told to the interrupt's cleanup before the line is written: an
    // interrupt that comes while it is written, or just after, still clears it.
    ShownWidth = line.size();
    TextChannel& errors = Errors();
    EmitBytes(errors, "\r" + line);
    Flush(errors);
    ShownWidth = width;
}

}  // namespace

ProgressReport ReportTo(ProgressLine& line) { return {ShowProgress, &line}; }

void StartProgress(ProgressLine& line, const char* verb)
{
    platform::FileHandle handle = platform::NoFile;
    line.Terminal = platform::StandardError(handle) && platform::IsTerminal(handle);
    line.Verb = verb;
    if (line.Terminal) {
        line.Cleanup.emplace(DropProgressLine);
    }
}

void ClearProgress(ProgressLine& line)
{
    Flush(Errors());
    line.Cleanup.reset();
    DropProgressLine();
}

}  // namespace sovrelin::tool
