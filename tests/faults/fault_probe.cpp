// A process that faults on purpose inside the converter's process frame, with
// the converter's own platform: the suite checks from outside what it reports,
// its exit status, and that an open "vexapal.bin" does not survive.
//
//   fault_probe KIND [output]
//
// KIND is access, bus, divide, illegal, stack or interrupt; with output, the
// fault strikes while "vexapal.bin" is open and half written, under the same
// cleanup the converter's output stage uses.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/process.h"
#include "image/byte_file.h"
#include "image/firmware_image.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::string_view Kind;
bool WithOutput = false;
sovrelin::ByteFile Output;

// Volatile, so that the compiler cannot see the fault coming and replace it.
int* volatile NullPointer = nullptr;
volatile int Zero = 0;
volatile int One = 1;
volatile bool KeepGoing = true;

// Exported names, so that the suite can look the faulting position up in the
// executable's symbol table.
extern "C" __attribute__((noinline)) void ProbeAccess() { *NullPointer = 1; }

extern "C" __attribute__((noinline)) int ProbeDivide() { return One / Zero; }

extern "C" __attribute__((noinline)) void ProbeIllegal() { __builtin_trap(); }

extern "C" __attribute__((noinline)) int ProbeStack(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (KeepGoing) {
        return ProbeStack(depth + 1) + frame[0];
    }
    return frame[0];
}

void ProbeBus()
{
#ifdef _WIN32
    // Windows raises an in-page error when the file behind a mapping fails;
    // the same exception, raised here, takes the same way to the handler.
    RaiseException(EXCEPTION_IN_PAGE_ERROR, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
    // A mapping past the end of an empty file has no page behind it.
    const int fd = open(".bus-probe", O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    unlink(".bus-probe");
    std::printf("%d", *static_cast<volatile char*>(page));
#endif
}

void DropOutput() { sovrelin::DiscardOutput(Output); }

void Fault()
{
    if (Kind == "access") {
        ProbeAccess();
    } else if (Kind == "divide") {
        ProbeDivide();
    } else if (Kind == "illegal") {
        ProbeIllegal();
    } else if (Kind == "stack") {
        ProbeStack(0);
    } else if (Kind == "bus") {
        ProbeBus();
    } else if (Kind == "interrupt") {
        std::raise(SIGINT);
    }
}

void Body()
{
    if (!WithOutput) {
        Fault();
        return;
    }
    Output = sovrelin::CreateOutput();
    const sovrelin::StageCleanup cleanup(DropOutput, true);
    for (std::size_t i = 0; i < 500; ++i) {
        sovrelin::WriteFileByte(Output, sovrelin::FirmwareImage.at(i));
    }
    Fault();
}

}  // namespace

int main(int argc, char** argv)
{
    sovrelin::platform::StartProcess(argc, argv);
    Kind = argc > 1 ? argv[1] : "";
    WithOutput = argc > 2 && std::strcmp(argv[2], "output") == 0;
    std::memset(sovrelin::FirmwareImage.data(), 0x5A, sovrelin::FirmwareImage.size());
    sovrelin::RunProcess(Body);
}
