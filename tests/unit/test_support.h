// Helpers shared by the unit tests: running the whole converter over the
// scripted platform and the texts it is expected to write.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/cp866.h"

namespace sovrelin::test {

// Runs the process frame around body, as main does around the conversion run,
// and gives the exit status.
int RunAsProcess(void (*body)());
int RunConverter();

// The code of the IoFailure that f raises, or 0 when it raises none.
int FailureCode(const std::function<void()>& f);

std::string Text(const Cp866Text& message);
// A line as WriteLine writes it.
std::string Line(const std::string& text);
// The six banner lines every run begins with.
std::string Banner();

// The image's bytes as a string, for comparing with a file's contents.
std::string ImageBytes();

// An image with this template and these palette entries, everything else zero.
std::string ExpectedImage(const std::string& templateBytes, const std::vector<std::array<int, 3>>& entries);

}  // namespace sovrelin::test
