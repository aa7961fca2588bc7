// The palette reader over the scripted platform: every form of a palette file
// the reader must take, with its outcome, header line and palette bytes.
#include "palette/palette_reader.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "image/firmware_image.h"
#include "io/io_status.h"
#include "palette/palette_text_file.h"
#include "test_support.h"

namespace sovrelin {
namespace {

using fake::Call;
using fake::FaultMode;
using fake::FaultPlan;
using fake::TheWorld;
using Entries = std::vector<std::array<int, 3>>;

// Failed stands for an IoFailure raised while reading; Mismatch is a normal return.
enum class Outcome { Completed, Mismatch, Failed };

// Code stays 0 unless the outcome is Failed. Header and Palette are filled in for every outcome,
// so cases can check what was left behind by a read that failed.
struct Result {
    Outcome Kind;
    int Code;
    std::string Header;
    std::string Palette;
};

// Runs one complete read: fresh world, open, read, close, then a copy of the results. The fake
// world, IoStatus and the image are global, so all three are reset first and no case sees the
// remains of another. The open stands outside the try, so just a failure of ReadPalette itself
// becomes Failed.
Result ReadFrom(const std::string& bytes, bool rotate = false, const std::vector<FaultPlan>& faults = {})
{
    fake::Reset();
    IoStatus = 0;
    ClearImage();
    fake::AddFile("p.pal", bytes);
    TheWorld().Faults = faults;
    PaletteTextFile file;
    OpenPaletteFile(file, "p.pal");
    // Declared outside the try so that the part of the header read before a failure can still be
    // compared.
    LineText header;
    Result result{Outcome::Completed, 0, {}, {}};
    try {
        result.Kind =
            ReadPalette(file, rotate, header) == PaletteOutcome::Completed ? Outcome::Completed : Outcome::Mismatch;
    } catch (const IoFailure& failure) {
        result.Kind = Outcome::Failed;
        result.Code = failure.Code;
    }
    ClosePaletteFile(file);
    // Closing leaves its failure pending in IoStatus instead of raising it. Testing here, outside
    // the try, turns such a leftover into an exception that breaks the test.
    TestStatus();
    result.Header = std::string(header.View());
    result.Palette = test::ImageBytes().substr(PaletteAreaOffset);
    return result;
}

// The expected bytes come from the same offset as the actual ones, so the two strings compare
// position by position. An empty list means a palette area left as cleared.
std::string PaletteBytes(const Entries& entries) { return test::ExpectedImage("", entries).substr(PaletteAreaOffset); }

// Entry n is n, n+1, n+2: easy to tell apart.
Entries Numbered(int count)
{
    Entries entries;
    for (int n = 0; n < count; ++n) {
        // Values pass 255 near the end of a full palette: entry 255 is 255, 256, 257, and since
        // the reader keeps the low 8 bits it is stored as 255, 0, 1.
        entries.push_back({n, n + 1, n + 2});
    }
    return entries;
}

std::string Lines(const Entries& entries)
{
    std::string text;
    for (const auto& e : entries) {
        // The line lengths matter to the fault cases: entries 0 to 7 take 7 bytes, entry 8 takes
        // 8, entry 9 takes 9, and those from 10 to 97 take 10 each.
        text += std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + "\r\n";
    }
    return text;
}

// The count is text, not a number, so a case can pass "$2", "abc" or "2 junk,here". It is not tied
// to the number of lines in the body.
std::string Palette(const std::string& count, const std::string& body)
{
    return "JASC-PAL\r\n0100\r\n" + count + "\r\n" + body;
}

// Rotate and Code come last with defaults, so ordinary cases leave them out. A case that expects a
// code has to spell out Rotate before it.
struct Case {
    std::string What;
    std::string Bytes;
    Outcome Kind;
    std::string Header;
    Entries Stored;
    bool Rotate = false;
    int Code = 0;
};

// The whole palette area is compared, also after a mismatch or a failure, so a byte stored beyond
// the expected entries fails the case.
void Check(const Case& c)
{
    const Result result = ReadFrom(c.Bytes, c.Rotate);
    EXPECT_EQ(result.Kind, c.Kind) << c.What;
    EXPECT_EQ(result.Code, c.Code) << c.What;
    EXPECT_EQ(result.Header, c.Header) << c.What;
    EXPECT_EQ(result.Palette, PaletteBytes(c.Stored)) << c.What;
}

TEST(PaletteReaderTest, MarkerLine)
{
    // The marker starts at offset 500, well past the first block of 128 bytes, so finding it needs
    // the entire line, and the header has to keep all 508 bytes.
    const std::string longLine = std::string(500, 'x') + "jasc-pal";
    // The marker may stand anywhere in the first line and in any letter case, and the line is kept
    // as written. A mismatch stores nothing even when entries follow. A matching line is enough
    // for Completed, with or without a count after it. The case with a NUL gives its length, 10,
    // because the literal would otherwise end at the NUL.
    const Case cases[] = {
        {"empty file", "", Outcome::Mismatch, "", {}},
        {"upper case", Palette("1", "1 2 3\r\n"), Outcome::Completed, "JASC-PAL", {{1, 2, 3}}},
        {"lower case", "jasc-pal\r\n0100\r\n1\r\n1 2 3\r\n", Outcome::Completed, "jasc-pal", {{1, 2, 3}}},
        {"mixed case", "Jasc-Pal\n0100\n1\n1 2 3\n", Outcome::Completed, "Jasc-Pal", {{1, 2, 3}}},
        {"among other text", "my JASC-PAL file\r\n", Outcome::Completed, "my JASC-PAL file", {}},
        {"behind a byte-order mark", "\xEF\xBB\xBFJASC-PAL\r\n", Outcome::Completed, "\xEF\xBB\xBFJASC-PAL", {}},
        {"blank for the hyphen", "JASC PAL\r\n0100\r\n", Outcome::Mismatch, "JASC PAL", {}},
        {"another format", "PALETTE\r\n1\r\n1 2 3\r\n", Outcome::Mismatch, "PALETTE", {}},
        {"Cyrillic letters are not folded", "jasc-pal \xa0\xa1\r\n", Outcome::Completed, "jasc-pal \xa0\xa1", {}},
        {"a long first line", longLine + "\r\n", Outcome::Completed, longLine, {}},
        {"marker line alone", "JASC-PAL", Outcome::Completed, "JASC-PAL", {}},
        {"marker line alone with its end", "JASC-PAL\r\n", Outcome::Completed, "JASC-PAL", {}},
        {"NUL bytes are kept",
         std::string("JASC-PAL\0x", 10) + "\n",
         Outcome::Completed,
         std::string("JASC-PAL\0x", 10),
         {}},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(PaletteReaderTest, LineEndsAndCtrlZ)
{
    // The reader takes 128 bytes at a time. After these 127 a CR is the last byte of the first
    // block, so whether an LF follows is known only from the next block.
    const std::string block127 = "JASC-PAL" + std::string(119, 'a');  // 127 bytes: a CR at offset 127
    // Fills the first block exactly, so the byte added after it is the first of the second block.
    const std::string block128 = "JASC-PAL" + std::string(120, 'a');
    // A CR without an LF is dropped and does not end the line. Ctrl-Z within the first line is an
    // ordinary character, unless it stands at the start of a block, where it ends the file: after
    // the 128 bytes the header stops and the count is not reached. Among the count and entries it
    // ends the input in mid-block too, so "1 2" before it gives 1, 2, 0. Some literals are split
    // after \x1a because a following hexadecimal digit would be taken into the escape.
    const Case cases[] = {
        {"LF line ends", "JASC-PAL\n0100\n2\n1 2 3\n4 5 6\n", Outcome::Completed, "JASC-PAL", {{1, 2, 3}, {4, 5, 6}}},
        {"CR-only file is one line", "JASC-PAL\r0100\r2\r1 2 3\r", Outcome::Completed, "JASC-PAL010021 2 3", {}},
        {"lone CR dropped from the header",
         "JA\rSC-PAL\r\r\n0100\r\n1\r\n1 2 3\r\n",
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}}},
        {"CR ending a block, LF starting the next",
         block127 + "\r\n0100\r\n1\r\n7 8 9\r\n",
         Outcome::Completed,
         block127,
         {{7, 8, 9}}},
        {"CR ending a block, another byte next",
         block127 + "\rb\r\n0100\r\n1\r\n7 8 9\r\n",
         Outcome::Completed,
         block127 + "b",
         {{7, 8, 9}}},
        {"tabs and several blanks",
         Palette("2", "1\t2  \t 3\r\n  4 5\t\t6  \r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}, {4, 5, 6}}},
        {"Ctrl-Z after the last entry",
         Palette("3",
                 "1 2 3\r\n\x1a"
                 "4 5 6\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}}},
        {"Ctrl-Z in the middle of an entry",
         Palette("3", "1 2\x1a 3\r\n4 5 6\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 0}}},
        {"Ctrl-Z inside the first block of the first line",
         "JASC-PAL\x1a\r\n0100\r\n1\r\n1 2 3\r\n",
         Outcome::Completed,
         "JASC-PAL\x1a",
         {{1, 2, 3}}},
        {"Ctrl-Z after a lone CR inside the first block",
         "JASC-PAL\r\x1a\r\n0100\r\n1\r\n1 2 3\r\n",
         Outcome::Completed,
         "JASC-PAL\x1a",
         {{1, 2, 3}}},
        {"Ctrl-Z as the first byte of the file", "\x1aJASC-PAL\r\n", Outcome::Mismatch, "", {}},
        {"Ctrl-Z at a block start inside the first line",
         block128 + "\x1a"
                    "b\r\n0100\r\n1\r\n1 2 3\r\n",
         Outcome::Completed,
         block128,
         {}},
        {"Ctrl-Z instead of the count",
         "JASC-PAL\r\n0100\r\n\x1a"
         "5\r\n1 2 3\r\n",
         Outcome::Completed,
         "JASC-PAL",
         {}},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(PaletteReaderTest, CountAndEntryLoop)
{
    // The low 8 bits of the count set the number of turns, with 0 standing for 256: 300 gives 300
    // - 256 = 44, and -1 gives 255. The end of the file stops the loop earlier. The second line is
    // skipped unseen, so without a version line the count 2 is lost and 10 from "10 20 30" is
    // used. An entry takes three integers across line ends, then drops the rest of its line: "1 2"
    // and "3 4 5" give 1, 2, 3, and the next entry starts at 6.
    const Case cases[] = {
        {"16 with 20 lines", Palette("16", Lines(Numbered(20))), Outcome::Completed, "JASC-PAL", Numbered(16)},
        {"16 with 10 lines", Palette("16", Lines(Numbered(10))), Outcome::Completed, "JASC-PAL", Numbered(10)},
        {"256 exactly", Palette("256", Lines(Numbered(256))), Outcome::Completed, "JASC-PAL", Numbered(256)},
        {"256 and a blank line", Palette("256", Lines(Numbered(256)) + "\r\n"), Outcome::Completed, "JASC-PAL",
         Numbered(256)},
        {"300 gives 44 turns", Palette("300", Lines(Numbered(50))), Outcome::Completed, "JASC-PAL", Numbered(44)},
        {"-1 gives 255", Palette("-1", Lines(Numbered(260))), Outcome::Completed, "JASC-PAL", Numbered(255)},
        {"0 with 300 lines, then a bad token", Palette("0", Lines(Numbered(300)) + "bad token\r\n"), Outcome::Completed,
         "JASC-PAL", Numbered(256)},
        {"16 then bad tokens are never read", Palette("16", Lines(Numbered(16)) + "1.5 x y\r\n"), Outcome::Completed,
         "JASC-PAL", Numbered(16)},
        {"hexadecimal count", Palette("$2", Lines(Numbered(5))), Outcome::Completed, "JASC-PAL", Numbered(2)},
        {"count with more on its line", Palette("2 junk,here", Lines(Numbered(5))), Outcome::Completed, "JASC-PAL",
         Numbered(2)},
        {"no count at all", "JASC-PAL\r\n0100\r\n", Outcome::Completed, "JASC-PAL", {}},
        {"file ends after the count", Palette("5", ""), Outcome::Completed, "JASC-PAL", {}},
        {"missing version line", "JASC-PAL\r\n2\r\n10 20 30\r\n1 2 3\r\n", Outcome::Completed, "JASC-PAL", {{1, 2, 3}}},
        {"blank lines before and between entries",
         Palette("2", "\r\n\r\n1 2 3\r\n\r\n4 5 6\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}, {4, 5, 6}}},
        {"blank line before the count",
         "JASC-PAL\r\n0100\r\n\r\n2\r\n1 2 3\r\n4 5 6\r\n",
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}, {4, 5, 6}}},
        {"blank line after the last entry",
         Palette("3", "1 2 3\r\n4 5 6\r\n\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}, {4, 5, 6}}},
        {"two integers on a line",
         Palette("3", "1 2\r\n3 4 5\r\n6 7 8\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}, {6, 7, 8}}},
        {"four integers on a line",
         Palette("3", "1 2 3 4\r\n5 6 7\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}, {5, 6, 7}}},
        {"values missing at the end read as 0",
         Palette("2", "1 2 3\r\n4"),
         Outcome::Completed,
         "JASC-PAL",
         {{1, 2, 3}, {4, 0, 0}}},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(PaletteReaderTest, ValuesAndRotation)
{
    // A token is cut at 32 bytes and its rest read as the next value. Of the 40 digits, the first
    // 32 overflow and give 0; the remaining 34567890 leaves 210 in its low 8 bits, and the first 1
    // completes the entry. In the same way 33 zeros and a 5 become 0 and 05. A bad value in an
    // entry is stored as 0 and the rest of that entry is still read before 106 is raised, so "1.5
    // 2 3" leaves 0, 2, 3. A bad count fails before anything is stored. Rotation swaps the first
    // and third value.
    const Case cases[] = {
        {"plain", Palette("1", "10 20 30\r\n"), Outcome::Completed, "JASC-PAL", {{10, 20, 30}}},
        {"rotated", Palette("1", "10 20 30\r\n"), Outcome::Completed, "JASC-PAL", {{30, 20, 10}}, true},
        {"rotated, several",
         Palette("2", "1 2 3\r\n4 5 6\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{3, 2, 1}, {6, 5, 4}},
         true},
        {"low 8 bits", Palette("1", "256 -1 1000\r\n"), Outcome::Completed, "JASC-PAL", {{0, 255, 232}}},
        {"hexadecimal forms", Palette("1", "$FF 0xff x0FF\r\n"), Outcome::Completed, "JASC-PAL", {{255, 255, 255}}},
        {"33 zeros then 5",
         Palette("1", std::string(33, '0') + "5 7 9\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{0, 5, 7}}},
        // 32 bytes exactly are one token; a limit of 31 would split off "7"
        // and read $00...0F (15) and 7 in its place.
        {"a token of exactly 32 bytes",
         Palette("1", "$00000000000000000000000000000F7 8 9\r\n"),
         Outcome::Completed,
         "JASC-PAL",
         {{247, 8, 9}}},
        {"commas", Palette("1", "255,0,0\r\n"), Outcome::Failed, "JASC-PAL", {{0, 0, 0}}, false, 106},
        {"decimal point",
         Palette("2", "1 2 3\r\n1.5 2 3\r\n"),
         Outcome::Failed,
         "JASC-PAL",
         {{1, 2, 3}, {0, 2, 3}},
         false,
         106},
        {"count abc", Palette("abc", "1 2 3\r\n"), Outcome::Failed, "JASC-PAL", {}, false, 106},
        {"40 digits",
         Palette("1", "1234567890123456789012345678901234567890 1 1\r\n"),
         Outcome::Failed,
         "JASC-PAL",
         {{0, 210, 1}},
         false,
         106},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

TEST(PaletteReaderTest, ReadsOnlyTheBlocksThatHoldTheFirstLines)
{
    // The header lines take 20 bytes and the sixteen entries 133, so the head ends at byte 153,
    // inside the second block.
    const std::string head = Palette("16", Lines(Numbered(16)));
    const Result result = ReadFrom(head + std::string(1 << 20, '7'));
    EXPECT_EQ(result.Kind, Outcome::Completed);
    EXPECT_EQ(result.Palette, PaletteBytes(Numbered(16)));
    // Rounded up to whole blocks: (153 + 127) / 128 = 2 reads, although more than a million bytes
    // follow. Reading ahead after the last entry would raise this number.
    EXPECT_EQ(fake::CountCalls(Call::Read), (head.size() + 127) / 128);
    for (const auto& call : TheWorld().Calls) {
        if (call.Kind == Call::Read) {
            EXPECT_EQ(call.Size, 128U);
        }
    }
}

TEST(PaletteReaderTest, SystemFailures)
{
    // 208 bytes, so the line needs a second read; when that one fails, the first 128 bytes are
    // already in the header.
    const std::string longHeader = "JASC-PAL" + std::string(200, 'h');
    // Number counts the reads from 1. With the count "0" the first block ends after "13 14 ", so
    // 13 entries are whole when read 2 is faulted; the second block ends within entry 26, so 26
    // are whole at read 3. Code 109, a broken pipe, and a read that moves no bytes both count as
    // the end of the file and give Completed. A failed first read is reported as Failed, not as a
    // mismatch of the empty header.
    const struct {
        std::string What;
        std::string Bytes;
        FaultPlan Fault;
        Outcome Kind;
        int Code;
        std::string Header;
        Entries Stored;
    } cases[] = {
        {"first read, no marker",
         "PALETTE\r\n",
         {.Kind = Call::Read, .Number = 1, .Code = 1117},
         Outcome::Failed,
         1117,
         "",
         {}},
        {"first read, empty file", "", {.Kind = Call::Read, .Number = 1, .Code = 5}, Outcome::Failed, 5, "", {}},
        {"within the first line",
         longHeader + "\r\n",
         {.Kind = Call::Read, .Number = 2, .Code = 23},
         Outcome::Failed,
         23,
         longHeader.substr(0, 128),
         {}},
        {"among the entries",
         Palette("0", Lines(Numbered(30))),
         {.Kind = Call::Read, .Number = 3, .Code = 23},
         Outcome::Failed,
         23,
         "JASC-PAL",
         Numbered(26)},
        {"broken pipe is the end",
         Palette("0", Lines(Numbered(30))),
         {.Kind = Call::Read, .Number = 2, .Code = 109},
         Outcome::Completed,
         0,
         "JASC-PAL",
         Numbered(13)},
        {"a read delivering nothing is the end",
         Palette("0", Lines(Numbered(30))),
         {.Kind = Call::Read, .Number = 2, .Mode = FaultMode::NothingMoved},
         Outcome::Completed,
         0,
         "JASC-PAL",
         Numbered(13)},
    };
    for (const auto& c : cases) {
        const Result result = ReadFrom(c.Bytes, false, {c.Fault});
        EXPECT_EQ(result.Kind, c.Kind) << c.What;
        EXPECT_EQ(result.Code, c.Code) << c.What;
        EXPECT_EQ(result.Header, c.Header) << c.What;
        // Just the entries completed before the fault are compared. The one under way may be
        // partly stored, and its bytes are left open here.
        EXPECT_EQ(result.Palette.substr(0, 3 * c.Stored.size()), PaletteBytes(c.Stored).substr(0, 3 * c.Stored.size()))
            << c.What;
        // The + 1 steps over the entry under way. With 26 whole entries the check starts at byte 3
        // * 27 = 81 and wants the remaining 687 bytes to be zero.
        EXPECT_EQ(result.Palette.substr(3 * (c.Stored.size() + 1)), std::string(768 - 3 * (c.Stored.size() + 1), '\0'))
            << c.What << ": nothing stored past the entry under way";
    }
}

TEST(PaletteReaderTest, OpenAndClose)
{
    fake::Reset();
    IoStatus = 0;
    PaletteTextFile file;
    // Turns an open into its failure code, with 0 for success, so each attempt fits in one
    // comparison. All attempts share the same file object.
    const auto openCode = [&](const std::string& name) {
        return test::FailureCode([&] { OpenPaletteFile(file, name); });
    };
    EXPECT_EQ(openCode("missing.pal"), 2);
    EXPECT_FALSE(file.Open);
    // A directory exists under its name, so it gives 5, access denied, where a missing file gives
    // 2.
    TheWorld().Files["dir"].Directory = true;
    EXPECT_EQ(openCode("dir"), 5);
    fake::AddFile("ro.pal", "");
    TheWorld().Files["ro.pal"].ReadOnly = true;
    EXPECT_EQ(openCode("ro.pal"), 0) << "a read-only palette opens";
    // The newest handle shows which access was asked for. A request for write access as well would
    // be at odds with a read-only file.
    EXPECT_EQ(TheWorld().Handles.back().Access, platform::FileAccess::ExistingReadOnly);
    EXPECT_EQ(fake::CountCalls(Call::Read), 0U) << "nothing is read at open";

    const std::string longName(300, 'n');
    EXPECT_EQ(openCode(longName), 2);
    // The failure code alone would not show a shortened name, since that would not be found
    // either; the recorded call does.
    EXPECT_EQ(TheWorld().Calls.back().Name, longName) << "a long name goes to the system whole";

    TheWorld().Faults.push_back({.Kind = Call::Close, .Number = 1, .Code = 6});
    OpenPaletteFile(file, "ro.pal");
    ClosePaletteFile(file);
    EXPECT_FALSE(file.Open);
    // A failing close raises nothing: the file counts as closed and the code waits in IoStatus for
    // the next TestStatus.
    EXPECT_EQ(IoStatus, 6);
    // Clears the code left on purpose, so that it cannot surface in a test that runs later in the
    // same process.
    IoStatus = 0;
}

}  // namespace
}  // namespace sovrelin
