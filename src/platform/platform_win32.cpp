// The platform interface on Windows: Win32 handles, GetLastError codes passed
// through unchanged, the command line split from GetCommandLineA.

#include <array>
#include <windows.h>

#include "platform/platform.h"

namespace sovrelin::platform {

namespace {

std::array<char, 32768> ExecutablePathBuffer{};
std::size_t ExecutablePathSize = 0;

int LastCode() { return static_cast<int>(GetLastError()); }

// The shared interface keeps a HANDLE as an integer.
HANDLE Win32Handle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }  // NOLINT(performance-no-int-to-ptr)

bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Room for the fault handler to run after the stack has overflowed. Windows
// commits the stack as it grows, moving a guard page down, and raises the
// overflow once the guard reaches the guaranteed room. Wine commits the whole
// stack at once with a guard only at its bottom, where no room is left; a
// guard page just above the guaranteed room lets the same rule apply there.
void ReserveStackForFaults()
{
    constexpr ULONG room = 64 * 1024;
    ULONG guarantee = room;
    SetThreadStackGuarantee(&guarantee);
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    auto* const page = reinterpret_cast<void*>(low + system.dwPageSize + room);  // NOLINT(performance-no-int-to-ptr)
    MEMORY_BASIC_INFORMATION info{};
    if (low != 0 && VirtualQuery(page, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
        (info.Protect & PAGE_GUARD) == 0) {
        DWORD previous = 0;
        VirtualProtect(page, system.dwPageSize, info.Protect | PAGE_GUARD, &previous);
    }
}

}  // namespace

int OpenFile(const char* name, FileAccess access, FileHandle& handle)
{
    DWORD desired = GENERIC_READ | GENERIC_WRITE;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (access) {
    case FileAccess::ExistingReadWrite: break;
    case FileAccess::CreateReadWrite: disposition = CREATE_ALWAYS; break;
    case FileAccess::ExistingReadOnly:
        desired = GENERIC_READ;
        share = FILE_SHARE_READ;
        break;
    case FileAccess::ExistingWriteOnly: desired = GENERIC_WRITE; break;
    case FileAccess::CreateNew:
        share = FILE_SHARE_READ;
        disposition = CREATE_NEW;
        break;
    }
    HANDLE opened = CreateFileA(name, desired, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return LastCode();
    }
    handle = reinterpret_cast<FileHandle>(opened);
    return 0;
}

int ReadFile(FileHandle handle, std::uint8_t* buffer, std::size_t size, std::size_t& delivered)
{
    delivered = 0;
    DWORD got = 0;
    if (::ReadFile(Win32Handle(handle), buffer, static_cast<DWORD>(size), &got, nullptr) == 0) {
        return LastCode();
    }
    delivered = got;
    return 0;
}

int WriteFile(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& accepted)
{
    accepted = 0;
    DWORD put = 0;
    if (::WriteFile(Win32Handle(handle), bytes, static_cast<DWORD>(size), &put, nullptr) == 0) {
        return LastCode();
    }
    accepted = put;
    return 0;
}

int FilePosition(FileHandle handle, std::uint64_t& position)
{
    // INVALID_SET_FILE_POINTER is also a valid low part, so the error code decides.
    SetLastError(NO_ERROR);
    const DWORD at = SetFilePointer(Win32Handle(handle), 0, nullptr, FILE_CURRENT);
    if (at == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return LastCode();
    }
    position = at;
    return 0;
}

int FileSize(FileHandle handle, std::uint64_t& size)
{
    SetLastError(NO_ERROR);
    const DWORD bytes = GetFileSize(Win32Handle(handle), nullptr);
    if (bytes == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return LastCode();
    }
    size = bytes;
    return 0;
}

int TruncateFile(FileHandle handle)
{
    if (SetFilePointer(Win32Handle(handle), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        SetEndOfFile(Win32Handle(handle)) == 0) {
        return LastCode();
    }
    return 0;
}

int CloseFile(FileHandle handle) { return CloseHandle(Win32Handle(handle)) != 0 ? 0 : LastCode(); }

int RemoveFile(const char* name) { return DeleteFileA(name) != 0 ? 0 : LastCode(); }

int FlushFile(FileHandle handle) { return FlushFileBuffers(Win32Handle(handle)) != 0 ? 0 : LastCode(); }

int RenameFile(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ? 0 : LastCode();
}

int KindOfPath(const char* name, PathKind& kind)
{
    // Opened for no access at all, which devices and directories allow too.
    HANDLE opened = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            kind = PathKind::Missing;
            return 0;
        }
        return static_cast<int>(code);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(opened);
    if (type != FILE_TYPE_DISK) {
        kind = PathKind::Other;
    } else if (GetFileInformationByHandle(opened, &info) != 0 &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = PathKind::Directory;
    } else {
        kind = PathKind::RegularFile;
    }
    CloseHandle(opened);
    return 0;
}

bool StandardOutput(FileHandle& handle)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    handle = reinterpret_cast<FileHandle>(output);
    return IsValid(output);
}

bool StandardInput(FileHandle& handle)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    handle = reinterpret_cast<FileHandle>(input);
    return IsValid(input);
}

bool StandardError(FileHandle& handle)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    handle = reinterpret_cast<FileHandle>(error);
    return IsValid(error);
}

bool IsTerminal(FileHandle handle)
{
    DWORD mode = 0;
    return GetConsoleMode(Win32Handle(handle), &mode) != 0;
}

bool EnableTerminalColours(FileHandle handle)
{
    DWORD mode = 0;
    if (GetConsoleMode(Win32Handle(handle), &mode) == 0) {
        return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(Win32Handle(handle), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int IsCharacterDevice(FileHandle handle, bool& characterDevice)
{
    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(Win32Handle(handle));
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        return LastCode();
    }
    characterDevice = type == FILE_TYPE_CHAR;
    return 0;
}

CommandLine ProcessCommandLine() { return CommandLine{true, GetCommandLineA(), {}}; }

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

std::string_view ExecutablePath() { return {ExecutablePathBuffer.data(), ExecutablePathSize}; }

std::uintptr_t ImageOffset(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}

void StartProcess(int /*argc*/, char** /*argv*/)
{
    // No system dialog box may ever appear: failures come back as codes.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ReserveStackForFaults();
    const DWORD size =
        GetModuleFileNameA(nullptr, ExecutablePathBuffer.data(), static_cast<DWORD>(ExecutablePathBuffer.size()));
    ExecutablePathSize = size < ExecutablePathBuffer.size() ? size : 0;
}

void ExitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

void AbandonProcess(int status)
{
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    // TerminateProcess does not return for the calling process itself.
    __builtin_unreachable();
}

namespace {

FaultHandler TheFaultHandler = nullptr;
// Static, not on the stack: the handler may run on what is left of an
// overflowed one.
std::array<char, MAX_PATH * 4> FaultModulePath{};

bool KindOf(DWORD code, FaultKind& kind)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: kind = FaultKind::AccessViolation; return true;
    case EXCEPTION_DATATYPE_MISALIGNMENT: kind = FaultKind::BusError; return true;
    case EXCEPTION_IN_PAGE_ERROR: kind = FaultKind::InPageError; return true;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: kind = FaultKind::DivisionByZero; return true;
    case EXCEPTION_INT_OVERFLOW: kind = FaultKind::ArithmeticFault; return true;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: kind = FaultKind::IllegalInstruction; return true;
    case EXCEPTION_STACK_OVERFLOW: kind = FaultKind::StackOverflow; return true;
    default: return false;
    }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers)
{
    FaultKind kind = FaultKind::AccessViolation;
    if (TheFaultHandler == nullptr || !KindOf(pointers->ExceptionRecord->ExceptionCode, kind)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    void* const address = pointers->ExceptionRecord->ExceptionAddress;
    SystemFault fault{kind, ExecutablePath(), ImageOffset(address)};
    HMODULE module = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module) != 0) {
        const DWORD size =
            GetModuleFileNameA(module, FaultModulePath.data(), static_cast<DWORD>(FaultModulePath.size()));
        if (size > 0 && size < FaultModulePath.size()) {
            fault.ModulePath = {FaultModulePath.data(), size};
            fault.Offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
        }
    }
    TheFaultHandler(fault);
    AbandonProcess(1);
}

void (*InterruptCleanup)() = nullptr;

// Runs on a thread of its own that the system starts for the event; the
// default handler that follows ends the process as before.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        if (void (*const cleanup)() = InterruptCleanup) {
            cleanup();
        }
    }
    return FALSE;
}

}  // namespace

void CatchSystemFaults(FaultHandler handler)
{
    TheFaultHandler = handler;
    SetUnhandledExceptionFilter(OnUnhandledException);
}

void CatchInterrupts(void (*cleanup)())
{
    InterruptCleanup = cleanup;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void ReleaseInterrupts()
{
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    InterruptCleanup = nullptr;
}

}  // namespace sovrelin::platform
