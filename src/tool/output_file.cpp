/*
 * Writes finished output to standard output, a device or pipe, or a regular file. WriteOutputFile
 * looks at the kind of path and picks the way: special files are written in place, while regular
 * or missing ones go through a temporary file and a rename. Each way closes the handle it opened
 * and reports failure as a message in error.
 */
#include "tool/output_file.h"

#include "io/error_codes.h"
#include "platform/platform.h"
#include "tool/tool_text.h"

namespace sovrelin::tool {

namespace {

constexpr int TemporaryAttempts = 100;

bool WriteDirectly(const std::string& name, std::string_view bytes, std::string& error)
{
    platform::FileHandle handle = platform::NoFile;
    int code = platform::OpenFile(name.c_str(), platform::FileAccess::ExistingWriteOnly, handle);
    if (code != 0) {
        error = name + ": cannot open for writing: " + ReasonOf(code);
        return false;
    }
    code = WriteAll(handle, bytes);
    const int closed = platform::CloseFile(handle);
    // The first failure is the one reported; the result of closing counts only when the write
    // itself succeeded.
    if (code == 0) {
        code = closed;
    }
    if (code != 0) {
        error = name + ": cannot write: " + ReasonOf(code);
        return false;
    }
    return true;
}

bool WriteByRename(const std::string& name, std::string_view bytes, std::string& error)
{
    platform::FileHandle handle = platform::NoFile;
    std::string temporary;
    // If each attempt finds its name taken, this code is still set after the loop and becomes the
    // reason reported.
    int code = ErrorFileExists;
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        // A name left by another run is passed over, never reused.
        temporary = TemporaryName(name, attempt);
        code = platform::OpenFile(temporary.c_str(), platform::FileAccess::CreateNew, handle);
        if (code != ErrorFileExists) {
            break;
        }
    }
    if (code != 0) {
        error = name + ": cannot create a file in its folder: " + ReasonOf(code);
        return false;
    }
    code = WriteAll(handle, bytes);
    // Flushing and closing come before the rename, so an error that shows up only then still
    // leaves the target name untouched.
    if (code == 0) {
        code = platform::FlushFile(handle);
    }
    const int closed = platform::CloseFile(handle);
    if (code == 0) {
        code = closed;
    }
    if (code == 0) {
        code = platform::RenameFile(temporary.c_str(), name.c_str());
    }
    if (code != 0) {
        // Reached only after this call created the temporary file, so the removal cannot hit one
        // left by another run.
        platform::RemoveFile(temporary.c_str());
        error = name + ": cannot write: " + ReasonOf(code) + "; nothing was changed";
        return false;
    }
    return true;
}

}  // namespace

std::string TemporaryName(const std::string& name, int attempt)
{
    // Attempt 0 for "a.bin" gives "a.bin.sovrelin-tool-0.tmp". Keeping the full path as the prefix
    // puts it in the target's folder, as the rename needs.
    return name + ".sovrelin-tool-" + std::to_string(attempt) + ".tmp";
}

bool WriteOutputFile(const std::string& name, std::string_view bytes, std::string& error)
{
    if (name == "-") {
        TextChannel& output = Output();
        Emit(output, bytes);
        // Emit returns nothing that is checked here, so the flush is where a failed write is
        // noticed.
        if (!Flush(output)) {
            error = "standard output: cannot write: " + ReasonOf(output.FailureCode);
            return false;
        }
        return true;
    }
    platform::PathKind kind = platform::PathKind::Missing;
    const int code = platform::KindOfPath(name.c_str(), kind);
    if (code != 0) {
        error = name + ": cannot look it up: " + ReasonOf(code);
        return false;
    }
    switch (kind) {
    case platform::PathKind::Directory: error = name + ": is a directory"; return false;
    case platform::PathKind::Other: return WriteDirectly(name, bytes, error);
    case platform::PathKind::Missing:
    case platform::PathKind::RegularFile: break;
    }
    return WriteByRename(name, bytes, error);
}

}  // namespace sovrelin::tool
