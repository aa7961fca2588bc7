// The console over the scripted platform: how output is handed over, how the
// line of input is taken, and the process frame with its failure report.
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>

#include "console/console_input.h"
#include "console/console_output.h"
#include "console/process.h"
#include "fake/fake_platform.h"
#include "io/io_status.h"
#include "test_support.h"

namespace sovrelin {
namespace {

using fake::Call;
using fake::FaultPlan;
using fake::TheWorld;

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        ResetConsoleOutput();
        ResetConsoleInput();
        IoStatus = 0;
        ExitStatus = 0;
    }
};

std::string Bytes(std::size_t count, char c) { return std::string(count, c); }

TEST_F(ConsoleTest, BlockDeviceReceivesFullBlocksAndTheRestOnlyAtFlush)
{
    WriteText(Bytes(100, 'a'));
    EXPECT_TRUE(TheWorld().Output.Writes.empty());
    WriteLine({Bytes(20, 'b'), Bytes(6, 'c')});  // 126 bytes and CR LF: exactly full
    EXPECT_EQ(TheWorld().Output.Writes, (std::vector<std::size_t>{128}));
    WriteText(Bytes(300, 'd'));  // two more full blocks, 44 pending
    EXPECT_EQ(TheWorld().Output.Writes, (std::vector<std::size_t>{128, 128, 128}));
    FlushOutput();
    EXPECT_EQ(TheWorld().Output.Writes, (std::vector<std::size_t>{128, 128, 128, 44}));
    EXPECT_EQ(fake::OutputText(), Bytes(100, 'a') + Bytes(20, 'b') + Bytes(6, 'c') + "\r\n" + Bytes(300, 'd'));
    FlushOutput();  // nothing pending, nothing written
    EXPECT_EQ(TheWorld().Output.Writes.size(), 4U);
    // The handle's type is asked once, when the channel opens.
    EXPECT_EQ(fake::CountCalls(Call::HandleType), 1U);
}

TEST_F(ConsoleTest, CharacterDeviceReceivesEveryCallAsItReturns)
{
    TheWorld().Output.CharacterDevice = true;
    WriteText("abc");
    EXPECT_EQ(TheWorld().Output.Writes, (std::vector<std::size_t>{3}));
    WriteLine({"de", "f"});
    EXPECT_EQ(TheWorld().Output.Writes, (std::vector<std::size_t>{3, 5}));
    WriteText(Bytes(130, 'x'));  // a full block at once, then the rest at the end of the call
    EXPECT_EQ(TheWorld().Output.Writes, (std::vector<std::size_t>{3, 5, 128, 2}));
    EXPECT_EQ(fake::OutputText(), "abcdef\r\n" + Bytes(130, 'x'));
}

TEST_F(ConsoleTest, FailedHandOverLosesItsBytesAndTheRestOfThatText)
{
    TheWorld().Faults.push_back(FaultPlan{.Kind = Call::Write, .Number = 1, .Code = 112});
    EXPECT_EQ(test::FailureCode([] { WriteLine({Bytes(200, 'a'), "tail"}); }), 112);
    EXPECT_EQ(IoStatus, 0);
    // The first block was lost, the other 72 bytes of that text were never
    // placed; the next text and the line end were.
    FlushOutput();
    EXPECT_EQ(fake::OutputText(), "tail\r\n");
    // The channel stays open and works again.
    WriteText("ok");
    FlushOutput();
    EXPECT_EQ(fake::OutputText(), "tail\r\nok");
}

TEST_F(ConsoleTest, WriteAcceptingNoByteFailsWith101)
{
    TheWorld().Output.CharacterDevice = true;
    TheWorld().Faults.push_back(FaultPlan{.Kind = Call::Write, .Number = 1, .Mode = fake::FaultMode::NothingMoved});
    EXPECT_EQ(test::FailureCode([] { WriteText("x"); }), ErrorWroteNothing);
}

TEST_F(ConsoleTest, ChannelThatCannotOpenFailsEveryWriteWith105AndIsTriedAgain)
{
    const struct {
        const char* What;
        bool Valid;
        bool TypeFails;
    } cases[] = {{"no valid handle", false, false}, {"type unknown", true, true}};
    for (const auto& c : cases) {
        SetUp();
        TheWorld().Output.Valid = c.Valid;
        TheWorld().Output.TypeFails = c.TypeFails;
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(test::FailureCode([] { WriteLine({"lost"}); }), ErrorNoStandardOutput) << c.What;
        }
        EXPECT_EQ(fake::CountCalls(Call::StandardOutput), 2U) << c.What;
        EXPECT_TRUE(TheWorld().Output.Bytes.empty()) << c.What;
    }
}

// The bytes WaitForEnter takes, seen through a pipe that delivers one byte per
// read: the bytes left over are exactly those after the line.
TEST_F(ConsoleTest, WaitForEnterTakesExactlyOneLine)
{
    const struct {
        std::string Input;
        std::size_t Taken;
    } cases[] = {
        {"\n", 1},
        {"abc\ndef\n", 4},
        {"abc\r\ndef\n", 5},
        {"abc\rdef\nx", 8},  // a lone CR does not end the line
        {"abc\r\r\nx", 6},
        {"abc", 3},  // the end of input ends the line
        {"abc\r", 4},
        {"ab\x1a"
         "cd\n",
         3},  // Ctrl-Z is the end: nothing after it is read
        {"\x1a\n", 1},
        {"", 0},
        {Bytes(300, 'z') + "\nrest", 301},
    };
    for (const auto& c : cases) {
        SetUp();
        TheWorld().Input.Bytes.assign(c.Input.begin(), c.Input.end());
        TheWorld().Input.MaxDelivery = 1;
        EXPECT_NO_THROW(WaitForEnter()) << c.Input;
        EXPECT_EQ(TheWorld().Input.Position, c.Taken) << c.Input;
        EXPECT_TRUE(TheWorld().Output.Writes.empty()) << "no prompt, no echo";
    }
}

TEST_F(ConsoleTest, WaitForEnterReadsInBlocksOf128)
{
    const std::string input = Bytes(300, 'q') + "\n";
    TheWorld().Input.Bytes.assign(input.begin(), input.end());
    WaitForEnter();
    ASSERT_EQ(fake::CountCalls(Call::Read), 3U);
    for (const auto& call : TheWorld().Calls) {
        if (call.Kind == Call::Read) {
            EXPECT_EQ(call.Size, 128U);
        }
    }
}

TEST_F(ConsoleTest, WaitForEnterEndsAndFails)
{
    // A broken pipe is a plain end.
    TheWorld().Input.BrokenPipeAtEnd = true;
    EXPECT_NO_THROW(WaitForEnter());

    // A failing read leaves its code.
    SetUp();
    TheWorld().Faults.push_back(FaultPlan{.Kind = Call::Read, .Number = 1, .Code = 6});
    EXPECT_EQ(test::FailureCode(WaitForEnter), 6);

    // No handle at all: 104.
    SetUp();
    TheWorld().Input.Valid = false;
    EXPECT_EQ(test::FailureCode(WaitForEnter), ErrorNoStandardInput);
    EXPECT_EQ(fake::CountCalls(Call::Read), 0U);
}

TEST_F(ConsoleTest, WaitForEnterHandsNoPendingOutputOver)
{
    WriteText("pending");
    TheWorld().Input.Bytes = {'\n'};
    WaitForEnter();
    EXPECT_TRUE(TheWorld().Output.Writes.empty());
}

TEST(FailureReportTest, ExactBytes)
{
    const struct {
        const char* Path;
        const char* Text;
        const char* Report;
    } cases[] = {
        {"C:\\tools\\sovrelin.exe", "I/O error 6",
         "Exception IoFailure in module sovrelin.exe at 00401A2B.\nI/O error 6."},
        {"/usr/bin/sovrelin", "File not found", "Exception IoFailure in module sovrelin at 00401A2B.\nFile not found."},
        {"sovrelin", "Ends here.", "Exception IoFailure in module sovrelin at 00401A2B.\nEnds here."},
        {"a/b\\c.exe", "", "Exception IoFailure in module c.exe at 00401A2B.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildFailureReport("IoFailure", c.Path, 0x401A2B, c.Text).View(), c.Report);
    }
    EXPECT_EQ(BuildFailureReport("K", "m", 0xFFFFFFFFU, "x").View(), "Exception K in module m at FFFFFFFF.\nx.");
    EXPECT_EQ(BuildFailureReport("K", "m", 0, "x").View(), "Exception K in module m at 00000000.\nx.");
}

TEST_F(ConsoleTest, OutermostGuardFlushesThenWritesTheReportPastTheBuffer)
{
    TheWorld().ExecutablePath = "C:\\bin\\sovrelin.exe";
    TheWorld().ImageOffsetValue = 0xBEEF;
    const int status = test::RunAsProcess([] {
        WriteText("before");
        NoteFailure(6);
        TestStatus();
    });
    EXPECT_EQ(status, 1);
    const std::string report = "Exception IoFailure in module sovrelin.exe at 0000BEEF.\nI/O error 6.";
    EXPECT_EQ(fake::OutputText(), "before" + report + "\r\n");
    // The pending bytes, then the report in one write and CR LF in a second.
    EXPECT_EQ(TheWorld().Output.Writes, (std::vector<std::size_t>{6, report.size(), 2}));
    EXPECT_EQ(fake::CountCalls(Call::Read), 0U) << "no wait for Enter on the report path";
}

TEST_F(ConsoleTest, OutermostGuardReportsEveryKindOfFailure)
{
    const struct {
        void (*Body)();
        const char* Second;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, "Out of memory."},
        {[] { throw std::out_of_range("index."); }, "index."},
        {[] { throw 42; }, ""},
        {[] {
             NoteFailure(ErrorInvalidNumber);
             TestStatus();
         },
         "Invalid numeric input."},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(test::RunAsProcess(c.Body), 1);
        const std::string output = fake::OutputText();
        EXPECT_EQ(output.substr(output.find('\n') + 1), std::string(c.Second) + "\r\n");
        EXPECT_EQ(output.rfind("Exception ", 0), 0U) << output;
    }
}

TEST_F(ConsoleTest, ReportReachesAnOutputThatCouldNotBeOpened)
{
    TheWorld().Output.TypeFails = true;
    EXPECT_EQ(test::RunAsProcess([] { WriteLine({"banner"}); }), 1);
    EXPECT_EQ(fake::OutputText(), "Exception IoFailure in module sovrelin at 00001A2B.\nI/O error 105.\r\n");
}

TEST_F(ConsoleTest, FailingReportWritesAreIgnored)
{
    TheWorld().Faults.push_back(FaultPlan{.Kind = Call::Write, .Number = 0, .Code = 109});
    // The flush before the report and both report writes fail.
    EXPECT_EQ(test::RunAsProcess([] {
                  WriteText("x");
                  NoteFailure(6);
                  TestStatus();
              }),
              1);
    EXPECT_EQ(fake::CountCalls(Call::Write), 3U);
}

TEST_F(ConsoleTest, EndProcessFlushesAndExitsWithTheRunsStatus)
{
    EXPECT_EQ(test::RunAsProcess([] { WriteText("done"); }), 0);
    EXPECT_EQ(fake::OutputText(), "done");
    SetUp();
    EXPECT_EQ(test::RunAsProcess([] { ExitStatus = 2; }), 2);

    // The last hand-over failing changes nothing.
    SetUp();
    TheWorld().Faults.push_back(FaultPlan{.Kind = Call::Write, .Number = 1, .Code = 112});
    EXPECT_EQ(test::RunAsProcess([] { WriteText("lost"); }), 0);
    EXPECT_TRUE(TheWorld().Output.Bytes.empty());
}

}  // namespace
}  // namespace sovrelin
