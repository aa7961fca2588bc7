// Every system call of a successful run fails once, and every allocation: the
// run must still show one message, exit with the status the failure tables
// give, close each file exactly once, and leave "vexapal.bin" absent,
// untouched, or exactly the 1024 correct bytes.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/conversion_run.h"
#include "app/messages.h"
#include "fake/fake_platform.h"
#include "image/firmware_image.h"
#include "io/io_status.h"
#include "test_support.h"

namespace sovrelin {
namespace {

using fake::Call;
using fake::CallRecord;
using fake::FaultMode;
using fake::FaultPlan;
using fake::TheWorld;
using test::Banner;
using test::Line;
using test::Text;

const std::string PaletteName = "palettes/a-rather-long-palette-name.pal";
// A first line longer than the header's first storage, which must grow while the palette is open.
const std::string LongHeader = "JASC-PAL " + std::string(300, '=') + " written by a paint program";
const std::string OldOutput = "an older, longer vexapal.bin than the image would be";
constexpr int InjectedCode = 31;

// A template of a few bytes; a count of 0, so the entries run to the end of
// the file and the reader meets that end through a read of its own.
void PrepareRun(bool characterDevice, bool rawCommandLine, const std::string& header = "JASC-PAL")
{
    fake::Reset();
    fake::AddFile("vexa.bin", "TP");
    fake::AddFile(PaletteName, header + "\n0100\n0\n1 2 3\n4 5 6\n");
    fake::AddFile("vexapal.bin", OldOutput);
    if (rawCommandLine) {
        TheWorld().CommandLine = {true, "\"C:\\Program Files\\sovrelin.exe\" " + PaletteName + " N", {}};
    } else {
        fake::SetArguments({PaletteName, "N"});
    }
    TheWorld().Input.Bytes = {'\n'};
    TheWorld().Output.CharacterDevice = characterDevice;
}

std::string CorrectImage() { return test::ExpectedImage("TP", {{1, 2, 3}, {4, 5, 6}}); }

enum class Left { Untouched, Absent, Complete };

struct Expectation {
    int Status;
    std::string Shown;  // the whole output, or for an uncertain prefix only the report it ends with
    bool ExactOutput;
    Left Output;
    bool Waited;  // the line of standard input was taken
};

std::string Report(const std::string& kind, const std::string& text)
{
    return "Exception " + kind + " in module sovrelin at 00001A2B.\n" + text + "\r\n";
}

std::string IoReport(int code) { return Report("IoFailure", std::string(MessageTextOf(code).View()) + "."); }

Expectation Guarded(const std::string& message, Left output)
{
    return {2, Banner() + Line(Text(MsgConverting) + PaletteName) + Line(message), true, output, true};
}

// What the failure tables say of call number k of the successful run failing
// (or, with nothingMoved, delivering or accepting nothing).
Expectation ExpectedFor(const std::vector<CallRecord>& baseline, std::size_t k, bool nothingMoved,
                        const std::string& successOutput)
{
    const CallRecord& call = baseline.at(k - 1);
    const int code = nothingMoved ? (call.Kind == Call::Read ? ErrorReadNothing : ErrorWroteNothing) : InjectedCode;
    const std::string converting = Banner() + Line(Text(MsgConverting) + PaletteName);
    const auto reported = [&](const std::string& before, int reportCode, Left output) {
        return Expectation{1, before + IoReport(reportCode), true, output, false};
    };
    // Whether the output stage had begun when this call was made.
    bool outputStageBegun = false;
    for (std::size_t i = 0; i < k - 1; ++i) {
        outputStageBegun = outputStageBegun || baseline[i].Name == "vexapal.bin";
    }

    if (call.Name == "vexa.bin") {
        if (call.Kind == Call::Open) {
            return Guarded(Text(MsgTemplateOpen), Left::Untouched);
        }
        if (call.Kind == Call::Close) {
            return reported(converting, code, Left::Untouched);
        }
        return Guarded(Text(MsgTemplateRead), Left::Untouched);
    }
    if (call.Name == PaletteName) {
        switch (call.Kind) {
        case Call::Open: return Guarded(Text(MsgPaletteOpen) + PaletteName, Left::Untouched);
        case Call::Close: return reported(converting, code, Left::Untouched);
        default: break;
        }
        if (!nothingMoved) {
            return Guarded(Text(MsgPaletteRead) + PaletteName, Left::Untouched);
        }
        // A read that delivers nothing is the end of the file: at the first
        // read the file is empty; at the last it was the end anyway.
        const bool firstRead = baseline[k - 2].Kind == Call::Open;
        if (firstRead) {
            return Guarded(Text(MsgBadFormat), Left::Untouched);
        }
        return {0, successOutput, true, Left::Complete, true};
    }
    if (call.Name == "vexapal.bin") {
        switch (call.Kind) {
        case Call::Open: return Guarded(Text(MsgOutputOpen), Left::Untouched);
        case Call::Write: return Guarded(Text(MsgOutputWrite), Left::Absent);
        default: return reported(converting, code, Left::Absent);
        }
    }
    if (call.Name == fake::StandardInputName) {
        if (call.Kind == Call::StandardInput) {
            return reported(successOutput, ErrorNoStandardInput, Left::Complete);
        }
        if (nothingMoved) {
            // Input at its end: the wait returns at once, having taken nothing.
            return {0, successOutput, true, Left::Complete, false};
        }
        return reported(successOutput, code, Left::Complete);
    }
    // Standard output.
    const Left output = outputStageBegun ? Left::Complete : Left::Untouched;
    if (call.Kind != Call::Write) {
        return reported("", ErrorNoStandardOutput, Left::Untouched);
    }
    if (k == baseline.size()) {
        // The last hand-over, at the end of the process: its failure is ignored.
        return {0, "", false, Left::Complete, true};
    }
    return {1, IoReport(code), false, output, false};
}

bool IsFailureMessage(const std::string& output)
{
    for (const Cp866Text* message : {&MsgNoPalette, &MsgTemplateOpen, &MsgTemplateRead, &MsgPaletteOpen, &MsgBadFormat,
                                     &MsgPaletteRead, &MsgOutputOpen, &MsgOutputWrite}) {
        if (output.find(Text(*message)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void CheckRun(const std::string& what, int status, const Expectation& expected)
{
    EXPECT_EQ(status, expected.Status) << what;
    const std::string output = fake::OutputText();
    if (expected.ExactOutput) {
        EXPECT_EQ(output, expected.Shown) << what;
    } else {
        EXPECT_TRUE(output.ends_with(expected.Shown)) << what << ":\n" << output;
        EXPECT_EQ(output.find("Exception "), output.rfind("Exception ")) << what << ": one report at most";
        EXPECT_FALSE(IsFailureMessage(output)) << what;
    }
    for (const auto& handle : TheWorld().Handles) {
        EXPECT_EQ(handle.Closes, 1) << what << ": " << handle.Name << " closed once";
    }
    EXPECT_EQ(TheWorld().Input.Position, expected.Waited ? 1U : 0U) << what << ": waiting for Enter";
    const auto found = TheWorld().Files.find("vexapal.bin");
    switch (expected.Output) {
    case Left::Untouched:
        ASSERT_NE(found, TheWorld().Files.end()) << what;
        EXPECT_EQ(fake::FileText("vexapal.bin"), OldOutput) << what;
        break;
    case Left::Absent: EXPECT_EQ(found, TheWorld().Files.end()) << what; break;
    case Left::Complete:
        ASSERT_NE(found, TheWorld().Files.end()) << what;
        EXPECT_EQ(fake::FileText("vexapal.bin"), CorrectImage()) << what;
        break;
    }
}

class FaultSweepTest : public ::testing::TestWithParam<bool> {};

TEST_P(FaultSweepTest, EverySystemCallFailsOnce)
{
    const bool characterDevice = GetParam();
    PrepareRun(characterDevice, false);
    ASSERT_EQ(test::RunConverter(), 0);
    const std::vector<CallRecord> baseline = TheWorld().Calls;
    const std::string successOutput = fake::OutputText();
    ASSERT_EQ(successOutput, Banner() + Line(Text(MsgConverting) + PaletteName) + Text(MsgDone));
    ASSERT_EQ(fake::FileText("vexapal.bin"), CorrectImage());
    ASSERT_GT(baseline.size(), 1024U) << "every byte of the image is a call of its own";

    for (std::size_t k = 1; k <= baseline.size(); ++k) {
        const Call kind = baseline[k - 1].Kind;
        for (const bool nothingMoved : {false, true}) {
            if (nothingMoved && kind != Call::Read && kind != Call::Write) {
                continue;
            }
            PrepareRun(characterDevice, false);
            TheWorld().Faults.push_back(FaultPlan{.AnyKind = true,
                                                  .Number = k,
                                                  .Mode = nothingMoved ? FaultMode::NothingMoved : FaultMode::Fail,
                                                  .Code = InjectedCode});
            const int status = test::RunConverter();
            const std::string what = "call " + std::to_string(k) + " (" + fake::CallName(kind) + " " +
                                     baseline[k - 1].Name + (nothingMoved ? ", nothing moved)" : ", failing)");
            CheckRun(what, status, ExpectedFor(baseline, k, nothingMoved, successOutput));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, FaultSweepTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Console" : "FileOrPipe"; });

// The interrupt key pressed before each call of a successful run in turn: the
// process ends there, and what it leaves must be the old file, no file, or the
// whole image. The interrupt is caught only while "vexapal.bin" may be open.
TEST(InterruptSweepTest, NoShortImageIsLeftAtAnyMoment)
{
    PrepareRun(false, false);
    ASSERT_EQ(test::RunConverter(), 0);
    const std::vector<CallRecord> baseline = TheWorld().Calls;

    bool outputCreated = false;
    std::size_t bytesWritten = 0;
    for (std::size_t k = 1; k <= baseline.size(); ++k) {
        const CallRecord& call = baseline[k - 1];
        PrepareRun(false, false);
        TheWorld().Faults.push_back(FaultPlan{.AnyKind = true, .Number = k, .Mode = FaultMode::Interrupt});
        test::RunConverter();
        const std::string what =
            "before call " + std::to_string(k) + " (" + fake::CallName(call.Kind) + " " + call.Name + ")";
        ASSERT_TRUE(TheWorld().Interrupted) << what;

        const bool onOutput = call.Name == "vexapal.bin";
        EXPECT_EQ(TheWorld().InterruptCaught, onOutput) << what << ": caught only around the output";
        const auto& files = TheWorld().FilesAtInterrupt;
        const auto found = files.find("vexapal.bin");
        if (!outputCreated) {
            ASSERT_NE(found, files.end()) << what;
            EXPECT_EQ(std::string(found->second.Bytes.begin(), found->second.Bytes.end()), OldOutput) << what;
        } else if (bytesWritten < ImageSize) {
            EXPECT_EQ(found, files.end()) << what << ": the unfinished image is removed";
        } else if (found != files.end()) {
            // Every byte is written: an image that stays is the whole one.
            EXPECT_EQ(std::string(found->second.Bytes.begin(), found->second.Bytes.end()), CorrectImage()) << what;
        }
        outputCreated = outputCreated || (onOutput && call.Kind == Call::Open);
        bytesWritten += onOutput && call.Kind == Call::Write ? 1 : 0;
    }
    EXPECT_EQ(bytesWritten, ImageSize);
}

// The header line keeps its storage from one run to the next; each run here
// starts without it, so that the first line's storage grows while the palette is open.
void PrepareAllocationRun()
{
    PrepareRun(true, true, LongHeader);
    HeaderLine = LineText{};
}

std::size_t LastCallIndex(Call kind, const std::string& name)
{
    const auto& calls = TheWorld().Calls;
    for (std::size_t i = calls.size(); i > 0; --i) {
        if (calls[i - 1].Kind == kind && calls[i - 1].Name == name) {
            return i;
        }
    }
    return 0;
}

TEST(AllocationSweepTest, EveryAllocationFailsOnce)
{
    // The run's other records are globals that keep their storage from one
    // run to the next, so the count is taken from a run that follows another.
    PrepareAllocationRun();
    ASSERT_EQ(test::RunConverter(), 0);
    PrepareAllocationRun();
    fake::CountAllocations();
    const int baselineStatus = test::RunConverter();
    fake::DisarmAllocations();
    const std::size_t allocations = fake::AllocationsCounted();
    ASSERT_EQ(baselineStatus, 0);
    ASSERT_GT(allocations, 0U);

    std::size_t duringPaletteRead = 0;
    for (std::size_t k = 1; k <= allocations; ++k) {
        PrepareAllocationRun();
        fake::ArmAllocationFault(k);
        const int status = test::RunConverter();
        fake::DisarmAllocations();
        const std::string what = "allocation " + std::to_string(k);
        EXPECT_EQ(status, 1) << what;
        EXPECT_TRUE(fake::OutputText().ends_with(Report("OutOfMemory", "Out of memory."))) << what;
        EXPECT_FALSE(IsFailureMessage(fake::OutputText())) << what;
        for (const auto& handle : TheWorld().Handles) {
            EXPECT_EQ(handle.Closes, 1) << what << ": " << handle.Name;
        }
        const auto found = TheWorld().Files.find("vexapal.bin");
        if (found != TheWorld().Files.end()) {
            const std::string left = fake::FileText("vexapal.bin");
            EXPECT_TRUE(left == OldOutput || left == CorrectImage()) << what;
        }
        // Out of memory while the palette is read: it is closed before the report is written.
        const std::size_t paletteClosed = LastCallIndex(Call::Close, PaletteName);
        if (paletteClosed != 0 && LastCallIndex(Call::Open, "vexapal.bin") == 0) {
            ++duringPaletteRead;
            EXPECT_LT(paletteClosed, LastCallIndex(Call::Write, fake::StandardOutputName)) << what;
        }
    }
    EXPECT_GE(duringPaletteRead, 3U) << "the header's storage grows three times while the palette is open";
}

}  // namespace
}  // namespace sovrelin
