// The companion tool's logic on images made in memory: the summary, the
// listings and swatches, the comparison's report, the JASC-PAL text and the
// swatch sheet's pixels.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tool/base/tool_text.h"
#include "tool/inspect/image_view.h"
#include "tool/inspect/palette_check.h"
#include "tool/inspect/swatch_sheet.h"

namespace sovrelin::tool {
namespace {

// Sets entry n to n, 0, 1 and leaves the others black. The 1 in the third byte keeps entry 0 from
// being black when it is meant to be set.
Image WithEntries(const std::vector<std::size_t>& set)
{
    Image image{};
    for (const std::size_t n : set) {
        image.at(PaletteAreaOffset + 3 * n) = static_cast<std::uint8_t>(n);
        image.at(PaletteAreaOffset + 3 * n + 2) = 1;
    }
    return image;
}

// Both ends are included, so Range(0, 3) has four numbers; a first above last gives an empty list.
std::vector<std::size_t> Range(std::size_t first, std::size_t last)
{
    std::vector<std::size_t> entries;
    for (std::size_t n = first; n <= last; ++n) {
        entries.push_back(n);
    }
    return entries;
}

// Entry n holds n, 255 - n, n / 2, so that every entry differs from the rest.
Image Distinct()
{
    Image image{};
    // The expected texts below follow from this formula: entry 200, for one, is 200, 55, 100, or
    // C83764 in hex.
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        image.at(PaletteAreaOffset + 3 * n) = static_cast<std::uint8_t>(n);
        image.at(PaletteAreaOffset + 3 * n + 1) = static_cast<std::uint8_t>(255 - n);
        image.at(PaletteAreaOffset + 3 * n + 2) = static_cast<std::uint8_t>(n / 2);
    }
    return image;
}

// Covers a palette that is all black, all set, split at either end, and broken into several runs.
// A run of one entry is written as a single number, and a semicolon parts the two halves when they
// hold commas of their own.
TEST(ToolViewTest, EntriesInUseAsRanges)
{
    // Leaves out 4 to 6 and 8, so both halves of the answer have a range and a single entry.
    std::vector<std::size_t> scattered = Range(0, 3);
    scattered.push_back(7);
    for (const std::size_t n : Range(9, 255)) {
        scattered.push_back(n);
    }
    const struct {
        std::vector<std::size_t> Set;
        std::string Expected;
    } cases[] = {
        {{}, "entries 0-255 black"},
        {Range(0, 255), "entries 0-255 set"},
        {Range(0, 215), "entries 0-215 set, 216-255 black"},
        {Range(1, 255), "entries 1-255 set, 0 black"},
        {scattered, "entries 0-3, 7, 9-255 set; 4-6, 8 black"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryUse(WithEntries(c.Set)), c.Expected);
    }
}

TEST(ToolViewTest, SummaryOfTheTemplateArea)
{
    Image image = WithEntries(Range(0, 215));
    const std::string text = "ABC\x01";
    std::copy(text.begin(), text.end(), image.begin());
    // Byte 10 is the last that is not zero, so the length is 11 although bytes 4 to 9 are zero.
    // The eight bytes from 01 to FE are not printable and show as dots.
    image.at(10) = 0xFE;  // zeros between do not end the template
    EXPECT_EQ(Summary(image),
              "Template area: 11 bytes before only zeros follow\n"
              "  first bytes: 41 42 43 01 00 00 00 00 00 00 FE  |ABC........|\n"
              "Byte 255: 00\n"
              "Palette: entries 0-215 set, 216-255 black\n");
    // The first line with its newline is 25 characters; the B after it shows that the line on byte
    // 255 follows at once.
    EXPECT_EQ(Summary(Image{}).substr(0, 26), "Template area: all zeros\nB");
    // Byte 255 has a line of its own in the summary, where a value other than 0 is pointed out.
    image.at(255) = 7;
    EXPECT_NE(Summary(image).find("Byte 255: 07 (not 0"), std::string::npos);
}

TEST(ToolViewTest, PlainListingInEntryOrderAndRotated)
{
    const Image image = Distinct();
    const std::string plain = PlainListing(image, false);
    // A line is 24 characters with its newline, so 48 of them are entries 0 and 1.
    EXPECT_EQ(plain.substr(0, 48), "  0   0 255   0 #00FF00\n  1   1 254   0 #01FE00\n");
    // The leading newline ties the match to the start of a line, so that 200 is the entry's number
    // and not one of its components.
    EXPECT_NE(plain.find("\n200 200  55 100 #C83764\n"), std::string::npos);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 256);
    // Rotation swaps the first and third components, in the decimal columns and in the hex alike.
    EXPECT_NE(PlainListing(image, true).find("\n200 100  55 200 #6437C8\n"), std::string::npos);
}

// Colours of the 6 x 6 x 6 cube are 16 + 36r + 6g + b over the levels 0, 95, 135, 175, 215, 255:
// 95, 135, 175 has the steps 1, 2, 3 and gives 67. The grey ramp starts at 232 with 8 and climbs
// by 10, so 128 is 232 + 12 = 244. Black and white are expected from the cube, at 16 and 231.
TEST(ToolViewTest, NearestOfThe256Colours)
{
    const struct {
        Colour In;
        int Index;
    } cases[] = {
        {{0, 0, 0}, 16},        {{255, 255, 255}, 231}, {{255, 0, 0}, 196},   {{0, 0, 255}, 21},
        {{128, 128, 128}, 244}, {{8, 8, 8}, 232},       {{95, 135, 175}, 67},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nearest256(c.In), c.Index) << FormatHex(c.In);
    }
}

TEST(ToolViewTest, SwatchGridHasEveryEntryAtItsRowAndColumn)
{
    const Image image = Distinct();
    const std::string grid = SwatchGrid(image, false, ColourDepth::TrueColour);
    // Sixteen rows of swatches and one line more.
    EXPECT_EQ(std::count(grid.begin(), grid.end(), '\n'), 17);
    std::size_t swatches = 0;
    // Counts the escape sequences that set a 24-bit background, one for each swatch. Searching
    // from at + 1 moves past the one just found.
    for (std::size_t at = grid.find("\x1b[48;2;"); at != std::string::npos; at = grid.find("\x1b[48;2;", at + 1)) {
        ++swatches;
    }
    EXPECT_EQ(swatches, 256U);
    // Entry 0xA7 = 167 is the eighth swatch of row A0.
    const std::size_t row = grid.find("\n A0  ");
    ASSERT_NE(row, std::string::npos);
    std::size_t at = row;
    // The first find after the row's label is A0 itself, so the eighth is A7, whose colour is 167,
    // 255 - 167 = 88 and 167 / 2 = 83.
    for (int i = 0; i < 8; ++i) {
        at = grid.find("\x1b[48;2;", at + 1);
    }
    EXPECT_EQ(grid.substr(at, 20), "\x1b[48;2;167;88;83m   ");
    // At the lower depth no 24-bit sequence may be left. Entry 0 is 0, 255, 0, which is 16 + 6 * 5
    // = 46 in the cube.
    const std::string fallback = SwatchGrid(image, false, ColourDepth::Palette256);
    EXPECT_EQ(fallback.find("\x1b[48;2;"), std::string::npos);
    EXPECT_NE(fallback.find("\x1b[48;5;46m"), std::string::npos) << "entry 0 is pure green";
}

TEST(ToolFilesTest, JascTextHoldsEveryEntry)
{
    const Image image = Distinct();
    const std::string text = JascText(image, false);
    EXPECT_EQ(text.substr(0, 31), "JASC-PAL\r\n0100\r\n256\r\n0 255 0\r\n1");
    // Three header lines and one line for each of the 256 entries, the last one ended too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 259);
    EXPECT_TRUE(text.ends_with("\r\n255 0 127\r\n"));
    EXPECT_TRUE(JascText(image, true).ends_with("\r\n127 0 255\r\n"));
}

TEST(ToolFilesTest, SheetCellsAndDividingLines)
{
    const Image image = Distinct();
    const std::vector<std::uint8_t> pixels = SheetPixels(image, false);
    // The size is asserted, not just expected, because the lambda below indexes the vector on the
    // strength of it.
    ASSERT_EQ(pixels.size(), SheetSide * SheetSide * 3);
    const auto pixel = [&](std::size_t x, std::size_t y) {
        const std::size_t at = (y * SheetSide + x) * 3;
        return Colour{pixels[at], pixels[at + 1], pixels[at + 2]};
    };
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        // A cell is 16 pixels wide with a line of 1 pixel after it, hence the step of 17. Looking
        // at the first and the last pixel of the cell's diagonal catches a cell that is shifted or
        // too small.
        const std::size_t x = (n % 16) * 17;
        const std::size_t y = (n / 16) * 17;
        EXPECT_EQ(pixel(x, y), EntryColour(image, n, false)) << n;
        EXPECT_EQ(pixel(x + 15, y + 15), EntryColour(image, n, false)) << n;
    }
    const Colour grey{GridGrey, GridGrey, GridGrey};
    EXPECT_EQ(pixel(16, 0), grey);
    EXPECT_EQ(pixel(0, 16), grey);
    // Entry 255 starts at 15 * 17 = 255 and ends at pixel 270 both ways, and the sheet has to end
    // there with no line after it.
    EXPECT_EQ(pixel(SheetSide - 1, SheetSide - 1), EntryColour(image, 255, false)) << "no margin";
    const std::vector<std::uint8_t> png = SheetPng(image, false);
    ASSERT_GT(png.size(), 8U);
    // These 8 bytes are the PNG signature; the assertion before makes sure there are that many to
    // read.
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
}

TEST(ToolCheckTest, ReportsTheFirstDifferencesAndTheOtherRotation)
{
    const Image image = Distinct();
    PaletteBytes same{};
    PaletteBytes rotated{};
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        for (std::size_t k = 0; k < 3; ++k) {
            same.at(3 * n + k) = image.at(PaletteAreaOffset + 3 * n + k);
            // Index 2 - k reverses the three components, which swaps the outer two and leaves the
            // middle one.
            rotated.at(3 * n + k) = image.at(PaletteAreaOffset + 3 * n + 2 - k);
        }
    }
    EXPECT_EQ(OtherRotation(same), rotated);
    // The palette to compare with comes first, then the same palette the other way round, which
    // the report can try when the first does not match.
    EXPECT_EQ(DifferenceReport(image, same, rotated, false),
              "The palette area matches: all 256 entries are what sovrelin writes.\n");

    // The two palettes change places here, so the image fails the one asked for and fits the
    // other.
    const std::string report = DifferenceReport(image, rotated, same, true);
    // Entry 0 reads the same both ways round.
    EXPECT_EQ(
        report.substr(0, 101),
        "255 of 256 entries differ; the first 10:\n  entry  image        palette\n  1      1 254 0      0 254 1\n");
    // The heading, the column titles, ten differences and the closing hint make 13 lines.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 13);
    EXPECT_TRUE(report.ends_with("This image was made with N (no rotation): check it without Y.\n"));

    PaletteBytes oneOff = same;
    // Byte 27 is the first component of entry 9 and goes from 9 to 8. With one difference the
    // heading drops its "first 10", and no hint follows, as the other rotation does not match
    // either.
    oneOff.at(3 * 9) ^= 1;
    const std::string single = DifferenceReport(image, oneOff, rotated, false);
    EXPECT_EQ(single, "1 of 256 entries differ:\n  entry  image        palette\n  9      9 246 4      8 246 4\n");
}

// A template of 300 bytes is cut after index 254, and byte 255 stays zero even then. A short one
// keeps its bytes and has zeros behind them.
TEST(ToolCheckTest, TemplateAreaIsTheFirst255BytesAndAZero)
{
    const std::vector<std::uint8_t> long_template(300, 0xAB);
    const auto area = TemplateAreaOf(long_template);
    EXPECT_EQ(area.at(254), 0xAB);
    EXPECT_EQ(area.at(255), 0);
    const auto short_area = TemplateAreaOf({1, 2});
    EXPECT_EQ(short_area.at(1), 2);
    EXPECT_EQ(short_area.at(2), 0);
}

}  // namespace
}  // namespace sovrelin::tool
