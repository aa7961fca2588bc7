/*
 * Runs platform calls against one in-memory World of files, handles and standard streams instead
 * of the real system. A file call such as OpenFile opens a FakeScope, so the fake's own
 * allocations are not counted, then passes through Record, which logs it and may answer with a
 * planned fault, and only then touches the World. Tests set the World up with Reset, AddFile and
 * SetArguments, and look at it afterwards through FileText, OutputText or CountCalls. The World is
 * shared without locks, which holds because StartThread starts nothing.
 */
#include "fake/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "io/io_status.h"

namespace sovrelin::fake {

namespace {

constexpr platform::FileHandle OutputHandle = 1;
constexpr platform::FileHandle InputHandle = 0;
constexpr platform::FileHandle ErrorHandle = 2;
// File handles count up from here by index into Handles: 100 is Handles[0], 101 is Handles[1]. The
// gap keeps them apart from the three standard handles.
constexpr platform::FileHandle FirstFileHandle = 100;

World& Current()
{
    static World world;
    return world;
}

}  // namespace

// Has external linkage because FailThisAllocation, in the unit of operator new, reads it.
bool AllocationsPaused = false;

namespace {

// Marks the fake at work, so that its own allocations are never counted.
struct FakeScope {
    // The value before this scope, put back at its end. Scopes nest when an interrupt's cleanup
    // makes platform calls from inside Record, and a plain false at the inner end would start
    // counting the outer call's allocations.
    bool Saved;
    FakeScope() : Saved(AllocationsPaused) { AllocationsPaused = true; }
    // A copy would restore the flag a second time, at the end of its own life, so copying and
    // moving are ruled out.
    FakeScope(const FakeScope&) = delete;
    FakeScope(FakeScope&&) = delete;
    FakeScope& operator=(const FakeScope&) = delete;
    FakeScope& operator=(FakeScope&&) = delete;
    ~FakeScope() { AllocationsPaused = Saved; }
};

// Answers for closed handles too, so that a call on one is still recorded under its file's name.
// An unknown handle gives an empty name.
std::string NameOf(platform::FileHandle handle)
{
    if (handle == OutputHandle) {
        return StandardOutputName;
    }
    if (handle == InputHandle) {
        return StandardInputName;
    }
    if (handle == ErrorHandle) {
        return StandardErrorName;
    }
    const auto index = static_cast<std::size_t>(handle - FirstFileHandle);
    if (handle >= FirstFileHandle && index < Current().Handles.size()) {
        return Current().Handles[index].Name;
    }
    return {};
}

// Records the call and returns the plan that hits it, if any.
const FaultPlan* Record(Call kind, const std::string& name, std::size_t size = 0)
{
    World& world = Current();
    // Logged before the plans are matched, so the call counts itself: the first call is number 1,
    // not 0.
    world.Calls.push_back({kind, name, size});
    const std::size_t all = world.Calls.size();
    for (const FaultPlan& plan : world.Faults) {
        if (plan.OnlyName != nullptr && name != plan.OnlyName) {
            continue;
        }
        // With AnyKind, Number is the place among all calls recorded; otherwise it counts the
        // calls of this kind, and of OnlyName where that is given. After open a, open b, read a,
        // the read is number 3 for AnyKind but number 1 for a plan of reads.
        std::size_t number = all;
        if (!plan.AnyKind) {
            if (plan.Kind != kind) {
                continue;
            }
            number = static_cast<std::size_t>(std::count_if(world.Calls.begin(), world.Calls.end(), [&](const auto& c) {
                return c.Kind == kind && (plan.OnlyName == nullptr || c.Name == plan.OnlyName);
            }));
        }
        // Number 0 hits any call that passed the tests of name and kind.
        if (plan.Number != 0 && plan.Number != number) {
            continue;
        }
        if (plan.Mode != FaultMode::Interrupt) {
            return &plan;
        }
        // Set before the cleanup runs, because the cleanup's own platform calls come back into
        // Record and would otherwise start it again without end. An interrupt is not returned as a
        // fault: the remaining plans are tried, and the call may then go on as usual.
        if (!world.Interrupted) {
            world.Interrupted = true;
            world.InterruptCaught = world.InterruptCleanup != nullptr;
            if (world.InterruptCaught) {
                // The cleanup makes system calls of its own, which are
                // recorded too but never interrupted again.
                world.InterruptCleanup();
            }
            // Taken after the cleanup but before the interrupted call has its effect, so it shows
            // the files as an interrupted run would leave them.
            world.FilesAtInterrupt = world.Files;
        }
    }
    return nullptr;
}

// Finds the open entry behind a file handle; nullptr for a standard handle, an unknown number or a
// handle already closed, which callers turn into ErrorInvalidHandle.
OpenedHandle* FileOf(platform::FileHandle handle)
{
    const auto index = static_cast<std::size_t>(handle - FirstFileHandle);
    if (handle < FirstFileHandle || index >= Current().Handles.size()) {
        return nullptr;
    }
    OpenedHandle& opened = Current().Handles[index];
    return opened.Closes == 0 ? &opened : nullptr;
}

}  // namespace

// The switch has no default, so a compiler that checks enumerators can point out a Call added
// without a name.
const char* CallName(Call call)
{
    switch (call) {
    case Call::Open: return "open";
    case Call::Read: return "read";
    case Call::Write: return "write";
    case Call::Position: return "position";
    case Call::Size: return "size";
    case Call::Truncate: return "truncate";
    case Call::Close: return "close";
    case Call::Remove: return "remove";
    case Call::StandardOutput: return "standard output";
    case Call::StandardInput: return "standard input";
    case Call::HandleType: return "handle type";
    case Call::Flush: return "flush";
    case Call::Rename: return "rename";
    case Call::LookUp: return "look-up";
    case Call::Mode: return "mode";
    }
    return "?";
}

// Hands tests the very object the platform functions use, for what has no helper here, such as
// fault plans.
World& TheWorld() { return Current(); }

void Reset()
{
    const FakeScope scope;
    // Also drops the recorded calls, the handles and any interrupt cleanup. The allocation counter
    // lives outside the World and keeps its state.
    Current() = World{};
}

void SetArguments(const std::vector<std::string>& arguments)
{
    const FakeScope scope;
    // Word 0 is the program's name, which ArgumentWords leaves out again: SetArguments({"a"})
    // gives the words "sovrelin" and "a", and ArgumentWords returns just "a".
    Current().CommandLine = {false, {}, {"sovrelin"}};
    for (const std::string& argument : arguments) {
        Current().CommandLine.Words.push_back(argument);
    }
}

void AddFile(const std::string& name, const std::string& bytes)
{
    const FakeScope scope;
    // Replaces only the bytes. A name already present keeps its other properties, such as
    // ReadOnly, Mode or LinkTo.
    Current().Files[name].Bytes.assign(bytes.begin(), bytes.end());
}

std::string FileText(const std::string& name)
{
    const FakeScope scope;
    // Throws std::out_of_range for a name with no entry, and does not follow links.
    const FakeFile& file = Current().Files.at(name);
    return {file.Bytes.begin(), file.Bytes.end()};
}

std::string OutputText()
{
    const FakeScope scope;
    // The returned string is built before scope is destroyed, so its allocation is not counted
    // either.
    return {Current().Output.Bytes.begin(), Current().Output.Bytes.end()};
}

std::string ErrorText()
{
    const FakeScope scope;
    return {Current().Errors.Bytes.begin(), Current().Errors.Bytes.end()};
}

std::vector<std::string> FileNames()
{
    const FakeScope scope;
    std::vector<std::string> names;
    for (const auto& [name, file] : Current().Files) {
        names.push_back(name);
    }
    return names;
}

namespace {

// The current folder has no entry in Files, so LookUpPath has to know it by its spellings.
bool IsCurrentFolder(const std::string& name) { return name.empty() || name == "." || name == "./"; }

// The name a chain of symbolic links ends at, or empty when it ends nowhere.
std::string Resolved(const std::string& name)
{
    std::string at = name;
    // The limit ends a circle of links. Eight names are looked at, so a file behind seven links is
    // found and one behind eight is not.
    for (int hops = 0; hops < 8; ++hops) {
        const auto found = Current().Files.find(at);
        if (found == Current().Files.end()) {
            return {};
        }
        if (found->second.LinkTo.empty()) {
            return at;
        }
        at = found->second.LinkTo;
    }
    return {};
}

// A name in a folder needs the folder.
bool FolderExists(const std::string& name)
{
    // For "a/b/c.pal" the entry "a/b" must exist and be marked a Directory; a name without a slash
    // lies in the current folder, which is taken to exist.
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        return true;
    }
    const auto found = Current().Files.find(name.substr(0, slash));
    return found != Current().Files.end() && found->second.Directory;
}

}  // namespace

std::size_t CountCalls(Call kind)
{
    // Counts attempts: a call that a plan made fail is included, since Record logs it first.
    return static_cast<std::size_t>(std::count_if(Current().Calls.begin(), Current().Calls.end(),
                                                  [kind](const CallRecord& c) { return c.Kind == kind; }));
}

}  // namespace sovrelin::fake

namespace sovrelin::platform {

using fake::Call;
using fake::Current;
using fake::FakeScope;
using fake::FaultMode;

int OpenFile(const char* name, FileAccess access, FileHandle& handle)
{
    const FakeScope scope;
    if (const auto* fault = fake::Record(Call::Open, name)) {
        return fault->Code;
    }
    auto& files = Current().Files;
    if (access == FileAccess::CreateNew) {
        // Any entry under the name refuses CreateNew, even a link that leads nowhere, as exclusive
        // creation does.
        if (files.contains(name)) {
            return ErrorFileExists;
        }
        if (!fake::FolderExists(name)) {
            return ErrorPathNotFound;
        }
        // The subscript makes the empty entry, which the look-up below then finds.
        files[name];
    }
    const std::string resolved = fake::Resolved(name);
    // A name that resolves to nothing is looked up as it stands.
    auto found = files.find(resolved.empty() ? std::string(name) : resolved);
    if (access != FileAccess::CreateReadWrite && found == files.end()) {
        return ErrorFileNotFound;
    }
    if (found != files.end()) {
        // A folder refuses any access, a read-only file any access but ExistingReadOnly.
        const bool needsWrite = access != FileAccess::ExistingReadOnly;
        if (found->second.Directory || (needsWrite && found->second.ReadOnly)) {
            return ErrorAccessDenied;
        }
    }
    if (access == FileAccess::CreateReadWrite) {
        files[name].Bytes.clear();
    }
    // The handle keeps the name the links resolved to, so reads and writes through a link reach
    // its target. For a file that CreateReadWrite has just made, found still says end, and the
    // given name is used.
    Current().Handles.push_back({found != files.end() ? found->first : std::string(name), access, 0, 0});
    // Closed entries stay in Handles, so a number is not given out twice before Reset.
    handle = fake::FirstFileHandle + static_cast<FileHandle>(Current().Handles.size() - 1);
    return 0;
}

int ReadFile(FileHandle handle, std::uint8_t* buffer, std::size_t size, std::size_t& delivered)
{
    const FakeScope scope;
    // Cleared first, so that the early returns below report no bytes.
    delivered = 0;
    const auto* fault = fake::Record(Call::Read, fake::NameOf(handle), size);
    if (fault != nullptr && fault->Mode == FaultMode::Fail) {
        return fault->Code;
    }
    // A plan of another mode than Fail succeeds with nothing delivered, which a reader sees as the
    // end of the file.
    if (fault != nullptr) {
        return 0;
    }
    if (handle == fake::InputHandle) {
        auto& input = Current().Input;
        if (!input.Valid) {
            return ErrorInvalidHandle;
        }
        // MaxDelivery forces short reads: with 250 bytes, a limit of 100 and requests of 4096, the
        // reads deliver 100, 100, 50 and then 0.
        const std::size_t count = std::min({size, input.MaxDelivery, input.Bytes.size() - input.Position});
        // Windows reports a pipe whose writer has gone as a broken pipe rather than as a read of
        // no bytes.
        if (count == 0 && input.BrokenPipeAtEnd) {
            return ErrorBrokenPipe;
        }
        // An empty vector's data() may be null, which memcpy does not allow even for a count of 0.
        if (count > 0) {
            std::memcpy(buffer, input.Bytes.data() + input.Position, count);
        }
        input.Position += count;
        delivered = count;
        return 0;
    }
    auto* opened = fake::FileOf(handle);
    if (opened == nullptr) {
        return ErrorInvalidHandle;
    }
    // Looked up by name at each call, so the handle sees at once what another handle has written
    // there.
    const fake::FakeFile& file = Current().Files[opened->Name];
    const auto& bytes = file.Bytes;
    const std::size_t end = std::min(bytes.size(), file.ReadLimit);
    // ReadLimit ends the file early: with 10 bytes, a limit of 6, position 4 and a request of 8, 2
    // bytes are delivered. The inner min keeps the subtraction from wrapping when the position
    // lies past the end, as after a truncation.
    const std::size_t count = std::min(size, end - std::min(opened->Position, end));
    if (count > 0) {
        std::memcpy(buffer, bytes.data() + opened->Position, count);
    }
    opened->Position += count;
    delivered = count;
    return 0;
}

int WriteFile(FileHandle handle, const std::uint8_t* bytes, std::size_t size, std::size_t& accepted)
{
    const FakeScope scope;
    accepted = 0;
    const auto* fault = fake::Record(Call::Write, fake::NameOf(handle), size);
    if (fault != nullptr && fault->Mode == FaultMode::Fail) {
        return fault->Code;
    }
    // Success with nothing accepted, so a caller that loops until all is written must handle a
    // count of 0.
    if (fault != nullptr) {
        return 0;
    }
    if (handle == fake::OutputHandle || handle == fake::ErrorHandle) {
        auto& output = handle == fake::OutputHandle ? Current().Output : Current().Errors;
        if (!output.Valid) {
            return ErrorInvalidHandle;
        }
        output.Bytes.insert(output.Bytes.end(), bytes, bytes + size);
        // Keeps the size of each write, so that a test can see how the output was divided and not
        // just its bytes.
        output.Writes.push_back(size);
        accepted = size;
        return 0;
    }
    auto* opened = fake::FileOf(handle);
    if (opened == nullptr || opened->Access == FileAccess::ExistingReadOnly) {
        return ErrorInvalidHandle;
    }
    auto& contents = Current().Files[opened->Name].Bytes;
    // Grows only when the write passes the end, so overwriting the middle keeps the tail. With 4
    // bytes, position 6 and 3 to write, the file grows to 9.
    if (contents.size() < opened->Position + size) {
        contents.resize(opened->Position + size);
    }
    if (size > 0) {
        std::memcpy(contents.data() + opened->Position, bytes, size);
    }
    opened->Position += size;
    accepted = size;
    return 0;
}

int FilePosition(FileHandle handle, std::uint64_t& position)
{
    const FakeScope scope;
    // Here a returned plan gives its code whatever its mode; only reads and writes tell Fail from
    // the others.
    if (const auto* fault = fake::Record(Call::Position, fake::NameOf(handle))) {
        return fault->Code;
    }
    const auto* opened = fake::FileOf(handle);
    if (opened == nullptr) {
        return ErrorInvalidHandle;
    }
    position = opened->Position;
    return 0;
}

int FileSize(FileHandle handle, std::uint64_t& size)
{
    const FakeScope scope;
    if (const auto* fault = fake::Record(Call::Size, fake::NameOf(handle))) {
        return fault->Code;
    }
    const auto* opened = fake::FileOf(handle);
    if (opened == nullptr) {
        return ErrorInvalidHandle;
    }
    // The full size, regardless of ReadLimit, so a test can have a file deliver less than its size
    // promises.
    size = Current().Files[opened->Name].Bytes.size();
    return 0;
}

int TruncateFile(FileHandle handle)
{
    const FakeScope scope;
    if (const auto* fault = fake::Record(Call::Truncate, fake::NameOf(handle))) {
        return fault->Code;
    }
    const auto* opened = fake::FileOf(handle);
    if (opened == nullptr || opened->Access == FileAccess::ExistingReadOnly) {
        return ErrorInvalidHandle;
    }
    // Empties the whole file and leaves the handle's position alone: a later write at position 3
    // follows three filler bytes.
    Current().Files[opened->Name].Bytes.clear();
    return 0;
}

int CloseFile(FileHandle handle)
{
    const FakeScope scope;
    // Held back until the close has been counted.
    const auto* fault = fake::Record(Call::Close, fake::NameOf(handle));
    // Does not go through FileOf, which would turn a closed handle away. A second close raises
    // Closes to 2 and so stays visible to a test.
    const auto index = static_cast<std::size_t>(handle - fake::FirstFileHandle);
    if (handle < fake::FirstFileHandle || index >= Current().Handles.size()) {
        return ErrorInvalidHandle;
    }
    // A close counts even when it fails, as a refused CloseHandle still ends the handle.
    ++Current().Handles[index].Closes;
    return fault != nullptr ? fault->Code : 0;
}

int RemoveFile(const char* name)
{
    const FakeScope scope;
    if (const auto* fault = fake::Record(Call::Remove, name)) {
        return fault->Code;
    }
    // Erases the entry of the name itself, so removing a link leaves its target in place.
    return Current().Files.erase(name) == 1 ? 0 : ErrorFileNotFound;
}

// The tool's calls, which the converter's tests never make.
int FlushFile(FileHandle handle)
{
    const FakeScope scope;
    if (const auto* fault = fake::Record(Call::Flush, fake::NameOf(handle))) {
        return fault->Code;
    }
    // Writes reach Files at once, so there is nothing to flush beyond checking that the handle is
    // open.
    return fake::FileOf(handle) != nullptr ? 0 : ErrorInvalidHandle;
}

int RenameFile(const char* from, const char* to)
{
    const FakeScope scope;
    if (const auto* fault = fake::Record(Call::Rename, from)) {
        return fault->Code;
    }
    auto& files = Current().Files;
    const auto source = files.find(from);
    if (source == files.end()) {
        return ErrorFileNotFound;
    }
    const auto target = files.find(to);
    // An existing file is replaced, but a folder is not.
    if (target != files.end() && target->second.Directory) {
        return ErrorAccessDenied;
    }
    // Copied first, because the erase ends the entry source points to. This order also keeps the
    // file when both names are the same.
    const fake::FakeFile moved = source->second;
    files.erase(source);
    files[to] = moved;
    return 0;
}

int LookUpPath(const char* name, PathInfo& info)
{
    const FakeScope scope;
    info = PathInfo{};
    if (const auto* fault = fake::Record(Call::LookUp, name)) {
        return fault->Code;
    }
    if (fake::IsCurrentFolder(name)) {
        info.Kind = PathKind::Directory;
        return 0;
    }
    const auto found = Current().Files.find(name);
    if (found == Current().Files.end()) {
        // A missing name is no error: the call succeeds and info keeps its defaults, so callers
        // must look at Kind, as CheckOutputKind does.
        return 0;
    }
    // Set before the link is followed, so a link that leads nowhere is still reported as a link.
    info.IsLink = !found->second.LinkTo.empty();
    const std::string resolved = fake::Resolved(name);
    if (resolved.empty()) {
        return 0;
    }
    const fake::FakeFile& file = Current().Files.at(resolved);
    info.Kind = file.Directory ? PathKind::Directory : PathKind::RegularFile;
    // Made from the resolved name, so a link and its target have the same identity.
    info.Identity = {1, std::hash<std::string>{}(resolved)};
    info.Mode = file.Mode;
    return 0;
}

// Goes by the target of a link. The call is not recorded, so no plan can hit it and it does not
// shift the numbers of other calls.
int MayWrite(const char* name)
{
    const FakeScope scope;
    const std::string resolved = fake::Resolved(name);
    if (resolved.empty()) {
        return ErrorFileNotFound;
    }
    return Current().Files.at(resolved).ReadOnly ? ErrorAccessDenied : 0;
}

bool OnReadOnlyFileSystem(const char* /*name*/) { return false; }

// Exact comparison: names that differ only in case are different files here.
bool SameFileName(std::string_view a, std::string_view b) { return a == b; }

int FinalPath(const char* name, std::string& path)
{
    const FakeScope scope;
    path = fake::Resolved(name);
    return path.empty() ? ErrorFileNotFound : 0;
}

int MatchFileMode(FileHandle handle, const PathInfo& model)
{
    const FakeScope scope;
    if (const auto* fault = fake::Record(Call::Mode, fake::NameOf(handle))) {
        return fault->Code;
    }
    const auto* opened = fake::FileOf(handle);
    if (opened == nullptr) {
        return ErrorInvalidHandle;
    }
    // Takes over the model's Mode and nothing else of it.
    Current().Files[opened->Name].Mode = model.Mode;
    return 0;
}

bool StandardError(FileHandle& handle)
{
    handle = fake::ErrorHandle;
    // Unlike the other two standard streams, this one is not recorded, so asking for it leaves the
    // call numbers as they are.
    return Current().Errors.Valid;
}

void ReserveStandardChannels() {}

std::vector<std::string> ArgumentWords()
{
    const FakeScope scope;
    const auto& words = Current().CommandLine.Words;
    // Skips the program's name; the test for empty keeps begin() + 1 from passing the end when no
    // words were set.
    return {words.begin() + (words.empty() ? 0 : 1), words.end()};
}

std::uint32_t ProcessId() { return 4242; }

std::string_view TextLineEnd() { return Current().LineEnd; }

std::string_view PathSeparators() { return "/"; }

// Zeroed memory that bypasses operator new, so these blocks are not among the allocations counted
// or failed.
void* LargeBlock(std::size_t size) { return std::calloc(size, 1); }

void FreeLargeBlock(void* block, std::size_t /*size*/) { std::free(block); }

std::size_t UsableProcessors() { return 1; }

// Refuses without running work, so the caller has to do it on its own thread, which keeps the
// order of recorded calls repeatable.
bool StartThread(void (* /*work*/)(void*), void* /*argument*/) { return false; }

void PrepareAllocator() {}

std::string DescribeError(int /*code*/) { return {}; }

// With this answer TerminalProblem lets any kind of output through.
bool IsTerminal(FileHandle /*handle*/) { return false; }

bool EnableTerminalColours(FileHandle /*handle*/) { return false; }

bool StandardOutput(FileHandle& handle)
{
    const FakeScope scope;
    handle = fake::OutputHandle;
    // The handle is filled in even when the answer is false, so callers must go by the result.
    return fake::Record(Call::StandardOutput, fake::StandardOutputName) == nullptr && Current().Output.Valid;
}

bool StandardInput(FileHandle& handle)
{
    const FakeScope scope;
    handle = fake::InputHandle;
    return fake::Record(Call::StandardInput, fake::StandardInputName) == nullptr && Current().Input.Valid;
}

int IsCharacterDevice(FileHandle /*handle*/, bool& characterDevice)
{
    const FakeScope scope;
    // Recorded under standard output's name whichever handle was given. On failure characterDevice
    // is left untouched.
    if (const auto* fault = fake::Record(Call::HandleType, fake::StandardOutputName)) {
        return fault->Code;
    }
    if (Current().Output.TypeFails) {
        return ErrorInvalidHandle;
    }
    characterDevice = Current().Output.CharacterDevice;
    return 0;
}

CommandLine ProcessCommandLine()
{
    const FakeScope scope;
    return Current().CommandLine;
}

bool IsLeadByte(unsigned char /*byte*/) { return false; }

std::string_view ExecutablePath() { return Current().ExecutablePath; }

std::uintptr_t ImageOffset(const void* /*address*/) { return Current().ImageOffsetValue; }

void StartProcess(int /*argc*/, char** /*argv*/, NameEncoding /*names*/) {}

// Throws instead of ending the process, so the test goes on and can catch the status; unlike at a
// real exit, the stack unwinds and destructors run.
void ExitProcess(int status) { throw fake::ProcessExit{status}; }

void AbandonProcess(int status) { throw fake::ProcessExit{status}; }

// System faults are the real platform's, tested on a real process.
void CatchSystemFaults(FaultHandler /*handler*/) {}

void CatchInterrupts(void (*cleanup)())
{
    // Only stored here; Record calls it when a plan of mode Interrupt is hit.
    Current().InterruptCleanup = cleanup;
    ++Current().InterruptCatches;
}

// An interrupt planned after this still takes its snapshot of the files, but runs no cleanup and
// leaves InterruptCaught false.
void ReleaseInterrupts() { Current().InterruptCleanup = nullptr; }

}  // namespace sovrelin::platform
