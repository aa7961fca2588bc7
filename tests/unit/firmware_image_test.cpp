// The image layout, the template and output stages and their failure rows,
// over the scripted platform.
#include "image/firmware_image.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "image/byte_file.h"
#include "io/io_status.h"
#include "test_support.h"

namespace sovrelin {
namespace {

using fake::Call;
using fake::FaultMode;
using fake::FaultPlan;
using fake::TheWorld;
using test::FailureCode;

// Drives the template and output stages directly, without the run around them, and checks the
// bytes, the failure codes and the exact system calls. The template path is OpenTemplate,
// LoadTemplate, CloseByteFile; the output path is CreateOutput, WriteImage, CloseByteFile.
// Opening, loading and writing raise their failure at once, whereas a failed close is only
// recorded in IoStatus until TestStatus raises it. The stages share the globals FirmwareImage and
// IoStatus as well as the scripted world, so SetUp resets all three, and fills the image with 0xEE
// before clearing it so that a byte missed by ClearImage would show.
class ByteFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        IoStatus = 0;
        FirmwareImage.fill(0xEE);
        ClearImage();
    }
};

// Gives 1, 8, 15 and so on, keeping the low eight bits. As 7 is odd, no value repeats within 256
// bytes, so a lost or shifted byte shows. Byte 255 comes out as 250, so loading one byte too many
// would be visible where the image must hold 0.
std::string Pattern(std::size_t size)
{
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(i * 7 + 1));
    }
    return bytes;
}

// Reduces the call log to its kinds in order, for tests where the sequence itself is the expected
// result.
std::vector<Call> CallKinds()
{
    std::vector<Call> kinds;
    for (const auto& call : TheWorld().Calls) {
        kinds.push_back(call.Kind);
    }
    return kinds;
}

TEST(FirmwareImageTest, LayoutOfTheAreas)
{
    ClearImage();
    EXPECT_EQ(TemplateArea().data(), FirmwareImage.data());
    // Entries are three bytes each from offset 256: entry 1 starts at 256 + 3 = 259 and entry 255
    // at 256 + 765 = 1021, so the last one ends exactly at 1024.
    EXPECT_EQ(PaletteEntry(0).data(), FirmwareImage.data() + 256);
    EXPECT_EQ(PaletteEntry(1).data(), FirmwareImage.data() + 259);
    EXPECT_EQ(PaletteEntry(255).data(), FirmwareImage.data() + 1021);
    // Entry 256 would start at 1024, just past the image, so it must be refused.
    EXPECT_THROW(PaletteEntry(256), std::out_of_range);
    FirmwareImage.fill(1);
    ClearImage();
    EXPECT_EQ(test::ImageBytes(), std::string(1024, '\0'));
}

TEST_F(ByteFileTest, TemplateFillsAtMost255BytesAndByte255StaysZero)
{
    // The sizes cover empty and tiny files and both sides of the 255-byte limit.
    for (const std::size_t size : {0U, 1U, 2U, 254U, 255U, 256U, 300U}) {
        // The framework calls SetUp once per test, so the loop repeats it to give each size fresh
        // counters and a clear image.
        SetUp();
        fake::AddFile("vexa.bin", Pattern(size));
        ByteFile file = OpenTemplate();
        LoadTemplate(file);
        CloseByteFile(file);
        EXPECT_NO_THROW(TestStatus());
        EXPECT_EQ(test::ImageBytes(), test::ExpectedImage(Pattern(std::min<std::size_t>(size, 255)), {}))
            << size << " bytes";
        // One end test (position, then size) before every read, the count
        // test first: no end test after the 255th byte.
        const std::size_t reads = std::min<std::size_t>(size, 255);
        EXPECT_EQ(fake::CountCalls(Call::Read), reads);
        // A file of 2 bytes takes 3 end tests for 2 reads, the third finding the end. A file of
        // 300 bytes stops on the count, with 255 of each.
        EXPECT_EQ(fake::CountCalls(Call::Position), size < 255 ? reads + 1 : 255);
        EXPECT_EQ(fake::CountCalls(Call::Size), size < 255 ? reads + 1 : 255);
        EXPECT_EQ(TheWorld().Handles.at(0).Closes, 1);
    }
}

TEST_F(ByteFileTest, TemplateCallSequence)
{
    fake::AddFile("vexa.bin", "ab");
    ByteFile file = OpenTemplate();
    LoadTemplate(file);
    CloseByteFile(file);
    // Two rounds of position, size and read, then a round that finds the end and so makes no read.
    EXPECT_EQ(CallKinds(), (std::vector<Call>{Call::Open, Call::Position, Call::Size, Call::Read, Call::Position,
                                              Call::Size, Call::Read, Call::Position, Call::Size, Call::Close}));
    // The template is opened for writing too, although it is only read; this is why a read-only
    // template is refused with code 5 in the next test.
    EXPECT_EQ(TheWorld().Handles.at(0).Access, platform::FileAccess::ExistingReadWrite);
    for (const auto& call : TheWorld().Calls) {
        if (call.Kind == Call::Read) {
            EXPECT_EQ(call.Size, 1U) << "one byte per read";
        }
    }
}

TEST_F(ByteFileTest, TemplateThatCannotBeOpened)
{
    const struct {
        const char* What;
        // The missing case needs no preparation because SetUp leaves no files. In the others,
        // operator[] creates the entry and then marks it.
        void (*Prepare)();
        int Code;
    } cases[] = {
        {"missing", [] {}, 2},
        {"a directory", [] { TheWorld().Files["vexa.bin"].Directory = true; }, 5},
        {"read-only", [] { TheWorld().Files["vexa.bin"].ReadOnly = true; }, 5},
    };
    for (const auto& c : cases) {
        SetUp();
        c.Prepare();
        EXPECT_EQ(FailureCode([] { OpenTemplate(); }), c.Code) << c.What;
        // Raising the failure also clears the status, so a later TestStatus does not raise it
        // again.
        EXPECT_EQ(IoStatus, 0) << c.What;
        EXPECT_TRUE(TheWorld().Handles.empty()) << c.What << ": nothing left open";
    }
}

TEST_F(ByteFileTest, TemplateReadFailures)
{
    const struct {
        const char* What;
        FaultPlan Fault;
        int Code;
        // Each round asks position and size before it reads, so a failure at the third size query
        // leaves 2 bytes and one at the second read leaves 1.
        std::size_t BytesKept;
    } cases[] = {
        {"first position query", {.Kind = Call::Position, .Number = 1, .Code = 31}, 31, 0},
        {"third size query", {.Kind = Call::Size, .Number = 3, .Code = 1117}, 1117, 2},
        {"second read", {.Kind = Call::Read, .Number = 2, .Code = 33}, 33, 1},
        {"read delivering nothing", {.Kind = Call::Read, .Number = 4, .Mode = FaultMode::NothingMoved}, 100, 3},
    };
    for (const auto& c : cases) {
        SetUp();
        fake::AddFile("vexa.bin", "abcdef");
        TheWorld().Faults.push_back(c.Fault);
        ByteFile file = OpenTemplate();
        EXPECT_EQ(FailureCode([&] { LoadTemplate(file); }), c.Code) << c.What;
        EXPECT_TRUE(file.Open) << c.What << ": the file stays open for the close";
        EXPECT_EQ(test::ImageBytes(), test::ExpectedImage(std::string("abcdef").substr(0, c.BytesKept), {})) << c.What;
    }
}

TEST_F(ByteFileTest, FailedPositionQueryStillAsksForTheSize)
{
    fake::AddFile("vexa.bin", "abc");
    TheWorld().Faults.push_back({.Kind = Call::Position, .Number = 1, .Code = 31});
    ByteFile file = OpenTemplate();
    EXPECT_EQ(FailureCode([&] { LoadTemplate(file); }), 31);
    // The size is asked even after the position query failed, but no read follows, and the
    // successful size query does not hide code 31.
    EXPECT_EQ(CallKinds(), (std::vector<Call>{Call::Open, Call::Position, Call::Size}));
}

TEST_F(ByteFileTest, OutputIsCreatedEmptyAndReceivesExactly1024Bytes)
{
    fake::AddFile("vexapal.bin", std::string(5000, 'o'));  // an older, longer file
    // Marks the first and last byte, so an image written short or out of place differs from the
    // expected one.
    FirmwareImage[0] = 0x41;
    FirmwareImage[1023] = 0x42;
    ByteFile file = CreateOutput();
    EXPECT_EQ(TheWorld().Handles.at(0).Access, platform::FileAccess::CreateReadWrite);
    // Checked before WriteImage: creating the file has already emptied it, so from here on the old
    // contents are gone.
    EXPECT_EQ(fake::FileText("vexapal.bin"), "");
    WriteImage(file);
    CloseByteFile(file);
    EXPECT_NO_THROW(TestStatus());
    EXPECT_EQ(fake::FileText("vexapal.bin"), test::ImageBytes());
    EXPECT_EQ(fake::CountCalls(Call::Write), 1024U);
}

TEST_F(ByteFileTest, OutputThatCannotBeCreatedIsLeftAsItWas)
{
    fake::AddFile("vexapal.bin", "old contents");
    TheWorld().Files["vexapal.bin"].ReadOnly = true;
    EXPECT_EQ(FailureCode([] { CreateOutput(); }), 5);
    // A refused creation must not truncate, unlike the successful one above.
    EXPECT_EQ(fake::FileText("vexapal.bin"), "old contents");
    EXPECT_TRUE(TheWorld().Handles.empty());

    SetUp();
    TheWorld().Files["vexapal.bin"].Directory = true;
    EXPECT_EQ(FailureCode([] { CreateOutput(); }), 5);
}

TEST_F(ByteFileTest, WriteFailureAtByteKLeavesTheBytesBeforeIt)
{
    const struct {
        FaultPlan Fault;
        int Code;
        // One less than the number of the failing write, since each write carries one byte: a
        // failure at write 700 leaves 699.
        std::size_t Written;
    } cases[] = {
        {{.Kind = Call::Write, .Number = 1, .Code = 112}, 112, 0},
        {{.Kind = Call::Write, .Number = 700, .Code = 223}, 223, 699},
        {{.Kind = Call::Write, .Number = 1024, .Mode = FaultMode::NothingMoved}, 101, 1023},
    };
    for (const auto& c : cases) {
        SetUp();
        for (std::size_t i = 0; i < ImageSize; ++i) {
            FirmwareImage.at(i) = static_cast<std::uint8_t>(i);
        }
        TheWorld().Faults.push_back(c.Fault);
        ByteFile file = CreateOutput();
        EXPECT_EQ(FailureCode([&] { WriteImage(file); }), c.Code);
        EXPECT_EQ(fake::FileText("vexapal.bin"), test::ImageBytes().substr(0, c.Written));
        // The extra one is the failing attempt itself, which is counted although it stored
        // nothing.
        EXPECT_EQ(fake::CountCalls(Call::Write), c.Written + 1) << "no write after the failing one";
    }
}

TEST_F(ByteFileTest, FailedCloseStillCountsAsClosed)
{
    fake::AddFile("vexa.bin", "");
    TheWorld().Faults.push_back({.Kind = Call::Close, .Number = 1, .Code = 6});
    ByteFile file = OpenTemplate();
    // Does not raise: the code goes into IoStatus, and the file is marked closed regardless, so
    // that no second close is attempted on the same handle.
    CloseByteFile(file);
    EXPECT_FALSE(file.Open);
    EXPECT_EQ(FailureCode([] { TestStatus(); }), 6);
}

}  // namespace
}  // namespace sovrelin
