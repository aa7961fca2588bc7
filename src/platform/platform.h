// The operating-system calls the converter needs, behind one interface with one
// implementation file per platform. Nothing outside this folder includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sovrelin::platform {

// A descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle NoFile = -1;

// Every call that can fail returns 0 on success or a failure code in the
// Windows error space, which is what the failure report's texts are written in.

enum class FileAccess {
    ExistingReadWrite,  // an existing file, read and write, shared for reading and writing
    CreateReadWrite,    // created or emptied, read and write, shared for reading and writing
    ExistingReadOnly,   // an existing file, read only, shared with readers only
    ExistingWriteOnly,  // an existing file or device, write only, shared for reading and writing
    CreateNew,          // a new file that must not exist yet, read and write, not shared for writing
};

int OpenFile(const char* name, FileAccess access, FileHandle& handle);
int ReadFile(FileHandle handle, std::uint8_t* buffer, std::size_t size, std::size_t& delivered);
// Hands all bytes over in one call; a partial acceptance reports what was accepted.
int WriteFile(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& accepted);
int FilePosition(FileHandle handle, std::uint64_t& position);
int FileSize(FileHandle handle, std::uint64_t& size);
// Cuts the file to length 0.
int TruncateFile(FileHandle handle);
int CloseFile(FileHandle handle);
int RemoveFile(const char* name);
// Hands the file's written bytes to the storage device before returning.
int FlushFile(FileHandle handle);
// Renames a closed file, replacing a file of the new name in one step.
int RenameFile(const char* from, const char* to);

// Two names with the same identity are the same file, whatever the names: a
// device and inode, or a volume and file index.
struct FileIdentity {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class PathKind { Missing, Directory, RegularFile, Other };

// What a name stands for now. Kind, Identity and the mode are those of what
// the name finally leads to, its symbolic links followed: nothing, a
// directory, a regular file, or something else (a device, a pipe). IsLink
// tells that the name itself is a symbolic link, which dangles when Kind is
// Missing.
struct PathInfo {
    PathKind Kind = PathKind::Missing;
    bool IsLink = false;
    FileIdentity Identity;
    std::uint32_t Mode = 0;  // permission bits, where the system has them
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
};
// A name that leads nowhere gives Missing; a failed look-up gives its code.
int LookUpPath(const char* name, PathInfo& info);
// 0 when the process may open the existing file for writing, otherwise the
// code of the refusal, as a shell's redirection would meet it.
int MayWrite(const char* name);
// Whether the file system that holds the name, or would hold it (its
// folder's), is mounted read-only; false where that cannot be told.
bool OnReadOnlyFileSystem(const char* name);
// Whether two names of files in one folder are one name to the file
// system: the same bytes, or on Windows the same but for the case of any
// letter, as CompareStringOrdinal compares them with case ignored.
bool SameFileName(std::string_view a, std::string_view b);
// The path an existing name finally leads to, its symbolic links followed.
int FinalPath(const char* name, std::string& path);
// Gives the open file the permission bits of model and, where the process
// may set it, its owner and group.
int MatchFileMode(FileHandle handle, const PathInfo& model);

// False when the process has no valid handle for the channel.
bool StandardOutput(FileHandle& handle);
bool StandardInput(FileHandle& handle);
bool StandardError(FileHandle& handle);
// Asks whether the handle is a character device (a console, the null device).
int IsCharacterDevice(FileHandle handle, bool& characterDevice);
// True when the handle is a terminal or console window, not a file, pipe or device.
bool IsTerminal(FileHandle handle);
// Makes the terminal act on colour escape sequences; false where it cannot.
bool EnableTerminalColours(FileHandle handle);

// The command line as the system hands it over: one raw text that the program
// splits itself, or a list already split.
struct CommandLine {
    bool IsRawText = false;
    std::string Text;
    std::vector<std::string> Words;
};
CommandLine ProcessCommandLine();

// True for the first byte of a double-byte character in the system's ANSI code page.
bool IsLeadByte(unsigned char byte);

// The running executable's full path.
std::string_view ExecutablePath();
// The distance of a code address from the start of the executable's loaded image.
std::uintptr_t ImageOffset(const void* address);

// A large block of zeroed memory, for a table that is touched all over or a
// picture's pixels: the system may back it with large pages, which spares
// the processor's address translation and the system a fault for every 4 KiB
// first touched. nullptr when the memory cannot be had.
void* LargeBlock(std::size_t size);
void FreeLargeBlock(void* block, std::size_t size);

// How many processors the process may run on: its affinity, not the
// machine's count, so that a process pinned to a few cores uses those. At
// least 1.
std::size_t UsableProcessors();
// Starts a detached thread that runs work(argument), on a stack of 1 MiB
// (what runs on it is short loops) and sharing the allocator's memory with
// the other threads, so that a process under an address-space limit is not
// crowded out by stacks and allocation pools it never uses. False when the
// system gives no thread.
bool StartThread(void (*work)(void*), void* argument);
// The allocator set for work on large pictures, on one thread or many: one
// pool of memory for every thread, and blocks of a megabyte or more straight
// from the system, given back when freed. StartThread sets it too.
void PrepareAllocator();

// The characters after which a path's last name begins: the slash, and on
// Windows also the backslash and a drive's colon.
std::string_view PathSeparators();

// How the process's file names and command line are encoded. The converter
// keeps the bytes of the system's ANSI code page; the tool takes UTF-8, which
// reaches every name in every script, and its text on a console is shown as
// written.
enum class NameEncoding { SystemCodePage, Utf8 };

// Called once, first thing in main.
void StartProcess(int argc, char** argv, NameEncoding names = NameEncoding::SystemCodePage);
// Keeps the standard channels' numbers from being taken by files the
// process opens: a channel it was started without is held by the null
// device, and StandardInput, StandardOutput and StandardError still report
// it missing. For the tool, whose first file may be opened before it writes.
void ReserveStandardChannels();
// Every argument after the program's name, as given (empty ones kept), as
// UTF-8: the tool's command line.
std::vector<std::string> ArgumentWords();
std::uint32_t ProcessId();
// The line end of text written to the standard channels: LF, or CR LF.
std::string_view TextLineEnd();
// The system's own English words for a failure code, or empty when it has none.
std::string DescribeError(int code);
[[noreturn]] void ExitProcess(int status);
// Ends the process at once, running nothing of the program's or the runtime's
// own: the end of a process that the system has reported a fault in.
[[noreturn]] void AbandonProcess(int status);

// The faults that the system reports in the program's own thread.
enum class FaultKind {
    AccessViolation,
    BusError,
    InPageError,
    DivisionByZero,
    ArithmeticFault,
    IllegalInstruction,
    StackOverflow,
};

// Where a fault struck: the file of the module that holds the faulting code
// position (the executable or a system library), and the distance of that
// position from the module's start.
struct SystemFault {
    FaultKind Kind;
    std::string_view ModulePath;
    std::uintptr_t Offset;
};

// From then on the handler runs for every such fault, on a stack of its own so
// that a stack overflow is caught too; it must not return. It may do only
// what is safe inside a signal handler: no allocation, no locks.
using FaultHandler = void (*)(const SystemFault& fault);
void CatchSystemFaults(FaultHandler handler);

// While caught, the interrupt key and a termination request (SIGTERM or
// SIGHUP, or on Windows a console control event) first run the cleanup, then end the
// process as they would have; a signal that the process ignores stays ignored.
// Outside that window nothing intercepts them.
void CatchInterrupts(void (*cleanup)());
void ReleaseInterrupts();

}  // namespace sovrelin::platform
