// The platform interface on POSIX systems: descriptors, errno translated to the
// Windows code of the same meaning, arguments from argv.

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace sovrelin::platform {

namespace {

int SavedArgumentCount = 0;
char** SavedArguments = nullptr;
std::array<char, 4096> ExecutablePathBuffer{};
std::size_t ExecutablePathSize = 0;

// Windows codes of the same meaning. An errno without a counterpart goes to
// the application range (bit 29 set), so that it can never read as a code
// whose message names another cause.
int CodeOf(int error)
{
    switch (error) {
    case ENOENT: return 2;   // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;   // ERROR_ACCESS_DENIED
    case EBADF: return 6;   // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case ETXTBSY:
    case EBUSY: return 32;   // ERROR_SHARING_VIOLATION
    case EINVAL: return 87;  // ERROR_INVALID_PARAMETER
    case EPIPE: return 109;  // ERROR_BROKEN_PIPE
    case ENOSPC:
    case EDQUOT: return 112;        // ERROR_DISK_FULL
    case ESPIPE: return 132;        // ERROR_SEEK_ON_DEVICE
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EFBIG: return 223;         // ERROR_FILE_TOO_LARGE
    case EIO: return 1117;          // ERROR_IO_DEVICE
    case ELOOP: return 1921;        // ERROR_CANT_RESOLVE_FILENAME
    default: return 0x20000000 | error;
    }
}

int LastCode() { return CodeOf(errno); }

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

}  // namespace

int OpenFile(const char* name, FileAccess access, FileHandle& handle)
{
    constexpr int common = O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    switch (access) {
    case FileAccess::ExistingReadWrite: fd = open(name, O_RDWR | common); break;
    case FileAccess::CreateReadWrite: fd = open(name, O_RDWR | O_CREAT | O_TRUNC | common, 0666); break;
    case FileAccess::ExistingReadOnly: fd = open(name, O_RDONLY | common); break;
    }
    if (fd < 0) {
        return LastCode();
    }
    // A directory opens read-only here, where the Windows open refuses it.
    struct stat info {};
    if (access == FileAccess::ExistingReadOnly && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return CodeOf(EISDIR);
    }
    handle = fd;
    return 0;
}

int ReadFile(FileHandle handle, std::uint8_t* buffer, std::size_t size, std::size_t& delivered)
{
    delivered = 0;
    ssize_t got = 0;
    do {
        got = read(Descriptor(handle), buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return LastCode();
    }
    delivered = static_cast<std::size_t>(got);
    return 0;
}

int WriteFile(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& accepted)
{
    // A pipe or a terminal may take fewer bytes than offered; the rest follows
    // at once, as one hand-over does on Windows.
    accepted = 0;
    while (accepted < size) {
        const ssize_t put = write(Descriptor(handle), bytes + accepted, size - accepted);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return LastCode();
        }
        if (put == 0) {
            break;
        }
        accepted += static_cast<std::size_t>(put);
    }
    return 0;
}

int FilePosition(FileHandle handle, std::uint64_t& position)
{
    const off_t at = lseek(Descriptor(handle), 0, SEEK_CUR);
    if (at < 0) {
        return LastCode();
    }
    position = static_cast<std::uint64_t>(at);
    return 0;
}

int FileSize(FileHandle handle, std::uint64_t& size)
{
    struct stat info {};
    if (fstat(Descriptor(handle), &info) != 0) {
        return LastCode();
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

int CloseFile(FileHandle handle) { return close(Descriptor(handle)) == 0 ? 0 : LastCode(); }

int RemoveFile(const char* name) { return unlink(name) == 0 ? 0 : LastCode(); }

bool StandardOutput(FileHandle& handle)
{
    handle = STDOUT_FILENO;
    return IsOpenDescriptor(STDOUT_FILENO);
}

bool StandardInput(FileHandle& handle)
{
    handle = STDIN_FILENO;
    return IsOpenDescriptor(STDIN_FILENO);
}

int IsCharacterDevice(FileHandle handle, bool& characterDevice)
{
    struct stat info {};
    if (fstat(Descriptor(handle), &info) != 0) {
        return LastCode();
    }
    characterDevice = S_ISCHR(info.st_mode);
    return 0;
}

CommandLine ProcessCommandLine()
{
    // argv arrives already split; an empty argument counts as none.
    CommandLine line{false, {}, {}};
    for (int i = 0; i < SavedArgumentCount; ++i) {
        const char* word = SavedArguments[i];
        if (i == 0 || *word != '\0') {
            line.Words.emplace_back(word);
        }
    }
    return line;
}

bool IsLeadByte(unsigned char /*byte*/) { return false; }

std::string_view ExecutablePath() { return {ExecutablePathBuffer.data(), ExecutablePathSize}; }

std::uintptr_t ImageOffset(const void* address)
{
    Dl_info info{};
    const auto position = reinterpret_cast<std::uintptr_t>(address);
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
        return position;
    }
    return position - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

void StartProcess(int argc, char** argv)
{
    SavedArgumentCount = argc;
    SavedArguments = argv;
    // A closed pipe or a file-size limit must come back as a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    const ssize_t size = readlink("/proc/self/exe", ExecutablePathBuffer.data(), ExecutablePathBuffer.size());
    if (size > 0 && static_cast<std::size_t>(size) < ExecutablePathBuffer.size()) {
        ExecutablePathSize = static_cast<std::size_t>(size);
    } else if (argc > 0) {
        ExecutablePathSize = std::min(std::strlen(argv[0]), ExecutablePathBuffer.size());
        std::memcpy(ExecutablePathBuffer.data(), argv[0], ExecutablePathSize);
    }
}

void ExitProcess(int status) { std::exit(status); }

}  // namespace sovrelin::platform
