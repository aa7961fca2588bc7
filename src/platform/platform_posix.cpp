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
#include <malloc.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <ucontext.h>
#include <unistd.h>

#include "io/error_codes.h"
#include "platform/platform.h"

namespace sovrelin::platform {

namespace {

int SavedArgumentCount = 0;
char** SavedArguments = nullptr;
std::array<char, 4096> ExecutablePathBuffer{};
std::size_t ExecutablePathSize = 0;

// The Windows code of the same meaning; an errno without one goes to the
// application range.
int CodeOf(int error)
{
    switch (error) {
    case ENOENT: return ErrorFileNotFound;
    case ENOTDIR: return ErrorPathNotFound;
    case EMFILE:
    case ENFILE: return ErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ErrorAccessDenied;
    case EBADF: return ErrorInvalidHandle;
    case ENOMEM: return ErrorNotEnoughMemory;
    case ETXTBSY:
    case EBUSY: return ErrorSharingViolation;
    case EEXIST: return ErrorFileExists;
    case EINVAL: return ErrorInvalidParameter;
    case EPIPE: return ErrorBrokenPipe;
    case ENOSPC:
    case EDQUOT: return ErrorDiskFull;
    case ESPIPE: return ErrorSeekOnDevice;
    case ENAMETOOLONG: return ErrorFilenameTooLong;
    case EFBIG: return ErrorFileTooLarge;
    case EIO: return ErrorIoDevice;
    case ELOOP: return ErrorCantResolveFilename;
    case EXDEV: return ErrorNotSameDevice;
    case ENOTEMPTY: return ErrorDirectoryNotEmpty;
    case ENXIO:
    case ENODEV: return ErrorDeviceMissing;
    case EOPNOTSUPP: return ErrorNotSupported;
    case ETIMEDOUT: return ErrorTimeout;
    case EOVERFLOW: return ErrorArithmeticOverflow;
    case EMLINK: return ErrorTooManyLinks;
    case EILSEQ: return ErrorNoUnicodeTranslation;
    default: return ErrorApplicationBit | error;
    }
}

int LastCode() { return CodeOf(errno); }

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// The standard descriptors the process was started without, once they are
// held by the null device.
std::array<bool, 3> Reserved{};

bool IsStandardOpen(int fd) { return !Reserved.at(static_cast<std::size_t>(fd)) && IsOpenDescriptor(fd); }

}  // namespace

int OpenFile(const char* name, FileAccess access, FileHandle& handle)
{
    constexpr int common = O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    switch (access) {
    case FileAccess::ExistingReadWrite: fd = open(name, O_RDWR | common); break;
    case FileAccess::CreateReadWrite: fd = open(name, O_RDWR | O_CREAT | O_TRUNC | common, 0666); break;
    case FileAccess::ExistingReadOnly: fd = open(name, O_RDONLY | common); break;
    case FileAccess::ExistingWriteOnly: fd = open(name, O_WRONLY | common); break;
    case FileAccess::CreateNew: fd = open(name, O_RDWR | O_CREAT | O_EXCL | common, 0666); break;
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

int TruncateFile(FileHandle handle) { return ftruncate(Descriptor(handle), 0) == 0 ? 0 : LastCode(); }

int CloseFile(FileHandle handle) { return close(Descriptor(handle)) == 0 ? 0 : LastCode(); }

int RemoveFile(const char* name) { return unlink(name) == 0 ? 0 : LastCode(); }

int FlushFile(FileHandle handle) { return fsync(Descriptor(handle)) == 0 ? 0 : LastCode(); }

int RenameFile(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : LastCode(); }

int LookUpPath(const char* name, PathInfo& info)
{
    info = PathInfo{};
    struct stat link {};
    if (lstat(name, &link) != 0) {
        return errno == ENOENT ? 0 : LastCode();
    }
    info.IsLink = S_ISLNK(link.st_mode);
    struct stat target = link;
    if (info.IsLink && stat(name, &target) != 0) {
        return errno == ENOENT ? 0 : LastCode();
    }
    info.Kind = S_ISDIR(target.st_mode)   ? PathKind::Directory
                : S_ISREG(target.st_mode) ? PathKind::RegularFile
                                          : PathKind::Other;
    info.Identity = {static_cast<std::uint64_t>(target.st_dev), static_cast<std::uint64_t>(target.st_ino)};
    info.Mode = static_cast<std::uint32_t>(target.st_mode & 07777U);
    info.Owner = static_cast<std::uint32_t>(target.st_uid);
    info.Group = static_cast<std::uint32_t>(target.st_gid);
    return 0;
}

// The effective user's rights, as open(2) would judge them, not the real user's.
int MayWrite(const char* name) { return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0 ? 0 : LastCode(); }

bool OnReadOnlyFileSystem(const char* name)
{
    struct statvfs system {};
    if (statvfs(name, &system) != 0) {
        const std::string_view path(name);
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string_view::npos ? "." : std::string(path.substr(0, slash + 1));
        if (statvfs(folder.c_str(), &system) != 0) {
            return false;
        }
    }
    return (system.f_flag & ST_RDONLY) != 0;
}

bool SameFileName(std::string_view a, std::string_view b) { return a == b; }

int FinalPath(const char* name, std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(name, nullptr), &std::free);
    if (resolved == nullptr) {
        return LastCode();
    }
    path = resolved.get();
    return 0;
}

int MatchFileMode(FileHandle handle, const PathInfo& model)
{
    // The owner first: changing it may clear the set-user-ID bits that the mode then restores.
    if (fchown(Descriptor(handle), static_cast<uid_t>(model.Owner), static_cast<gid_t>(model.Group)) != 0 &&
        errno != EPERM) {
        return LastCode();
    }
    return fchmod(Descriptor(handle), static_cast<mode_t>(model.Mode)) == 0 ? 0 : LastCode();
}

bool StandardOutput(FileHandle& handle)
{
    handle = STDOUT_FILENO;
    return IsStandardOpen(STDOUT_FILENO);
}

bool StandardInput(FileHandle& handle)
{
    handle = STDIN_FILENO;
    return IsStandardOpen(STDIN_FILENO);
}

bool StandardError(FileHandle& handle)
{
    handle = STDERR_FILENO;
    return IsStandardOpen(STDERR_FILENO);
}

void ReserveStandardChannels()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (IsOpenDescriptor(fd)) {
            continue;
        }
        // The lowest free number is this one, as the ones below it are open.
        const int held = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        Reserved.at(static_cast<std::size_t>(fd)) = held == fd;
        if (held >= 0 && held != fd) {
            close(held);
        }
    }
}

bool IsTerminal(FileHandle handle) { return isatty(Descriptor(handle)) == 1; }

bool EnableTerminalColours(FileHandle handle) { return IsTerminal(handle); }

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

std::vector<std::string> ArgumentWords()
{
    std::vector<std::string> words;
    for (int i = 1; i < SavedArgumentCount; ++i) {
        words.emplace_back(SavedArguments[i]);
    }
    return words;
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }

std::string_view TextLineEnd() { return "\n"; }

std::string_view PathSeparators() { return "/"; }

void* LargeBlock(std::size_t size)
{
    void* const block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    // Only a hint: where the system has no large pages, the block works as it is.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void FreeLargeBlock(void* block, std::size_t size) { munmap(block, size); }

void PrepareAllocator()
{
    // One pool of allocated memory for all threads: glibc would otherwise
    // reserve 64 MiB of address space for each thread's own. And blocks of a
    // megabyte or more straight from the system, given back when freed: the
    // pool's own threshold, which rises as blocks are freed, leaves tens of
    // megabytes of freed blocks held between stages.
    static const bool shared = mallopt(M_ARENA_MAX, 1) == 1 && mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    static_cast<void>(shared);
}

bool StartThread(void (*work)(void*), void* argument)
{
    PrepareAllocator();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setstacksize(&attributes, std::size_t{1} << 20U);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    struct Start {
        void (*Work)(void*);
        void* Argument;
    };
    auto* const start = new (std::nothrow) Start{work, argument};
    pthread_t thread{};
    const bool started = start != nullptr && pthread_create(
                                                 &thread, &attributes,
                                                 [](void* given) -> void* {
                                                     const Start run = *static_cast<Start*>(given);
                                                     delete static_cast<Start*>(given);
                                                     run.Work(run.Argument);
                                                     return nullptr;
                                                 },
                                                 start) == 0;
    if (!started) {
        delete start;
    }
    pthread_attr_destroy(&attributes);
    return started;
}

std::size_t UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

std::string DescribeError(int code)
{
    // Only an errno kept in the application range has no wording of the
    // caller's own. The C locale's texts are English.
    if ((code & ErrorApplicationBit) == 0) {
        return {};
    }
    std::array<char, 256> text{};
    const int error = code & ~ErrorApplicationBit;
    // The GNU strerror_r returns its text, which may or may not be the buffer.
    const char* const words = strerror_r(error, text.data(), text.size());
    std::string described = words != nullptr ? words : "";
    if (described.empty() || described.starts_with("Unknown error")) {
        return {};
    }
    if (described[0] >= 'A' && described[0] <= 'Z') {
        described[0] = static_cast<char>(described[0] - 'A' + 'a');
    }
    return described;
}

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

void StartProcess(int argc, char** argv, NameEncoding /*names*/)
{
    // Names are bytes here, which the tool's UTF-8 already is.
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

void AbandonProcess(int status) { _exit(status); }

namespace {

FaultHandler TheFaultHandler = nullptr;
// Big enough for the report and the module look-up; a static array, because
// the size SIGSTKSZ is no longer a constant.
alignas(16) std::array<char, 64UL * 1024> AlternateStack{};
std::uintptr_t StackTop = 0;
std::uintptr_t StackLimit = 0;

// The module look-up reads /proc/self/maps with nothing but open, read and
// close, which a signal handler may call.
struct ModuleLookup {
    std::array<char, 4096 + 256> Line{};
    std::size_t LineSize = 0;
    std::array<char, 4096> Path{};
    std::size_t PathSize = 0;
    std::uintptr_t Base = 0;
    bool Found = false;
};
ModuleLookup Lookup;

// Parses hexadecimal digits from text at position, moving it past them.
std::uintptr_t HexAt(const char* text, std::size_t size, std::size_t& position)
{
    std::uintptr_t value = 0;
    for (; position < size; ++position) {
        const char c = text[position];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<std::uintptr_t>(digit);
    }
    return value;
}

std::size_t SkipBlanks(const char* text, std::size_t size, std::size_t position)
{
    while (position < size && text[position] == ' ') {
        ++position;
    }
    return position;
}

// One line of the maps: "start-end perms offset dev inode   path". The base of
// a module is the start of the first of its consecutive mappings.
void TakeMapsLine(std::uintptr_t address, std::string_view& runPath, std::uintptr_t& runBase)
{
    const char* text = Lookup.Line.data();
    const std::size_t size = Lookup.LineSize;
    std::size_t position = 0;
    const std::uintptr_t start = HexAt(text, size, position);
    ++position;
    const std::uintptr_t end = HexAt(text, size, position);
    // Past the permissions, offset, device and inode to the path, if any.
    for (int field = 0; field < 4; ++field) {
        position = SkipBlanks(text, size, position);
        while (position < size && text[position] != ' ') {
            ++position;
        }
    }
    const std::size_t pathStart = SkipBlanks(text, size, position);
    const std::string_view path(text + pathStart, size - pathStart);
    if (path.empty() || path.front() != '/') {
        return;
    }
    if (path != runPath) {
        std::memcpy(Lookup.Path.data(), path.data(), std::min(path.size(), Lookup.Path.size()));
        Lookup.PathSize = std::min(path.size(), Lookup.Path.size());
        runPath = {Lookup.Path.data(), Lookup.PathSize};
        runBase = start;
    }
    if (address >= start && address < end) {
        Lookup.Base = runBase;
        Lookup.Found = true;
    }
}

void FindModule(std::uintptr_t address)
{
    Lookup.Found = false;
    Lookup.LineSize = 0;
    Lookup.PathSize = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::array<char, 1024> block{};
    std::string_view runPath;
    std::uintptr_t runBase = 0;
    ssize_t got = 0;
    while (!Lookup.Found && (got = read(fd, block.data(), block.size())) > 0) {
        for (ssize_t i = 0; i < got && !Lookup.Found; ++i) {
            if (block[static_cast<std::size_t>(i)] == '\n') {
                TakeMapsLine(address, runPath, runBase);
                Lookup.LineSize = 0;
            } else if (Lookup.LineSize < Lookup.Line.size()) {
                Lookup.Line[Lookup.LineSize++] = block[static_cast<std::size_t>(i)];
            }
        }
    }
    close(fd);
}

std::uintptr_t CodePosition(const siginfo_t* info, const void* context)
{
#if defined(__x86_64__)
    (void)info;
    return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    (void)info;
    return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
}

std::uintptr_t StackPointer(const void* context)
{
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.sp);
#else
    (void)context;
    return 0;
#endif
}

// A fault the kernel raised at an address next to the stack pointer and
// within the stack's reach is the stack running out.
bool IsStackOverflow(const siginfo_t* info, const void* context)
{
    if (info->si_code <= 0) {
        return false;  // sent by a process, not raised by an access
    }
    constexpr std::uintptr_t nearby = 64UL * 1024;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t sp = StackPointer(context);
    const bool nearStackPointer = address + nearby >= sp && address <= sp + nearby;
    const bool withinStack = address < StackTop && (StackLimit == 0 || StackTop - address <= StackLimit + nearby);
    return nearStackPointer && withinStack;
}

FaultKind KindOf(int signal, const siginfo_t* info, const void* context)
{
    switch (signal) {
    case SIGBUS: return FaultKind::BusError;
    case SIGFPE: return info->si_code == FPE_INTDIV ? FaultKind::DivisionByZero : FaultKind::ArithmeticFault;
    case SIGILL: return FaultKind::IllegalInstruction;
    default: return IsStackOverflow(info, context) ? FaultKind::StackOverflow : FaultKind::AccessViolation;
    }
}

constexpr std::array<int, 4> FaultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void OnFaultSignal(int signal, siginfo_t* info, void* context)
{
    const std::uintptr_t position = CodePosition(info, context);
    FindModule(position);
    SystemFault fault{KindOf(signal, info, context), ExecutablePath(), position};
    if (Lookup.Found) {
        fault.ModulePath = {Lookup.Path.data(), Lookup.PathSize};
        fault.Offset = position - Lookup.Base;
    }
    TheFaultHandler(fault);
    AbandonProcess(1);
}

void (*InterruptCleanup)() = nullptr;
constexpr std::array<int, 3> InterruptSignals{SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, InterruptSignals.size()> SavedInterruptActions{};
std::array<bool, InterruptSignals.size()> InterruptCaught{};

// The cleanup, then the signal once more with the handling it had before.
void OnInterruptSignal(int signal)
{
    const int savedErrno = errno;
    if (InterruptCleanup != nullptr) {
        InterruptCleanup();
    }
    for (std::size_t i = 0; i < InterruptSignals.size(); ++i) {
        if (InterruptSignals.at(i) == signal) {
            sigaction(signal, &SavedInterruptActions.at(i), nullptr);
        }
    }
    raise(signal);
    errno = savedErrno;
}

}  // namespace

void CatchSystemFaults(FaultHandler handler)
{
    TheFaultHandler = handler;
    // Near enough to the top of the stack: the process frame calls this first.
    StackTop = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    struct rlimit limit {};
    StackLimit = getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                     ? static_cast<std::uintptr_t>(limit.rlim_cur)
                     : 0;

    stack_t stack{};
    stack.ss_sp = AlternateStack.data();
    stack.ss_size = AlternateStack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnFaultSignal;
    // One report: a second fault inside the handler ends the process at once.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : FaultSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : FaultSignals) {
        sigaction(signal, &action, nullptr);
    }
}

void CatchInterrupts(void (*cleanup)())
{
    InterruptCleanup = cleanup;
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < InterruptSignals.size(); ++i) {
        struct sigaction& saved = SavedInterruptActions.at(i);
        InterruptCaught.at(i) = false;
        if (sigaction(InterruptSignals.at(i), nullptr, &saved) != 0 || saved.sa_handler == SIG_IGN) {
            continue;
        }
        InterruptCaught.at(i) = sigaction(InterruptSignals.at(i), &action, nullptr) == 0;
    }
}

void ReleaseInterrupts()
{
    for (std::size_t i = 0; i < InterruptSignals.size(); ++i) {
        if (InterruptCaught.at(i)) {
            sigaction(InterruptSignals.at(i), &SavedInterruptActions.at(i), nullptr);
            InterruptCaught.at(i) = false;
        }
    }
    InterruptCleanup = nullptr;
}

}  // namespace sovrelin::platform
