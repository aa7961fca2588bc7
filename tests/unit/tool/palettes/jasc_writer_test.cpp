// The JASC-PAL files the tool writes: what the converter reads of them, and
// the mark after the entries that tells the tool's own from one changed since.
#include "tool/palettes/jasc_writer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tool/palettes/converter_reading.h"

namespace sovrelin::tool {
namespace {

// Writes palettes with JascTextOf and feeds the bytes to the two readers concerned:
// ReadPaletteBytes, which must take the entries and have nothing to say about the mark, and
// JascMarked, which must accept the mark only while it fits the entries above it. IsJascMarkLine
// is tried on single lines.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(JascWriterTest, TheConverterReadsTheEntriesAndStopsBeforeTheMark)
{
    const std::vector<Colour> colours{{255, 0, 0}, {0, 128, 255}};
    const std::string text = JascTextOf(colours, "import");
    EXPECT_TRUE(text.starts_with("JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 128 255\r\n# sovrelin-tool import ")) << text;
    EXPECT_TRUE(text.ends_with("\r\n"));
    const PaletteReading reading = ReadPaletteBytes(Bytes(text), false);
    ASSERT_TRUE(reading.Accepted);
    EXPECT_EQ(reading.Entries, 2U);
    // The front() of an empty list is never taken: the message is evaluated only when the
    // expectation fails, and then there is a finding.
    EXPECT_TRUE(reading.Findings.empty()) << reading.Findings.front();
}

TEST(JascWriterTest, OnlyTheMarkOfTheEntriesThereCounts)
{
    const std::vector<Colour> colours{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const std::string text = JascTextOf(colours, "from-image");
    EXPECT_TRUE(JascMarked(Bytes(text)));
    std::string edited = text;
    edited.replace(edited.find("4 5 6"), 5, "4 5 7");
    const std::string unmarked = text.substr(0, text.find("# sovrelin-tool"));
    std::string shorter = text;
    // Only the count changes from 3 to 2; the three entry lines and the mark stay.
    shorter.replace(shorter.find("\r\n3\r\n"), 5, "\r\n2\r\n");
    std::string otherDigest = text;
    // The last digit of the digest stands just before CR LF, third from the end. It becomes 1 if
    // it was 0 and 0 otherwise, so it always differs.
    otherDigest[otherDigest.size() - 3] = otherDigest[otherDigest.size() - 3] == '0' ? '1' : '0';
    for (const std::string& changed : {edited, unmarked, shorter, otherDigest}) {
        EXPECT_FALSE(JascMarked(Bytes(changed))) << changed;
    }
}

TEST(JascWriterTest, TheMarkLineHasItsFourWords)
{
    EXPECT_TRUE(IsJascMarkLine("# sovrelin-tool import 0123456789abcdef"));
    EXPECT_TRUE(IsJascMarkLine("#  sovrelin-tool\tdecode 0123456789abcdef "));
    // Refused in turn: no digest, capital digits, 15 digits instead of 16, no #, a fifth word,
    // another tool's name.
    for (const char* line : {"# sovrelin-tool import", "# sovrelin-tool import 0123456789ABCDEF",
                             "# sovrelin-tool import 0123456789abcde", "sovrelin-tool import 0123456789abcdef",
                             "# sovrelin-tool import 0123456789abcdef x", "# gimp import 0123456789abcdef"}) {
        EXPECT_FALSE(IsJascMarkLine(line)) << line;
    }
}

}  // namespace
}  // namespace sovrelin::tool
