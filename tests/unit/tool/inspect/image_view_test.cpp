// The image's summary: the entries in use as ranges, the template area, the
// plain listing, the nearest of a terminal's 256 colours, the swatch grid.
#include "tool/inspect/image_view.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tool/base/tool_text.h"
#include "tool/support/images.h"

namespace sovrelin::tool {
namespace {

// Images are built in memory, and the text that the view functions return is compared with fixed
// strings or counted and searched. WithEntries makes an image where just the listed entries are
// not black, and Range makes such lists; both serve the tests of the summary. The listing and the
// grid use Distinct, whose entries can be told apart, so that a wrong order, rotation or position
// shows in the text.
Image WithEntries(const std::vector<std::size_t>& set)
{
    Image image{};
    for (const std::size_t n : set) {
        image.at(PaletteAreaOffset + 3 * n) = static_cast<std::uint8_t>(n);
        // The third byte keeps entry 0 from being black, since its first byte is n = 0.
        image.at(PaletteAreaOffset + 3 * n + 2) = 1;
    }
    return image;
}

std::vector<std::size_t> Range(std::size_t first, std::size_t last)
{
    // Both ends are included: Range(0, 3) gives 0, 1, 2, 3.
    std::vector<std::size_t> entries;
    for (std::size_t n = first; n <= last; ++n) {
        entries.push_back(n);
    }
    return entries;
}

TEST(ToolViewTest, EntriesInUseAsRanges)
{
    // Leaves out 4-6 and 8, so that both lists in the expected text mix ranges with single
    // entries.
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
    // The last byte that is not zero is at index 10, hence 11 bytes in the summary.
    image.at(10) = 0xFE;  // zeros between do not end the template
    EXPECT_EQ(Summary(image),
              "Template area: 11 bytes before only zeros follow\n"
              "  first bytes: 41 42 43 01 00 00 00 00 00 00 FE  |ABC........|\n"
              "Byte 255: 00\n"
              "Palette: entries 0-215 set, 216-255 black\n");
    // The 26 characters end with the B of the next line, which shows that no line of first bytes
    // comes between.
    EXPECT_EQ(Summary(Image{}).substr(0, 26), "Template area: all zeros\nB");
    image.at(255) = 7;
    EXPECT_NE(Summary(image).find("Byte 255: 07 (not 0"), std::string::npos);
}

TEST(ToolViewTest, PlainListingInEntryOrderAndRotated)
{
    const Image image = Distinct();
    const std::string plain = PlainListing(image, false);
    // A line is 24 characters long with its line end, so 48 cover entries 0 and 1.
    EXPECT_EQ(plain.substr(0, 48), "  0   0 255   0 #00FF00\n  1   1 254   0 #01FE00\n");
    EXPECT_NE(plain.find("\n200 200  55 100 #C83764\n"), std::string::npos);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 256);
    // Rotation swaps red and blue: 200 55 100 becomes 100 55 200.
    EXPECT_NE(PlainListing(image, true).find("\n200 100  55 200 #6437C8\n"), std::string::npos);
}

TEST(ToolViewTest, NearestOfThe256Colours)
{
    // Indexes 16-231 are a 6x6x6 cube and 232-255 a grey ramp. 95, 135, 175 are cube levels 1, 2,
    // 3, so 16 + 36 + 12 + 3 = 67; grey 128 is 8 + 10 * 12, so 232 + 12 = 244.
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
    for (std::size_t at = grid.find("\x1b[48;2;"); at != std::string::npos; at = grid.find("\x1b[48;2;", at + 1)) {
        ++swatches;
    }
    EXPECT_EQ(swatches, 256U);
    // Entry 0xA7 = 167 is the eighth swatch of row A0.
    const std::size_t row = grid.find("\n A0  ");
    ASSERT_NE(row, std::string::npos);
    std::size_t at = row;
    // The first search finds column 0, so eight of them end at column 7.
    for (int i = 0; i < 8; ++i) {
        at = grid.find("\x1b[48;2;", at + 1);
    }
    EXPECT_EQ(grid.substr(at, 20), "\x1b[48;2;167;88;83m   ");
    const std::string fallback = SwatchGrid(image, false, ColourDepth::Palette256);
    EXPECT_EQ(fallback.find("\x1b[48;2;"), std::string::npos);
    // Pure green is cube level 5 in green alone: 16 + 6 * 5 = 46.
    EXPECT_NE(fallback.find("\x1b[48;5;46m"), std::string::npos) << "entry 0 is pure green";
}

}  // namespace
}  // namespace sovrelin::tool
