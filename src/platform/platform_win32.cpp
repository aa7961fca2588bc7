// The platform interface on Windows: Win32 handles, GetLastError codes passed
// through unchanged. The converter's names and command line are ANSI bytes,
// GetCommandLineA split by the program itself; the tool's are UTF-8, taken to
// and from the wide calls, so that a name in any script reaches the system.

#include <algorithm>
#include <array>
#include <cwchar>
#include <new>
#include <string>
#include <windows.h>

#include "io/error_codes.h"
#include "platform/platform.h"

namespace sovrelin::platform {

namespace {

std::array<char, 32768> ExecutablePathBuffer{};
std::size_t ExecutablePathSize = 0;
NameEncoding Names = NameEncoding::SystemCodePage;
bool WideNames() { return Names == NameEncoding::Utf8; }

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

// UTF-8 to UTF-16 and back; false for bytes that are not UTF-8.
bool Widened(std::string_view text, std::wstring& wide)
{
    wide.clear();
    if (text.empty()) {
        return true;
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) == length;
}

std::string Narrowed(const wchar_t* wide, std::size_t size)
{
    if (size == 0) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), text.data(), length, nullptr, nullptr);
    }
    return text;
}

// A name for the wide calls; the code of a name that is not UTF-8.
int WideName(const char* name, std::wstring& wide) { return Widened(name, wide) ? 0 : ErrorNoUnicodeTranslation; }

HANDLE CreateNamed(const char* name, DWORD desired, DWORD share, DWORD disposition, DWORD flags)
{
    if (!WideNames()) {
        return CreateFileA(name, desired, share, nullptr, disposition, flags, nullptr);
    }
    std::wstring wide;
    if (WideName(name, wide) != 0) {
        SetLastError(ErrorNoUnicodeTranslation);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide.c_str(), desired, share, nullptr, disposition, flags, nullptr);
}

DWORD AttributesOf(const char* name)
{
    if (!WideNames()) {
        return GetFileAttributesA(name);
    }
    std::wstring wide;
    if (WideName(name, wide) != 0) {
        SetLastError(ErrorNoUnicodeTranslation);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(wide.c_str());
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// The tool's UTF-8 text on a console, shown as written whatever the
// console's code page.
int WriteConsoleText(HANDLE handle, const std::uint8_t* bytes, std::size_t size, std::size_t& accepted)
{
    std::wstring wide;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (!Widened(text, wide)) {
        // Not text: the bytes as they are.
        DWORD put = 0;
        if (::WriteFile(handle, bytes, static_cast<DWORD>(size), &put, nullptr) == 0) {
            return LastCode();
        }
        accepted = put;
        return 0;
    }
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        if (WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) == 0) {
            return LastCode();
        }
        if (written == 0) {
            break;
        }
        done += written;
    }
    accepted = done == wide.size() ? size : 0;
    return 0;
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
    HANDLE opened = CreateNamed(name, desired, share, disposition, FILE_ATTRIBUTE_NORMAL);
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
    if (WideNames() && IsConsole(Win32Handle(handle))) {
        return WriteConsoleText(Win32Handle(handle), bytes, size, accepted);
    }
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

int RemoveFile(const char* name)
{
    if (!WideNames()) {
        return DeleteFileA(name) != 0 ? 0 : LastCode();
    }
    std::wstring wide;
    if (const int code = WideName(name, wide)) {
        return code;
    }
    return DeleteFileW(wide.c_str()) != 0 ? 0 : LastCode();
}

int FlushFile(FileHandle handle) { return FlushFileBuffers(Win32Handle(handle)) != 0 ? 0 : LastCode(); }

int RenameFile(const char* from, const char* to)
{
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!WideNames()) {
        return MoveFileExA(from, to, flags) != 0 ? 0 : LastCode();
    }
    std::wstring wideFrom;
    std::wstring wideTo;
    if (WideName(from, wideFrom) != 0 || WideName(to, wideTo) != 0) {
        return ErrorNoUnicodeTranslation;
    }
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags) != 0 ? 0 : LastCode();
}

namespace {

// Opened for no access at all, which devices and directories allow too; the
// open follows symbolic links.
HANDLE OpenForQuery(const char* name)
{
    return CreateNamed(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS);
}

}  // namespace

int LookUpPath(const char* name, PathInfo& info)
{
    info = PathInfo{};
    const DWORD attributes = AttributesOf(name);
    info.IsLink = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE opened = OpenForQuery(name);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return 0;
        }
        return static_cast<int>(code);
    }
    BY_HANDLE_FILE_INFORMATION file{};
    const DWORD type = GetFileType(opened);
    const bool described = GetFileInformationByHandle(opened, &file) != 0;
    if (type != FILE_TYPE_DISK) {
        info.Kind = PathKind::Other;
    } else if (described && (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.Kind = PathKind::Directory;
    } else {
        info.Kind = PathKind::RegularFile;
    }
    if (described) {
        info.Identity = {file.dwVolumeSerialNumber,
                         static_cast<std::uint64_t>(file.nFileIndexHigh) << 32U | file.nFileIndexLow};
    }
    CloseHandle(opened);
    return 0;
}

int MayWrite(const char* name)
{
    // As a redirection meets it: a read-only file is refused.
    const DWORD attributes = AttributesOf(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return LastCode();
    }
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? ERROR_ACCESS_DENIED : 0;
}

bool OnReadOnlyFileSystem(const char* name)
{
    std::wstring wide;
    std::array<wchar_t, MAX_PATH + 1> volume{};
    DWORD flags = 0;
    return Widened(name, wide) &&
           GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size())) != 0 &&
           GetVolumeInformationW(volume.data(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0 &&
           (flags & FILE_READ_ONLY_VOLUME) != 0;
}

bool SameFileName(std::string_view a, std::string_view b)
{
    std::wstring wideA;
    std::wstring wideB;
    if (!Widened(a, wideA) || !Widened(b, wideB)) {
        return a == b;
    }
    return CompareStringOrdinal(wideA.c_str(), static_cast<int>(wideA.size()), wideB.c_str(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

int FinalPath(const char* name, std::string& path)
{
    HANDLE opened = OpenForQuery(name);
    if (opened == INVALID_HANDLE_VALUE) {
        return LastCode();
    }
    std::array<wchar_t, 32768> buffer{};
    const DWORD size =
        GetFinalPathNameByHandleW(opened, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    const int code = size == 0 || size >= buffer.size() ? LastCode() : 0;
    CloseHandle(opened);
    if (code == 0) {
        path = Narrowed(buffer.data(), size);
    }
    return code;
}

// A file made in place of another takes the folder's inherited rights, as
// the one it replaces had them.
int MatchFileMode(FileHandle /*handle*/, const PathInfo& /*model*/) { return 0; }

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

namespace {

bool IsWideBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The C runtime's rules, as programs quote for it: 2n backslashes before a
// quote are n backslashes and the quote groups; 2n+1 are n and a literal
// quote; a doubled quote inside a group is a literal quote; other
// backslashes are ordinary. The program's name, first, ends at a blank or
// at its closing quote.
std::vector<std::wstring> SplitWideCommandLine(const wchar_t* line)
{
    std::vector<std::wstring> words;
    const wchar_t* at = line;
    if (*at == L'"') {
        ++at;
        while (*at != L'\0' && *at != L'"') {
            ++at;
        }
        if (*at == L'"') {
            ++at;
        }
    } else {
        while (*at != L'\0' && !IsWideBlank(*at)) {
            ++at;
        }
    }
    for (;;) {
        while (IsWideBlank(*at)) {
            ++at;
        }
        if (*at == L'\0') {
            return words;
        }
        std::wstring word;
        bool quoted = false;
        while (*at != L'\0' && (quoted || !IsWideBlank(*at))) {
            std::size_t backslashes = 0;
            while (*at == L'\\') {
                ++backslashes;
                ++at;
            }
            if (*at != L'"') {
                word.append(backslashes, L'\\');
                if (*at != L'\0' && (quoted || !IsWideBlank(*at))) {
                    word += *at++;
                }
                continue;
            }
            word.append(backslashes / 2, L'\\');
            if (backslashes % 2 == 1) {
                word += L'"';
            } else if (quoted && at[1] == L'"') {
                word += L'"';
                ++at;
            } else {
                quoted = !quoted;
            }
            ++at;
        }
        words.push_back(word);
    }
}

}  // namespace

// A handle the process opens never becomes a standard one.
void ReserveStandardChannels() {}

std::vector<std::string> ArgumentWords()
{
    std::vector<std::string> words;
    for (const std::wstring& word : SplitWideCommandLine(GetCommandLineW())) {
        words.push_back(Narrowed(word.data(), word.size()));
    }
    return words;
}

std::uint32_t ProcessId() { return GetCurrentProcessId(); }

std::string_view TextLineEnd() { return "\r\n"; }

std::string_view PathSeparators() { return "\\/:"; }

// Large pages need a privilege that users lack; committed pages are zero.
void* LargeBlock(std::size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void FreeLargeBlock(void* block, std::size_t /*size*/) { VirtualFree(block, 0, MEM_RELEASE); }

// The process heap already takes large blocks straight from the system and
// gives them back, for every thread.
void PrepareAllocator() {}

bool StartThread(void (*work)(void*), void* argument)
{
    struct Start {
        void (*Work)(void*);
        void* Argument;
    };
    auto* const start = new (std::nothrow) Start{work, argument};
    if (start == nullptr) {
        return false;
    }
    HANDLE thread = CreateThread(
        nullptr, std::size_t{1} << 20U,
        [](LPVOID given) -> DWORD {
            const Start run = *static_cast<Start*>(given);
            delete static_cast<Start*>(given);
            run.Work(run.Argument);
            return 0;
        },
        start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

std::size_t UsableProcessors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) {
        return 1;
    }
    std::size_t count = 0;
    for (; process != 0; process &= process - 1) {
        ++count;
    }
    return count;
}

std::string DescribeError(int code)
{
    // English only: a message in the system's own language would not match the rest.
    std::array<wchar_t, 512> buffer{};
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                      buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    std::string text = Narrowed(buffer.data(), size);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

std::string_view ExecutablePath() { return {ExecutablePathBuffer.data(), ExecutablePathSize}; }

std::uintptr_t ImageOffset(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}

void StartProcess(int /*argc*/, char** /*argv*/, NameEncoding names)
{
    Names = names;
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
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
        event == CTRL_SHUTDOWN_EVENT) {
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
