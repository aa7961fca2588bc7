// The pending I/O status that every file and console operation leaves behind,
// the status test that turns it into an IoFailure, and the text of a failure code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/error_codes.h"

namespace sovrelin {

// 0 while no failure is pending, otherwise the code of the last failure.
extern int IoStatus;

// Raised by the status test; Address is the code position of the test that
// raised it, kept for the failure report.
struct IoFailure {
    int Code;
    const void* Address;
};

// Records a failure code; 0 (success) leaves the pending status as it was.
void NoteFailure(int code);

// The status test: raises IoFailure when a code is pending, clearing it at the
// same moment.
void TestStatus();

// Puts the pending status back as it was when the scope began: for cleanups
// on a failure's way out, whose own outcome must not replace the failure.
struct KeepStatus {
    KeepStatus() = default;
    KeepStatus(const KeepStatus&) = delete;
    KeepStatus(KeepStatus&&) = delete;
    KeepStatus& operator=(const KeepStatus&) = delete;
    KeepStatus& operator=(KeepStatus&&) = delete;
    ~KeepStatus() { IoStatus = Saved; }
    int Saved = IoStatus;
};

// Room for the longest message text of a code, "I/O error -2147483648".
struct CodeText {
    char Bytes[32];
    std::size_t Size;
    [[nodiscard]] std::string_view View() const { return {Bytes, Size}; }
};

// The failure's message text, built without allocating so that it is
// available while memory is exhausted.
CodeText MessageTextOf(int code);

}  // namespace sovrelin
