// A scripted platform for the tests, linked in place of the real one: files in
// memory, scripted standard channels and command line, and faults injected
// into the n-th system call, of all calls or of one kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sovrelin::fake {

enum class Call {
    Open,
    Read,
    Write,
    Position,
    Size,
    Truncate,
    Close,
    Remove,
    StandardOutput,
    StandardInput,
    HandleType,
    Flush,
    Rename,
    LookUp,
    Mode,
};

const char* CallName(Call call);

enum class FaultMode {
    Fail,          // the call fails with the plan's code
    NothingMoved,  // a read or write succeeds but moves no byte
    Interrupt,     // the interrupt key is pressed just before the call: the files are kept as the process left them
};

// Number counts from 1 among the calls of Kind, or among all calls when
// AnyKind is set; 0 means every such call.
struct FaultPlan {
    bool AnyKind = false;
    Call Kind = Call::Read;
    std::size_t Number = 1;
    FaultMode Mode = FaultMode::Fail;
    int Code = 31;
    const char* OnlyName = nullptr;  // when set, only calls on this file or channel count
};

struct FakeFile {
    std::vector<std::uint8_t> Bytes;
    bool Directory = false;
    bool ReadOnly = false;
    std::uint32_t Mode = 0644;
    std::string LinkTo;                       // a symbolic link to this name, when set
    std::size_t ReadLimit = ~std::size_t{0};  // the bytes a read delivers at most, for a file cut short while read
};

struct OutputDevice {
    bool Valid = true;
    bool TypeFails = false;
    bool CharacterDevice = false;
    std::vector<std::uint8_t> Bytes;
    std::vector<std::size_t> Writes;  // size of every write call that succeeded
};

struct InputDevice {
    bool Valid = true;
    std::vector<std::uint8_t> Bytes;
    std::size_t Position = 0;
    std::size_t MaxDelivery = 1 << 20;  // a pipe may deliver less than asked
    bool BrokenPipeAtEnd = false;
};

struct OpenedHandle {
    std::string Name;
    platform::FileAccess Access;
    std::size_t Position = 0;
    int Closes = 0;
};

// The names that calls on the standard channels are recorded under.
inline constexpr const char* StandardOutputName = "<stdout>";
inline constexpr const char* StandardInputName = "<stdin>";
inline constexpr const char* StandardErrorName = "<stderr>";

struct CallRecord {
    Call Kind;
    std::string Name;  // the file's name, or the standard channel's
    std::size_t Size;  // bytes asked for, for reads and writes
};

struct World {
    // Names are paths as given; "." and "" stand for the current folder, which always exists.
    std::map<std::string, FakeFile> Files;
    OutputDevice Output;
    OutputDevice Errors;
    std::string LineEnd = "\n";
    InputDevice Input;
    platform::CommandLine CommandLine{false, {}, {"sovrelin"}};
    std::string ExecutablePath = "/opt/tools/sovrelin";
    std::uintptr_t ImageOffsetValue = 0x1A2B;
    std::vector<FaultPlan> Faults;
    std::vector<CallRecord> Calls;
    std::vector<OpenedHandle> Handles;
    // The cleanup that an interrupt would run now, while one is caught.
    void (*InterruptCleanup)() = nullptr;
    // How many times the catch was put in place.
    int InterruptCatches = 0;
    // Set by an Interrupt fault: whether a cleanup was caught, and the files
    // as the ended process would have left them. The run itself goes on.
    bool Interrupted = false;
    bool InterruptCaught = false;
    std::map<std::string, FakeFile> FilesAtInterrupt;
};

// The world every fake call acts on; Reset gives a fresh one.
World& TheWorld();
void Reset();

// Thrown by ExitProcess, so that a test regains control when the process ends.
struct ProcessExit {
    int Status;
};

// Sets the arguments after the program's name.
void SetArguments(const std::vector<std::string>& arguments);
void AddFile(const std::string& name, const std::string& bytes);
std::string FileText(const std::string& name);
std::string OutputText();
std::string ErrorText();
// The names of the files in the world, in order.
std::vector<std::string> FileNames();
std::size_t CountCalls(Call kind);

// Allocation faults: the n-th operator new while armed throws std::bad_alloc.
// Nothing is counted while AllocationsPaused is set, as it is while the fake
// itself works.
extern bool AllocationsPaused;
void ArmAllocationFault(std::size_t number);
void CountAllocations();
void DisarmAllocations();
std::size_t AllocationsCounted();

}  // namespace sovrelin::fake
