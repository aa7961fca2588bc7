// The frame of the process: the outermost guard with its failure report, the
// exit status, and the normal end.
#pragma once

#include <cstdint>
#include <string_view>

namespace sovrelin {

// 0 at start; set by the run for a failure it reports itself, and to 1 by the
// failure report.
extern int ExitStatus;

// Hands the pending output over, ignoring a failure, and exits with ExitStatus.
[[noreturn]] void EndProcess();

// Runs body inside the outermost guard, from the process's start state, then
// ends the process. A failure that leaves body is reported and exits with 1.
[[noreturn]] void RunProcess(void (*body)());

// A stage's cleanup, run when a failure leaves the stage: as a raised failure
// unwinds through it, and by the outermost guard when the system reports a
// fault, where nothing unwinds. With catchInterrupts, the interrupt key and a
// termination signal run it too while the stage lasts, and then end the process
// as they would have. Cleanups run innermost first, each at most once.
struct StageCleanup {
    explicit StageCleanup(void (*cleanup)(), bool catchInterrupts = false);
    StageCleanup(const StageCleanup&) = delete;
    StageCleanup(StageCleanup&&) = delete;
    StageCleanup& operator=(const StageCleanup&) = delete;
    StageCleanup& operator=(StageCleanup&&) = delete;
    ~StageCleanup();
    void (*Cleanup)();
    bool CatchesInterrupts;
    StageCleanup* Outer;
};

// The report's bytes: "Exception <kind> in module <module> at <address>." LF,
// then the message text and a closing period unless it has one or is empty.
// The module is the executable path's part after its last separator.
struct FailureReport {
    char Bytes[1024];
    std::size_t Size;
    [[nodiscard]] std::string_view View() const { return {Bytes, Size}; }
};
FailureReport BuildFailureReport(std::string_view kind, std::string_view executablePath, std::uint32_t address,
                                 std::string_view messageText);

}  // namespace sovrelin
