// Writing a file the tool makes. A failure never leaves a new or partial file
// nor changes an existing one, and an output never replaces an input of the
// run: the bytes go to a temporary file beside the file (beside its final
// target when the name is a symbolic link), which takes the old file's mode
// and is renamed into place only when complete. The interrupt key and a
// termination signal remove it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sovrelin::tool {

// Refuses, before any work is done, an output that cannot be written: one
// that is the same file as an input (by identity, not name), a directory, a
// symbolic link that leads nowhere, a file the user may not write, a name in
// a folder that does not exist. "-" (standard output) is always fine.
bool CheckOutput(const std::string& name, const std::vector<std::string>& inputs, std::string& error);

// Checks the output as CheckOutput does, then writes it. "-" writes to
// standard output; a device or a pipe is written to directly, never replaced.
// note, when not empty, is the verb's message: it goes to standard output (to
// standard error when the output is "-") and is handed over before the file
// is put in place, so that the file is there only when everything was said.
// False with a message naming the file and the reason.
// refusalIfChanged, when given, is for a file that may not be replaced but
// may hold these bytes already: then it is left as it is, and said to be
// unchanged; otherwise nothing is written and the refusal is the error.
// noteToErrors sends the note to standard error for a file too, where
// another file of the run goes to standard output.
bool WriteOutputFile(const std::string& name, const std::vector<std::string>& inputs, std::string_view bytes,
                     std::string_view note, std::string& error, std::string_view refusalIfChanged = {},
                     bool noteToErrors = false);

// The temporary file's name for an attempt: short, whatever the output's own
// name, so that any name the system allows can be written.
std::string TemporaryName(std::string_view folder, std::uint32_t process, int attempt);

}  // namespace sovrelin::tool
