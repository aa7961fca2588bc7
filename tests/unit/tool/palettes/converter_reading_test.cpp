// A palette read as the converter reads it, and where that reading differs
// from how the file looks: lint's findings and refusals.
#include "tool/palettes/converter_reading.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sovrelin::tool {
namespace {

// Whole palette files are written as string literals, turned into bytes and read by
// ReadPaletteBytes, without any platform. A file the converter takes must come back as accepted
// with exactly the listed findings, and one it does not take must come back with a refusal. The
// two tests share nothing but Bytes, so a new case is one more row in a table.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Empty Findings are a claim too: the file must pass without a word.
struct Linted {
    std::string What;
    std::string File;
    std::vector<std::string> Findings;
};

TEST(LintTest, WhereSovrelinReadsDifferently)
{
    std::string many;
    // 300 entries, more than a palette's 256, for the counts of 300 and 512 below.
    for (int n = 0; n < 300; ++n) {
        many += "1 2 3\n";
    }
    // Each file is accepted, however odd. A count keeps its low 8 bits: 300 - 256 = 44, so entries
    // 45-300 are ignored; 512 leaves 0, which counts as no count, and reading stops at 256
    // entries. Values wrap the same way: 256 to 0, -1 to 255, $1FF (511) to 255. A Ctrl-Z is told
    // just when bytes follow it. The literal is split after \x1A because the escape would
    // otherwise take in the digit 4.
    const Linted cases[] = {
        {"a clean palette", "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5 6 255\r\n\x1A", {}},
        {"blank lines and tabs", "JASC-PAL\n0100\n\n2\n1\t2\t3\n\n4   5 6\n", {}},
        {"a count of 300",
         "JASC-PAL\n0100\n300\n" + many,
         {"line 3: the count 300 is read as 44 (its low 8 bits); entries 45-300 are ignored"}},
        {"a count of -1",
         "JASC-PAL\n0100\n-1\n1 2 3\n",
         {"line 3: the count -1 is read as 255 (its low 8 bits)",
          "line 3: the count is 255, and sovrelin finds 1 entry: entries 2-255 stay black (0 0 0)"}},
        {"a count of 512",
         "JASC-PAL\n0100\n512\n" + many,
         {"line 3: the count 512 is read as 0 (its low 8 bits), which is no count: entries are read to the end of "
          "the file, 256 at most; entries 257-300 are ignored"}},
        {"a count of 0",
         "JASC-PAL\n0100\n0\n1 2 3\n4 5 6\n",
         {"line 3: the count 0 is no count to sovrelin: it reads the entries to the end of the file, 2 of them"}},
        {"fewer entries than the count",
         "JASC-PAL\n0100\n4\n1 2 3\n",
         {"line 3: the count is 4, and sovrelin finds 1 entry: entries 2-4 stay black (0 0 0)"}},
        {"more entries than the count",
         "JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n7 8 9\n",
         {"line 3: the count is 1, and 2 more colour lines follow; sovrelin ignores entries 2-3"}},
        {"CR-only line ends",
         "JASC-PAL\r0100\r1\r1 2 3\r",
         {"line 1: the lines end in CR alone, which sovrelin does not take as line ends: it reads the whole file as "
          "its first line, and stores no entry"}},
        {"CR CR LF line ends", "JASC-PAL\r\r\n0100\r\r\n1\r\r\n1 2 3\r\r\n", {}},
        {"a Ctrl-Z early",
         "JASC-PAL\n0100\n2\n1 2 3\n\x1A"
         "4 5 6\n",
         {"line 3: the count is 2, and sovrelin finds 1 entry: entry 2 stays black (0 0 0)",
          "line 5: a Ctrl-Z byte ends the file for sovrelin; the 6 bytes after it are never read"}},
        {"values that wrap",
         "JASC-PAL\n0100\n1\n256 -1 $1FF\n",
         {"line 4: 256 is stored as 0 (its low 8 bits)", "line 4: -1 is stored as 255 (its low 8 bits)",
          "line 4: $1FF is stored as 255 (its low 8 bits)"}},
        {"a value from the next line",
         "JASC-PAL\n0100\n2\n1 2\n3 9 9\n4 5 6\n",
         {"line 4: entry 1 has 2 values on its line; its third value, 3, is taken from line 5, whose rest, '9 9', is "
          "skipped"}},
        {"values missing at the end",
         "JASC-PAL\n0100\n1\n1 2",
         {"line 4: entry 1 has only 2 values before the file ends; the rest read as 0"}},
        {"text after the third value",
         "JASC-PAL\n0100\n1\n1 2 3 red\n",
         {"line 4: 'red' after the third value is ignored"}},
    };
    for (const Linted& c : cases) {
        const PaletteReading reading = ReadPaletteBytes(Bytes(c.File), false);
        EXPECT_TRUE(reading.Accepted) << c.What << ": " << reading.Refusal;
        // The whole lists are compared, so a finding too many or in another order fails as well.
        EXPECT_EQ(reading.Findings, c.Findings) << c.What;
    }
}

TEST(LintTest, RefusalsNameTheLineAndTheToken)
{
    const struct {
        std::string File;
        std::string Refusal;
    } cases[] = {
        {"JASC-PAL\n0100\n2\n1 2 3\n200,200 1 1\n", "line 5: '200,200' is not a whole number"},
        {"JASC-PAL\n0100\nsixteen\n", "line 3: 'sixteen' is not a whole number"},
        {"GIMP Palette\n1 2 3\n", "line 1: its first line does not hold \"JASC-PAL\": 'GIMP Palette'"},
        {"", "line 1: its first line does not hold \"JASC-PAL\": ''"},
    };
    // The file's text labels the failure here, as these cases have no name of their own.
    for (const auto& c : cases) {
        const PaletteReading reading = ReadPaletteBytes(Bytes(c.File), false);
        EXPECT_FALSE(reading.Accepted) << c.File;
        EXPECT_EQ(reading.Refusal, c.Refusal) << c.File;
    }
}

}  // namespace
}  // namespace sovrelin::tool
