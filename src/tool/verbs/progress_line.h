// The progress line of a long verb: a line on standard error while the work
// goes on, where someone sees it (a terminal) and once it has taken more
// than a second; each stage's share rises only; cleared at the end, and by
// an interrupt before the process ends. The work tells it through a
// ProgressReport whose listener is the line.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "tool/base/interrupt_cleanup.h"
#include "tool/base/tool_types.h"

namespace sovrelin::tool {

struct ProgressLine {
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point Shown;
    bool Terminal = false;
    // The verb the line names, and the stage it showed last with its share.
    const char* Verb = "";
    std::string Stage;
    double Done = 0;
    // Before the stage: which picture of several it is about.
    std::string Prefix;
    // While the line may show: the interrupt's cleanup of it.
    std::optional<InterruptCleanup> Cleanup;
};

// Where the work tells the line of its progress.
ProgressReport ReportTo(ProgressLine& line);

// The line may show from now on, where standard error is a terminal.
void StartProgress(ProgressLine& line, const char* verb);
// The work is done: the line goes, and with it the interrupt's cleanup,
// before an output is written under a cleanup of its own.
void ClearProgress(ProgressLine& line);

}  // namespace sovrelin::tool
