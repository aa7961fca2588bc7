// Writing a file the tool makes, over the scripted platform: a whole write
// replaces the file and keeps its mode; every failing step, a failed note and
// an interrupt at any moment leave the old file or the new one, nothing else.
#include "tool/files/output_file.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "io/error_codes.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/support/scripted_files.h"

namespace sovrelin::tool {
namespace {

using fake::Call;
using fake::FaultMode;
using fake::FaultPlan;
using fake::TheWorld;

// The tests run real writes against a scripted platform whose state is global, then read that
// state back: file names, bytes, modes, handles and the recorded calls. Prepare must come first in
// each round, because it sets the world up afresh, and faults or extra files are added after it
// and before the write. Write fixes the output name, the input and the bytes, so that a test
// varies just the note and the world. Tests with another output name or other bytes call
// WriteOutputFile directly.
bool Write(std::string& error, const std::string& note = "")
{
    return WriteOutputFile("out.pal", {"in.gpl"}, NewBytes, note, error);
}

// One failing platform call: the kind of call, the error code it returns, and the words that code
// must become in the middle of the message.
struct Fault {
    Call Kind;
    int Code;
    std::string Reason;
};

TEST(ToolOutputTest, AWholeWriteReplacesTheFileAndKeepsItsMode)
{
    // Without an old file the new one gets mode 0644. With one, the write must carry its 0600 over
    // to the replacement, or a private file would become readable to others.
    for (const bool existing : {false, true}) {
        Prepare(existing);
        std::string error;
        ASSERT_TRUE(Write(error, "Imported 1 colour.\n")) << error;
        EXPECT_EQ(fake::FileText("out.pal"), NewBytes);
        // The exact list also shows that no temporary file stays behind after a success.
        EXPECT_EQ(fake::FileNames(), (std::vector<std::string>{"in.gpl", "out.pal"}));
        EXPECT_EQ(TheWorld().Files["out.pal"].Mode, existing ? 0600U : 0644U);
        EXPECT_EQ(fake::OutputText(), "Imported 1 colour.\n");
        // The note is handed over before the file is put in place.
        const auto& calls = TheWorld().Calls;
        // Both searches run over the same list of calls, so the two iterators can be compared as
        // moments in time. If no call ever reached standard output, note would be the end of the
        // list, which is not less than rename, and the comparison below would fail.
        const auto note =
            std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.Name == fake::StandardOutputName; });
        const auto rename =
            std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.Kind == Call::Rename; });
        ASSERT_NE(rename, calls.end());
        EXPECT_LT(note, rename);
    }
}

TEST(ToolOutputTest, EveryFailingStepLeavesNothingBehind)
{
    // One fault for each step after the temporary file is created, so every round has something to
    // clean up.
    const Fault faults[] = {
        {Call::Mode, ErrorAccessDenied, "permission denied"},
        {Call::Write, ErrorDiskFull, "no space left on the device"},
        {Call::Flush, ErrorIoDevice, "input/output error"},
        {Call::Close, ErrorIoDevice, "input/output error"},
        {Call::Rename, ErrorAccessDenied, "permission denied"},
    };
    for (const Fault& fault : faults) {
        // The second round lets the clean-up fail as well, which changes what the user has to be
        // told.
        for (const bool removalFails : {false, true}) {
            const std::string what = std::string(fake::CallName(fault.Kind)) + (removalFails ? ", removal too" : "");
            Prepare(true);
            TheWorld().Faults.push_back(FaultPlan{.Kind = fault.Kind, .Code = fault.Code});
            if (removalFails) {
                TheWorld().Faults.push_back(FaultPlan{.Kind = Call::Remove, .Code = ErrorAccessDenied});
            }
            std::string error;
            EXPECT_FALSE(Write(error)) << what;
            // The old bytes must survive in both rounds, since the rename is the step that
            // replaces them and it never succeeds here.
            EXPECT_EQ(fake::FileText("out.pal"), "old") << what;
            // A temporary file that cannot be removed is named in full with the reason, as the
            // user is the one who has to delete it.
            if (removalFails) {
                EXPECT_EQ(error, "out.pal: cannot write: " + fault.Reason + "; the temporary file " + Temporary +
                                     " is left, as it cannot be removed (permission denied): remove it by hand")
                    << what;
            } else {
                EXPECT_EQ(error, "out.pal: cannot write: " + fault.Reason + "; nothing was changed") << what;
                EXPECT_EQ(fake::FileNames(), (std::vector<std::string>{"in.gpl", "out.pal"})) << what;
            }
            // Exactly one close for each handle: 0 would be a leak, and 2 would mean that a close
            // which failed was tried again, when the handle may already belong to something else.
            for (const auto& handle : TheWorld().Handles) {
                EXPECT_EQ(handle.Closes, 1) << what << ": " << handle.Name;
            }
        }
    }
}

TEST(ToolOutputTest, ACreateThatFailsOrMeetsOtherRunsFiles)
{
    Prepare(true);
    // The open fails before a temporary file exists, so there is nothing to remove and the message
    // says nothing of one.
    TheWorld().Faults.push_back(FaultPlan{.Kind = Call::Open, .Code = ErrorAccessDenied});
    std::string error;
    EXPECT_FALSE(Write(error));
    EXPECT_EQ(error, "out.pal: cannot create a file in its folder: permission denied");
    EXPECT_EQ(fake::FileNames(), (std::vector<std::string>{"in.gpl", "out.pal"}));

    // Names another run holds are passed over; they are never removed.
    Prepare(false);
    // Two names are taken beforehand, so the write has to go on to a further name instead of
    // stopping at the first collision.
    fake::AddFile(Temporary, "another run's");
    fake::AddFile(TemporaryName("", 4242, 1), "and another's");
    ASSERT_TRUE(Write(error)) << error;
    EXPECT_EQ(fake::FileText(Temporary), "another run's");
    EXPECT_EQ(fake::FileText("out.pal"), NewBytes);
    // The four are in.gpl, out.pal and the two files of the other runs; a fifth would be a
    // leftover of this run.
    EXPECT_EQ(fake::FileNames().size(), 4U);
}

TEST(ToolOutputTest, AFailedNoteLeavesNoFile)
{
    for (const bool existing : {false, true}) {
        Prepare(existing);
        // OnlyName limits the fault to standard output. Without it the write of the temporary file
        // could fail first, and the test would see the message of a different step.
        TheWorld().Faults.push_back(
            FaultPlan{.Kind = Call::Write, .Code = ErrorDiskFull, .OnlyName = fake::StandardOutputName});
        std::string error;
        EXPECT_FALSE(Write(error, "Imported 1 colour.\n"));
        EXPECT_EQ(error, "standard output: cannot write: no space left on the device; out.pal was not written");
        EXPECT_TRUE(Output().Reported);
        // The names must be those from before the write: out.pal is there afterwards just when it
        // was there at the start.
        const std::vector<std::string> left =
            existing ? std::vector<std::string>{"in.gpl", "out.pal"} : std::vector<std::string>{"in.gpl"};
        EXPECT_EQ(fake::FileNames(), left);
    }
}

TEST(ToolOutputTest, AnInterruptAtAnyMomentLeavesTheOldFileOrTheNewOne)
{
    // A run without faults counts the platform calls of a whole write. The loop below then repeats
    // that same write and interrupts it before call 1, before call 2 and so on to the last, so the
    // setup and the note must be the same in both.
    Prepare(true);
    std::string error;
    ASSERT_TRUE(Write(error, "note\n")) << error;
    const std::size_t calls = TheWorld().Calls.size();
    // Guards the loop: with hardly any calls recorded it would pass without testing much.
    ASSERT_GT(calls, 5U);
    std::size_t caught = 0;
    for (std::size_t k = 1; k <= calls; ++k) {
        Prepare(true);
        TheWorld().Faults.push_back(FaultPlan{.AnyKind = true, .Number = k, .Mode = FaultMode::Interrupt});
        // The result is not checked, because an interrupt may come before the rename or after it,
        // and both outcomes are allowed.
        Write(error, "note\n");
        const std::string what = "before call " + std::to_string(k);
        // Shows that the planned interrupt did happen; otherwise the file checks below would say
        // nothing about it.
        ASSERT_TRUE(TheWorld().Interrupted) << what;
        caught += TheWorld().InterruptCaught ? 1 : 0;
        // The files are those of the moment of the interrupt, not those after Write returns, when
        // later steps could have tidied up.
        const auto& files = TheWorld().FilesAtInterrupt;
        EXPECT_FALSE(files.contains(Temporary)) << what;
        ASSERT_TRUE(files.contains("out.pal")) << what;
        const auto& bytes = files.at("out.pal").Bytes;
        const std::string left(bytes.begin(), bytes.end());
        EXPECT_TRUE(left == "old" || left == NewBytes) << what << ": " << left;
    }
    EXPECT_GT(caught, 0U) << "interrupts are caught while the temporary file stands";
}

TEST(ToolOutputTest, RefusedBeforeAnythingIsWritten)
{
    // Set is a plain function pointer, which the lambdas convert to because they capture nothing;
    // they reach the files through the global TheWorld(). It runs after Prepare, on a fresh world
    // for each case.
    const struct {
        std::string What;
        void (*Set)();
        std::string Name;
        std::string Error;
    } cases[] = {
        {"the input itself", [] {}, "in.gpl",
         "in.gpl: is the same file as the input in.gpl; give the output another name"},
        {"a link to the input", [] { TheWorld().Files["link.pal"].LinkTo = "in.gpl"; }, "link.pal",
         "link.pal: is the same file as the input in.gpl; give the output another name"},
        {"a dangling link", [] { TheWorld().Files["link.pal"].LinkTo = "gone.pal"; }, "link.pal",
         "link.pal: is a symbolic link to a file that does not exist; nothing was written"},
        {"a read-only file",
         [] {
             fake::AddFile("out.pal", "old");
             TheWorld().Files["out.pal"].ReadOnly = true;
         },
         "out.pal", "out.pal: cannot replace it: permission denied; it was left as it was"},
        {"a directory", [] { TheWorld().Files["out.pal"].Directory = true; }, "out.pal", "out.pal: is a directory"},
        {"a missing folder", [] {}, "nodir/x.pal", "nodir/x.pal: the folder nodir does not exist"},
        {"a file as the folder", [] { fake::AddFile("notes.txt", ""); }, "notes.txt/x.pal",
         "notes.txt/x.pal: notes.txt is not a folder"},
        {"a line break in the name", [] {}, "no\ndir/x.pal", "no\\ndir/x.pal: the folder no\\ndir does not exist"},
    };
    for (const auto& c : cases) {
        Prepare(false);
        c.Set();
        // Taken after Set, which may itself add files, so that the later comparison shows just
        // what the two calls changed.
        const std::vector<std::string> before = fake::FileNames();
        std::string error;
        EXPECT_FALSE(CheckOutput(c.Name, {"in.gpl"}, error)) << c.What;
        EXPECT_EQ(error, c.Error) << c.What;
        // Cleared so that the second comparison cannot pass on the text that CheckOutput left.
        error.clear();
        EXPECT_FALSE(WriteOutputFile(c.Name, {"in.gpl"}, NewBytes, "", error)) << c.What;
        EXPECT_EQ(error, c.Error) << c.What;
        EXPECT_EQ(fake::FileNames(), before) << c.What;
        // Counts the opens of both calls together: the refusal has to come before even a temporary
        // file is made.
        EXPECT_EQ(fake::CountCalls(Call::Open), 0U) << c.What;
    }
}

TEST(ToolOutputTest, ALinkIsWrittenThroughAndStaysALink)
{
    Prepare(false);
    TheWorld().Files["elsewhere"].Directory = true;
    fake::AddFile("elsewhere/real.pal", "old");
    // 0640 differs from the modes 0600 and 0644 met in the tests above, so a match here shows that
    // the target's own mode was read.
    TheWorld().Files["elsewhere/real.pal"].Mode = 0640;
    TheWorld().Files["out.pal"].LinkTo = "elsewhere/real.pal";
    std::string error;
    ASSERT_TRUE(Write(error)) << error;
    // A rename onto out.pal itself would replace the link by a file. The write has to follow the
    // link first and rename over its target.
    EXPECT_EQ(TheWorld().Files["out.pal"].LinkTo, "elsewhere/real.pal");
    EXPECT_EQ(fake::FileText("elsewhere/real.pal"), NewBytes);
    EXPECT_EQ(TheWorld().Files["elsewhere/real.pal"].Mode, 0640U);
    // The temporary file was made beside the target, so that the rename stays in its folder.
    const auto& calls = TheWorld().Calls;
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) {
        return c.Kind == Call::Rename && c.Name == "elsewhere/" + Temporary;
    }));
}

TEST(ToolOutputTest, StandardOutputTakesTheBytesAndStandardErrorTheNote)
{
    Prepare(false);
    TheWorld().LineEnd = "\r\n";
    std::string error;
    // The name "-" sends the bytes to standard output. The note then has to go to standard error,
    // or it would be mixed into the palette data.
    ASSERT_TRUE(WriteOutputFile("-", {"in.gpl"}, "a\nb\n", "note\n", error)) << error;
    EXPECT_EQ(fake::OutputText(), "a\nb\n") << "a file's bytes as they are";
    EXPECT_EQ(fake::ErrorText(), "note\r\n") << "text in the platform's line ends";
}

}  // namespace
}  // namespace sovrelin::tool
