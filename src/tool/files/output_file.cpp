#include "tool/files/output_file.h"

#include <atomic>

#include "io/error_codes.h"
#include "platform/platform.h"
#include "tool/base/interrupt_cleanup.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"

namespace sovrelin::tool {

namespace {

constexpr int TemporaryAttempts = 100;

// The temporary file of the write under way, for the cleanup that a failure
// or an interrupt runs. Its name is set before each create and stays as it is
// while Created says that the file stands.
struct Temporary {
    std::string Name;
    platform::FileHandle Handle = platform::NoFile;
    std::atomic<bool> Created = false;
    int RemoveCode = 0;
};
Temporary Pending;

// Runs on a failure's way out and from a signal handler: nothing here
// allocates. A handle still open is closed first, as Windows removes no
// file that is open.
void DropTemporary()
{
    if (!Pending.Created.exchange(false)) {
        return;
    }
    if (Pending.Handle != platform::NoFile) {
        platform::CloseFile(Pending.Handle);
        Pending.Handle = platform::NoFile;
    }
    Pending.RemoveCode = platform::RemoveFile(Pending.Name.c_str());
}

// Why a write was refused, in plain words: a read-only file system is told
// apart from a refusal of the user's rights, which the system gives for both.
std::string WriteRefusal(int code, const std::string& path)
{
    return code == ErrorAccessDenied && platform::OnReadOnlyFileSystem(path.c_str())
               ? "the file system it is on is read-only"
               : ReasonOf(code);
}

// Where the bytes go: the name itself, or its symbolic link's final target;
// a device or a pipe is written to in place.
struct Target {
    std::string Path;
    platform::PathInfo Info;
    bool Direct = false;
};

bool ResolveOutput(const std::string& name, const std::vector<std::string>& inputs, Target& target, std::string& error)
{
    const std::string shown = Shown(name);
    int code = platform::LookUpPath(name.c_str(), target.Info);
    if (code != 0) {
        error = shown + ": cannot look it up: " + ReasonOf(code);
        return false;
    }
    target.Path = name;
    switch (target.Info.Kind) {
    case platform::PathKind::Missing: {
        if (target.Info.IsLink) {
            error = shown + ": is a symbolic link to a file that does not exist; nothing was written";
            return false;
        }
        const std::string problem = FolderProblem(name);
        if (!problem.empty()) {
            error = shown + ": " + problem;
            return false;
        }
        return true;
    }
    case platform::PathKind::Directory: error = shown + ": is a directory"; return false;
    case platform::PathKind::Other: target.Direct = true; break;
    case platform::PathKind::RegularFile: break;
    }
    for (const std::string& input : inputs) {
        platform::PathInfo info;
        // "-" is standard input, read before anything is written.
        if (input != StandardInputName && platform::LookUpPath(input.c_str(), info) == 0 &&
            info.Kind != platform::PathKind::Missing && info.Identity == target.Info.Identity) {
            error = shown + ": is the same file as the input " + Shown(input) + "; give the output another name";
            return false;
        }
    }
    if (target.Direct) {
        return true;
    }
    code = platform::MayWrite(name.c_str());
    if (code != 0) {
        error = shown + ": cannot replace it: " + WriteRefusal(code, name) + "; it was left as it was";
        return false;
    }
    if (target.Info.IsLink) {
        code = platform::FinalPath(name.c_str(), target.Path);
        if (code != 0) {
            error = shown + ": cannot follow its symbolic link: " + ReasonOf(code);
            return false;
        }
    }
    return true;
}

// The note on its channel, handed over at once; false when that failed.
bool SayNote(std::string_view note, bool toErrors, std::string& error)
{
    if (note.empty()) {
        return true;
    }
    TextChannel& channel = toErrors ? Errors() : Output();
    Emit(channel, note);
    if (Flush(channel)) {
        return true;
    }
    error = ChannelFailure(channel);
    return false;
}

bool WriteDirectly(const std::string& name, std::string_view bytes, std::string_view note, bool noteToErrors,
                   std::string& error)
{
    platform::FileHandle handle = platform::NoFile;
    int code = platform::OpenFile(name.c_str(), platform::FileAccess::ExistingWriteOnly, handle);
    if (code != 0) {
        error = Shown(name) + ": cannot open for writing: " + WriteRefusal(code, name);
        return false;
    }
    code = WriteAll(handle, bytes);
    const int closed = platform::CloseFile(handle);
    if (code == 0) {
        code = closed;
    }
    if (code != 0) {
        error = Shown(name) + ": cannot write: " + ReasonOf(code);
        return false;
    }
    return SayNote(note, noteToErrors, error);
}

bool WriteByRename(const std::string& name, const Target& target, std::string_view bytes, std::string_view note,
                   bool noteToErrors, std::string& error)
{
    const std::string shown = Shown(name);
    const std::string folder(FolderOf(target.Path));
    // Armed before the create, so that the whole time the file stands is covered.
    const InterruptCleanup cleanup(DropTemporary);
    platform::FileHandle handle = platform::NoFile;
    int code = ErrorFileExists;
    // A name left by another run, or in use by one, is passed over.
    for (int attempt = 0; attempt < TemporaryAttempts && code == ErrorFileExists; ++attempt) {
        Pending.Name = TemporaryName(folder, platform::ProcessId(), attempt);
        code = platform::OpenFile(Pending.Name.c_str(), platform::FileAccess::CreateNew, handle);
    }
    if (code != 0) {
        error = shown + ": cannot create a file in its folder: " + WriteRefusal(code, Pending.Name);
        return false;
    }
    Pending.Handle = handle;
    Pending.RemoveCode = 0;
    Pending.Created = true;

    if (target.Info.Kind == platform::PathKind::RegularFile) {
        code = platform::MatchFileMode(handle, target.Info);
    }
    if (code == 0) {
        code = WriteAll(handle, bytes);
    }
    if (code == 0) {
        code = platform::FlushFile(handle);
    }
    std::string noteError;
    if (code == 0 && SayNote(note, noteToErrors, noteError)) {
        code = platform::CloseFile(handle);
        Pending.Handle = platform::NoFile;
        if (code == 0) {
            code = platform::RenameFile(Pending.Name.c_str(), target.Path.c_str());
        }
        if (code == 0) {
            Pending.Created = false;
            return true;
        }
    }
    DropTemporary();
    // Every step went well but the note.
    const bool unsaid = code == 0;
    error = unsaid ? noteError + "; " + shown + " was not written" : shown + ": cannot write: " + ReasonOf(code);
    if (Pending.RemoveCode != 0) {
        error += "; the temporary file " + Shown(Pending.Name) + " is left, as it cannot be removed (" +
                 ReasonOf(Pending.RemoveCode) + "): remove it by hand";
    } else if (!unsaid) {
        error += "; nothing was changed";
    }
    return false;
}

}  // namespace

std::string TemporaryName(std::string_view folder, std::uint32_t process, int attempt)
{
    return std::string(folder) + ".sovrelin-tool-" + std::to_string(process) + "-" + std::to_string(attempt) + ".tmp";
}

bool CheckOutput(const std::string& name, const std::vector<std::string>& inputs, std::string& error)
{
    Target target;
    return name == "-" || ResolveOutput(name, inputs, target, error);
}

bool WriteOutputFile(const std::string& name, const std::vector<std::string>& inputs, std::string_view bytes,
                     std::string_view note, std::string& error, std::string_view refusalIfChanged, bool noteToErrors)
{
    if (name == "-") {
        TextChannel& output = Output();
        EmitBytes(output, bytes);
        if (!Flush(output)) {
            error = ChannelFailure(output);
            return false;
        }
        return SayNote(note, true, error);
    }
    Target target;
    if (!ResolveOutput(name, inputs, target, error)) {
        return false;
    }
    if (!refusalIfChanged.empty() && target.Info.Kind == platform::PathKind::RegularFile) {
        std::vector<std::uint8_t> held;
        if (!ReadInputFile(name, bytes.size() + 1, held, error) ||
            std::string_view(reinterpret_cast<const char*>(held.data()), held.size()) != bytes) {
            error = refusalIfChanged;
            return false;
        }
        return SayNote(std::string(note) + Shown(name) + " is unchanged: it holds these bytes already\n", noteToErrors,
                       error);
    }
    return target.Direct ? WriteDirectly(name, bytes, note, noteToErrors, error)
                         : WriteByRename(name, target, bytes, note, noteToErrors, error);
}

}  // namespace sovrelin::tool
