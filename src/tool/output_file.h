// Writing a file the tool makes, so that a failure never leaves a new or
// partial file, nor changes an existing one: the bytes go to a temporary file
// beside it, which is renamed into place only when complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sovrelin::tool {

// "-" writes to standard output; a name that exists and is not a regular file
// (a device, a pipe) is written to directly, never replaced. False with a
// message naming the file and the reason.
bool WriteOutputFile(const std::string& name, std::string_view bytes, std::string& error);

// The temporary name used for attempt n, beside the file.
std::string TemporaryName(const std::string& name, int attempt);

}  // namespace sovrelin::tool
