// The whole conversion run over the scripted platform: which single message
// each failure leads to, the exit status, and what becomes of the files.
#include "app/conversion_run.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "app/messages.h"
#include "fake/fake_platform.h"
#include "image/firmware_image.h"
#include "test_support.h"

namespace sovrelin {
namespace {

using fake::Call;
using fake::FaultMode;
using fake::FaultPlan;
using fake::TheWorld;
using test::Banner;
using test::Line;
using test::Text;

// Runs the whole converter against a scripted world of files, arguments, standard input and
// planned faults, then compares everything the run leaves behind. Each test first calls
// PrepareGoodRun, which resets that shared world to a run that would succeed, and then bends one
// detail of it. RunConverter returns the exit status, while the output text, file contents,
// handles and call log are read back from the same world. The order matters: anything set before
// PrepareGoodRun is wiped by its reset. Three endings are told apart: status 0, FailedRunStatus
// after a guarded message, and 1 after an exception report.
const std::string PaletteName = "pal.pal";
// The count line says 2 and two entries follow, so a good run must place exactly {10, 20, 30} and
// {1, 2, 3} in the image.
const std::string GoodPalette = "JASC-PAL\r\n0100\r\n2\r\n10 20 30\r\n1 2 3\r\n";
// Differs from any image and is not empty, so an untouched file can be told from one that was
// truncated, rewritten or removed.
const std::string OldOutput = "an older vexapal.bin";

// Leaves a world in which the run succeeds. The loops call it on every pass because a run changes
// files, handles, the call log and the input position, and a fault left from one case would fire
// in the next.
void PrepareGoodRun()
{
    fake::Reset();
    fake::AddFile("vexa.bin", "TPL");
    fake::AddFile(PaletteName, GoodPalette);
    fake::AddFile("vexapal.bin", OldOutput);
    fake::SetArguments({PaletteName});
    // A single newline is the whole input, so a Position of 1 proves that the wait took its line
    // and 0 that it did not.
    TheWorld().Input.Bytes = {'\n'};
}

// What a run shows once it has a palette name and before any result; MsgDone or a failure message
// comes after it.
std::string Converting() { return Banner() + Line(Text(MsgConverting) + PaletteName); }

// Asks for exactly one close, so a leaked handle (0) and a double close (2) both fail. With no
// handles it returns true, which suits runs that stop before opening a file.
bool EveryOpenedFileClosedOnce()
{
    for (const auto& handle : TheWorld().Handles) {
        if (handle.Closes != 1) {
            return false;
        }
    }
    return true;
}

TEST(ConversionRunTest, SuccessfulRunWritesTheImageAndWaits)
{
    PrepareGoodRun();
    EXPECT_EQ(test::RunConverter(), 0);
    EXPECT_EQ(fake::OutputText(), Converting() + Text(MsgDone));
    EXPECT_EQ(fake::FileText("vexapal.bin"), test::ExpectedImage("TPL", {{10, 20, 30}, {1, 2, 3}}));
    EXPECT_EQ(fake::FileText("vexa.bin"), "TPL") << "the template is never written";
    EXPECT_TRUE(EveryOpenedFileClosedOnce());
    EXPECT_EQ(TheWorld().Input.Position, 1U) << "the line of standard input was read";
    // The files are used one after another, each closed before the next opens.
    std::vector<std::string> sequence;
    // Only opens and closes are kept. Comparing the whole list also catches an extra open or a
    // file opened out of turn.
    for (const auto& call : TheWorld().Calls) {
        if (call.Kind == Call::Open || call.Kind == Call::Close) {
            sequence.push_back(std::string(fake::CallName(call.Kind)) + " " + call.Name);
        }
    }
    EXPECT_EQ(sequence, (std::vector<std::string>{"open vexa.bin", "close vexa.bin", "open pal.pal", "close pal.pal",
                                                  "open vexapal.bin", "close vexapal.bin"}));
}

TEST(ConversionRunTest, RotationOnlyForExactlyY)
{
    // Only the second argument decides: "Y" still rotates with "extra" behind it, but a "Y" in
    // third place after "N" does not. Rotation swaps the first and third component, so 10 20 30
    // becomes 30 20 10.
    const struct {
        std::vector<std::string> Arguments;
        bool Rotated;
    } cases[] = {
        {{PaletteName, "Y"}, true},       {{PaletteName, "Y", "extra"}, true}, {{PaletteName, "y"}, false},
        {{PaletteName, "YES"}, false},    {{PaletteName, "N"}, false},         {{PaletteName}, false},
        {{PaletteName, "N", "Y"}, false},
    };
    for (const auto& c : cases) {
        PrepareGoodRun();
        fake::SetArguments(c.Arguments);
        EXPECT_EQ(test::RunConverter(), 0);
        const auto expected = c.Rotated ? test::ExpectedImage("TPL", {{30, 20, 10}, {3, 2, 1}})
                                        : test::ExpectedImage("TPL", {{10, 20, 30}, {1, 2, 3}});
        // The label is the last argument, not always the second: the case with "N" and "Y" is
        // reported as "Y".
        EXPECT_EQ(fake::FileText("vexapal.bin"), expected) << c.Arguments.back();
        EXPECT_EQ(fake::OutputText(), Converting() + Text(MsgDone)) << "no message about argument 2";
    }
}

// Each failure the run guards leads to one message, exit status 2, and the
// wait for Enter; the files are left as the failure tables say.
TEST(ConversionRunTest, EachGuardedFailureShowsItsOneMessage)
{
    // Empty means that the file still exists with no bytes in it, which is what remains when the
    // output could not be removed.
    enum class Output { Untouched, Absent, Empty };
    const struct {
        std::string What;
        // Runs after PrepareGoodRun, so it states only how the case differs from a good run.
        std::function<void()> Prepare;
        std::string Shown;  // everything after the banner
        Output Left;
    } cases[] = {
        {"no arguments", [] { fake::SetArguments({}); }, Line(Text(MsgNoPalette)), Output::Untouched},
        {"an empty argument is none",
         [] {
             // Sets the raw command line directly, because the case is about how a quoted empty
             // argument is parsed. It must end like a run with no arguments at all.
             fake::TheWorld().CommandLine = {true, "sovrelin.exe \"\"", {}};
         },
         Line(Text(MsgNoPalette)), Output::Untouched},
        {"template missing", [] { TheWorld().Files.erase("vexa.bin"); },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgTemplateOpen)), Output::Untouched},
        {"template and palette missing",
         [] {
             // With both files gone only the template message may appear, which pins the order:
             // the template is dealt with before the palette.
             TheWorld().Files.erase("vexa.bin");
             TheWorld().Files.erase(PaletteName);
         },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgTemplateOpen)), Output::Untouched},
        {"template read fails", [] { TheWorld().Faults.push_back({.Kind = Call::Read, .Number = 2}); },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgTemplateRead)), Output::Untouched},
        {"palette missing", [] { TheWorld().Files.erase(PaletteName); },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgPaletteOpen) + PaletteName), Output::Untouched},
        {"palette without the marker", [] { fake::AddFile(PaletteName, "PALETTE\r\n1\r\n1 2 3\r\n"); },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgBadFormat) + "PALETTE"), Output::Untouched},
        {"empty palette", [] { fake::AddFile(PaletteName, ""); },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgBadFormat)), Output::Untouched},
        {"palette with a bad token", [] { fake::AddFile(PaletteName, "JASC-PAL\r\n0100\r\n1\r\n1,2,3\r\n"); },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgPaletteRead) + PaletteName), Output::Untouched},
        {"palette read fails",
         [] { TheWorld().Faults.push_back({.Kind = Call::Read, .Number = 1, .OnlyName = PaletteName.c_str()}); },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgPaletteRead) + PaletteName), Output::Untouched},
        {"the format message cannot be written",
         [] {
             fake::AddFile(PaletteName, "PALETTE\r\n");
             // On a character device each line is a write of its own, which lets the fault below
             // pick out one message by number.
             TheWorld().Output.CharacterDevice = true;
             // Six banner lines and MsgConverting are writes 1 to 7, so write 8 is the format
             // message. Its failure happens while the palette is being read, hence the palette
             // read message is shown instead.
             TheWorld().Faults.push_back({.Kind = Call::Write, .Number = 8, .OnlyName = fake::StandardOutputName});
         },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgPaletteRead) + PaletteName), Output::Untouched},
        {"output cannot be created", [] { TheWorld().Files["vexapal.bin"].ReadOnly = true; },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgOutputOpen)), Output::Untouched},
        {"output write fails",
         [] { TheWorld().Faults.push_back({.Kind = Call::Write, .Number = 500, .OnlyName = "vexapal.bin"}); },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgOutputWrite)), Output::Absent},
        {"output write accepts nothing",
         [] {
             // OnlyName limits the counting to this file, so write 1024 is the last byte of the
             // image. Even with 1023 bytes accepted, the output must go.
             TheWorld().Faults.push_back(
                 {.Kind = Call::Write, .Number = 1024, .Mode = FaultMode::NothingMoved, .OnlyName = "vexapal.bin"});
         },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgOutputWrite)), Output::Absent},
        {"output write fails and its removal is refused",
         [] {
             // Two faults act in turn: byte 500 fails, then the removal that follows is refused.
             // The file left must be empty and not hold the 499 bytes already accepted.
             TheWorld().Faults.push_back({.Kind = Call::Write, .Number = 500, .OnlyName = "vexapal.bin"});
             TheWorld().Faults.push_back({.Kind = Call::Remove, .Number = 1, .Code = 5});
         },
         Line(Text(MsgConverting) + PaletteName) + Line(Text(MsgOutputWrite)), Output::Empty},
    };
    for (const auto& c : cases) {
        PrepareGoodRun();
        c.Prepare();
        EXPECT_EQ(test::RunConverter(), FailedRunStatus) << c.What;
        // The whole output is compared, so a second message after the expected one fails the case.
        EXPECT_EQ(fake::OutputText(), Banner() + c.Shown) << c.What;
        EXPECT_EQ(TheWorld().Input.Position, 1U) << c.What << ": the run waits for Enter";
        EXPECT_TRUE(EveryOpenedFileClosedOnce()) << c.What;
        switch (c.Left) {
        case Output::Untouched: EXPECT_EQ(fake::FileText("vexapal.bin"), OldOutput) << c.What; break;
        // Looks the name up with count, since operator[] would create the entry it is meant to
        // find missing.
        case Output::Absent: EXPECT_EQ(TheWorld().Files.count("vexapal.bin"), 0U) << c.What; break;
        case Output::Empty: EXPECT_EQ(fake::FileText("vexapal.bin"), "") << c.What; break;
        }
    }
}

// Failures outside the stage guards end the run with the report and status 1,
// without the wait for Enter.
TEST(ConversionRunTest, UnguardedFailuresEndWithTheReport)
{
    enum class Output { Untouched, Absent, Complete };
    const struct {
        std::string What;
        FaultPlan Fault;
        // Both standard input cases include MsgDone here, because the wait comes after the image
        // is finished and announced.
        std::string Before;  // what is shown before the report
        // Code 5 has a text of its own, while 6, 104 and 112 are shown as numbers. The 104 is not
        // set in the fault; it is what the run reports when standard input cannot be obtained.
        std::string Second;  // the report's second line
        Output Left;
    } cases[] = {
        {"template close",
         {.Kind = Call::Close, .Number = 1, .Code = 6, .OnlyName = "vexa.bin"},
         Line(Text(MsgConverting) + PaletteName),
         "I/O error 6.",
         Output::Untouched},
        {"palette close",
         {.Kind = Call::Close, .Number = 1, .Code = 5, .OnlyName = PaletteName.c_str()},
         Line(Text(MsgConverting) + PaletteName),
         "File access denied.",
         Output::Untouched},
        {"output close",
         {.Kind = Call::Close, .Number = 1, .Code = 112, .OnlyName = "vexapal.bin"},
         Line(Text(MsgConverting) + PaletteName),
         "I/O error 112.",
         Output::Absent},
        {"standard input unreadable",
         {.Kind = Call::Read, .Number = 1, .Code = 6, .OnlyName = fake::StandardInputName},
         Line(Text(MsgConverting) + PaletteName) + Text(MsgDone),
         "I/O error 6.",
         Output::Complete},
        {"no standard input",
         {.Kind = Call::StandardInput, .Number = 1},
         Line(Text(MsgConverting) + PaletteName) + Text(MsgDone),
         "I/O error 104.",
         Output::Complete},
    };
    for (const auto& c : cases) {
        PrepareGoodRun();
        TheWorld().Faults.push_back(c.Fault);
        EXPECT_EQ(test::RunConverter(), 1) << c.What;
        EXPECT_EQ(fake::OutputText(),
                  Banner() + c.Before + "Exception IoFailure in module sovrelin at 00001A2B.\n" + c.Second + "\r\n")
            << c.What;
        // A close that fails still counts as the one close, so the run must not try it again while
        // the exception passes through.
        EXPECT_TRUE(EveryOpenedFileClosedOnce()) << c.What;
        switch (c.Left) {
        case Output::Untouched: EXPECT_EQ(fake::FileText("vexapal.bin"), OldOutput) << c.What; break;
        // Reached by the failing output close: all bytes were written, yet the image is removed
        // because the close did not succeed.
        case Output::Absent: EXPECT_EQ(TheWorld().Files.count("vexapal.bin"), 0U) << c.What; break;
        case Output::Complete: EXPECT_EQ(fake::FileText("vexapal.bin").size(), ImageSize) << c.What; break;
        }
    }
}

// Two failures are nested: the output write fails, and then the message about it fails too. The
// second one escapes the guard, so the run ends with status 1 and a report instead of
// FailedRunStatus.
TEST(ConversionRunTest, GuardMessageThatCannotBeWrittenClosesTheFileOnTheWayOut)
{
    PrepareGoodRun();
    TheWorld().Output.CharacterDevice = true;
    // Write 8 is MsgOutputWrite, after the 6 banner lines and MsgConverting.
    TheWorld().Faults.push_back({.Kind = Call::Write, .Number = 1, .OnlyName = "vexapal.bin"});
    // The 112 in the report comes from this fault, showing that the later failure is the one
    // reported. The guard's message is missing from the output because this very write was to
    // carry it.
    TheWorld().Faults.push_back({.Kind = Call::Write, .Number = 8, .Code = 112, .OnlyName = fake::StandardOutputName});
    EXPECT_EQ(test::RunConverter(), 1);
    EXPECT_EQ(fake::OutputText(), Banner() + Line(Text(MsgConverting) + PaletteName) +
                                      "Exception IoFailure in module sovrelin at 00001A2B.\nI/O error 112.\r\n");
    EXPECT_TRUE(EveryOpenedFileClosedOnce());
    // The unfinished output is removed even though the guard was left by an exception.
    EXPECT_EQ(TheWorld().Files.count("vexapal.bin"), 0U);
}

TEST(ConversionRunTest, StandardInputAtItsEndNeverBlocksAnyPath)
{
    PrepareGoodRun();
    // Has to follow PrepareGoodRun, which puts the newline in. With no input left the wait returns
    // at once and the status stays what the run earned: 0 here, FailedRunStatus below.
    TheWorld().Input.Bytes.clear();
    EXPECT_EQ(test::RunConverter(), 0);
    PrepareGoodRun();
    fake::SetArguments({});
    TheWorld().Input.Bytes.clear();
    EXPECT_EQ(test::RunConverter(), FailedRunStatus);
}

}  // namespace
}  // namespace sovrelin
