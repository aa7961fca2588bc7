#include "console/process.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "console/console_input.h"
#include "console/console_output.h"
#include "io/io_status.h"
#include "platform/platform.h"

namespace sovrelin {

int ExitStatus = 0;

namespace {

// Appends as much of text as fits: the report never allocates, so that it can
// be made while memory is exhausted.
void Append(FailureReport& report, std::string_view text)
{
    const std::size_t taken = std::min(text.size(), sizeof report.Bytes - report.Size);
    std::memcpy(report.Bytes + report.Size, text.data(), taken);
    report.Size += taken;
}

void AppendHex(FailureReport& report, std::uint32_t value)
{
    char digits[8];
    for (int i = 7; i >= 0; --i) {
        digits[i] = "0123456789ABCDEF"[value & 0xFU];
        value >>= 4U;
    }
    Append(report, {digits, sizeof digits});
}

void WriteDirect(platform::FileHandle handle, std::string_view bytes)
{
    std::size_t accepted = 0;
    platform::WriteFile(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), accepted);
}

StageCleanup* InnermostCleanup = nullptr;

// Each cleanup is taken off the chain before it runs, so that one that is
// itself interrupted or faults is never run twice.
void RunStageCleanups()
{
    while (StageCleanup* const cleanup = InnermostCleanup) {
        InnermostCleanup = cleanup->Outer;
        cleanup->Cleanup();
    }
}

struct FaultName {
    std::string_view Kind;
    std::string_view Text;
};

FaultName NameOf(platform::FaultKind kind)
{
    switch (kind) {
    case platform::FaultKind::AccessViolation: return {"AccessViolation", "Access violation"};
    case platform::FaultKind::BusError: return {"BusError", "Bus error"};
    case platform::FaultKind::InPageError: return {"InPageError", "In-page error"};
    case platform::FaultKind::DivisionByZero: return {"DivisionByZero", "Division by zero"};
    case platform::FaultKind::ArithmeticFault: return {"ArithmeticFault", "Arithmetic fault"};
    case platform::FaultKind::IllegalInstruction: return {"IllegalInstruction", "Illegal instruction"};
    case platform::FaultKind::StackOverflow: return {"StackOverflow", "Stack overflow"};
    }
    return {"SystemFault", "System fault"};
}

void WriteReport(std::string_view kind, std::string_view modulePath, std::uintptr_t offset,
                 std::string_view messageText)
{
    FlushOutput();
    const FailureReport report = BuildFailureReport(kind, modulePath, static_cast<std::uint32_t>(offset), messageText);
    // Past the output buffer, straight to the handle, whether or not the
    // channel could be opened; failures of these writes go unreported.
    platform::FileHandle handle = platform::NoFile;
    if (platform::StandardOutput(handle)) {
        WriteDirect(handle, report.View());
        WriteDirect(handle, "\r\n");
    }
    ExitStatus = 1;
}

void ReportFailure(std::string_view kind, const void* address, std::string_view messageText)
{
    WriteReport(kind, platform::ExecutablePath(), platform::ImageOffset(address), messageText);
}

// Runs inside the system's fault handler: the stages' cleanups stand in for
// the unwinding that a fault does not do, and the process ends at once.
void ReportSystemFault(const platform::SystemFault& fault)
{
    RunStageCleanups();
    const FaultName name = NameOf(fault.Kind);
    WriteReport(name.Kind, fault.ModulePath, fault.Offset, name.Text);
    platform::AbandonProcess(ExitStatus);
}

}  // namespace

StageCleanup::StageCleanup(void (*cleanup)(), bool catchInterrupts)
    : Cleanup(cleanup), CatchesInterrupts(catchInterrupts), Outer(InnermostCleanup)
{
    InnermostCleanup = this;
    if (CatchesInterrupts) {
        platform::CatchInterrupts(RunStageCleanups);
    }
}

StageCleanup::~StageCleanup()
{
    // Still on the chain while it runs, so that an interrupt meanwhile finds it.
    if (InnermostCleanup == this) {
        Cleanup();
        InnermostCleanup = Outer;
    }
    if (CatchesInterrupts) {
        platform::ReleaseInterrupts();
    }
}

FailureReport BuildFailureReport(std::string_view kind, std::string_view executablePath, std::uint32_t address,
                                 std::string_view messageText)
{
    const std::size_t separator = executablePath.find_last_of("/\\");
    const std::string_view module =
        separator == std::string_view::npos ? executablePath : executablePath.substr(separator + 1);

    FailureReport report{};
    Append(report, "Exception ");
    Append(report, kind);
    Append(report, " in module ");
    Append(report, module);
    Append(report, " at ");
    AppendHex(report, address);
    Append(report, ".\n");
    Append(report, messageText);
    if (!messageText.empty() && messageText.back() != '.') {
        Append(report, ".");
    }
    return report;
}

void EndProcess()
{
    FlushOutput();
    platform::ExitProcess(ExitStatus);
}

// Kept out of line so that its return address is a code position of the
// executable, shown for failures that carry no position of their own.
__attribute__((noinline)) void RunProcess(void (*body)())
{
    const void* const here = __builtin_return_address(0);
    ResetConsoleOutput();
    ResetConsoleInput();
    IoStatus = 0;
    ExitStatus = 0;
    InnermostCleanup = nullptr;
    platform::CatchSystemFaults(ReportSystemFault);
    try {
        body();
    } catch (const IoFailure& failure) {
        ReportFailure("IoFailure", failure.Address, MessageTextOf(failure.Code).View());
    } catch (const std::bad_alloc&) {
        ReportFailure("OutOfMemory", here, "Out of memory");
    } catch (const std::exception& failure) {
        ReportFailure("InternalFault", here, failure.what());
    } catch (...) {
        ReportFailure("InternalFault", here, "");
    }
    EndProcess();
}

}  // namespace sovrelin
