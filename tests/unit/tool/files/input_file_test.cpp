// Reading the tool's inputs over the scripted platform: reads that fail
// are told apart, and a read past the converter's last one is never passed
// over.
#include "tool/files/input_file.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "io/error_codes.h"
#include "tool/base/tool_text.h"
#include "tool/files/output_file.h"
#include "tool/palettes/converter_reading.h"
#include "tool/support/scripted_files.h"

namespace sovrelin::tool {
namespace {

using fake::Call;
using fake::FaultMode;
using fake::FaultPlan;
using fake::TheWorld;

TEST(ToolInputTest, ReadsThatFailAreToldApart)
{
    Prepare(false);
    fake::AddFile("img.bin", std::string(1024, 'x'));
    TheWorld().Files["img.bin"].ReadLimit = 1000;
    fake::AddFile("short.bin", std::string(1000, 'x'));
    TheWorld().Files["folder"].Directory = true;
    const struct {
        std::string Name;
        std::string Error;
    } cases[] = {
        {"img.bin", "img.bin: cannot read: it ended after 1000 of its 1024 bytes"},
        {"short.bin", "short.bin: not an image: it is 1000 bytes long, and an image is exactly 1024 bytes"},
        {"missing.bin", "missing.bin: no such file"},
        {"nodir/img.bin", "nodir/img.bin: the folder nodir does not exist"},
        {"folder", "folder: is a directory, not a file"},
        {"tab\there.bin", "tab\\there.bin: no such file"},
    };
    for (const auto& c : cases) {
        Image image{};
        std::string error;
        EXPECT_FALSE(LoadImage(c.Name, image, error)) << c.Name;
        EXPECT_EQ(error, c.Error) << c.Name;
    }
    Prepare(false);
    fake::AddFile("short.bin", std::string(1000, 'x'));
    TheWorld().Faults.push_back(FaultPlan{.Kind = Call::Read, .Code = ErrorIoDevice});
    Image image{};
    std::string error;
    EXPECT_FALSE(LoadImage("short.bin", image, error));
    EXPECT_EQ(error, "short.bin: cannot read: input/output error");
}

// check and lint read a palette a little further than the converter does,
// for their findings: a read there that the system fails is reported, with
// the file named, though the converter never made it.
TEST(ToolInputTest, AFailedReadPastTheConvertersLastIsReported)
{
    // Two entries in the first 128-byte block, then lines the converter never reads.
    std::string palette = "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5 6\r\n";
    while (palette.size() < 300) {
        palette += "7 8 9\r\n";
    }
    for (const bool fails : {false, true}) {
        Prepare(false);
        fake::AddFile("p.pal", palette);
        if (fails) {
            TheWorld().Faults.push_back(
                FaultPlan{.Kind = Call::Read, .Number = 2, .Code = ErrorIoDevice, .OnlyName = "p.pal"});
        }
        PaletteReading reading;
        std::string error;
        const bool read = ReadPaletteFile("p.pal", false, reading, error);
        EXPECT_EQ(read, !fails);
        EXPECT_TRUE(reading.Accepted) << "the converter's own reading is whole";
        EXPECT_EQ(error, fails ? "p.pal: cannot read: input/output error" : "");
        if (!fails) {
            EXPECT_FALSE(reading.Findings.empty()) << "the entries past the count are found";
        }
    }
}

}  // namespace
}  // namespace sovrelin::tool
