// Standard output: messages written byte for byte through a 128-byte buffer,
// handed to the system at once on a character device and in full blocks otherwise.
#pragma once

#include <initializer_list>
#include <string_view>

namespace sovrelin {

inline constexpr std::size_t ConsoleBlockSize = 128;

// Writes the texts one after another, then CR LF; ends with the status test.
void WriteLine(std::initializer_list<std::string_view> texts);
// The same without the line end.
void WriteText(std::string_view text);
// Hands every pending byte to the system, whatever the device; failures are ignored.
void FlushOutput();
// Puts the channel back in its state at process start: closed, nothing pending.
void ResetConsoleOutput();

}  // namespace sovrelin
