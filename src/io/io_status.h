// The pending I/O status that every file and console operation leaves behind,
// the status test that turns it into an IoFailure, and the text of a failure code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sovrelin {

// Failure codes share one space on every platform: the Windows error codes,
// plus the few codes that the operations set themselves.
inline constexpr int ErrorFileNotFound = 2;
inline constexpr int ErrorPathNotFound = 3;
inline constexpr int ErrorTooManyOpenFiles = 4;
inline constexpr int ErrorAccessDenied = 5;
inline constexpr int ErrorReadNothing = 100;
inline constexpr int ErrorWroteNothing = 101;
inline constexpr int ErrorNoStandardInput = 104;
inline constexpr int ErrorNoStandardOutput = 105;
inline constexpr int ErrorInvalidNumber = 106;
inline constexpr int ErrorBrokenPipe = 109;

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
