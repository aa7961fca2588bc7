// The swatch sheet of an image's entries, cell by cell.
#include "tool/inspect/swatch_sheet.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tool/inspect/image_view.h"
#include "tool/pictures/png_encoder.h"
#include "tool/support/images.h"

namespace sovrelin::tool {
namespace {

// Reads single pixels out of the swatch sheet to prove its geometry, then encodes the same image
// as PNG and looks at the signature and the mark. Entries run left to right in rows of 16, each
// cell being 16 pixels wide with one grey pixel before the next.
TEST(SwatchSheetTest, SheetCellsAndDividingLines)
{
    const Image image = Distinct();
    const std::vector<std::uint8_t> pixels = SheetPixels(image, false);
    ASSERT_EQ(pixels.size(), SheetSide * SheetSide * 3);
    const auto pixel = [&](std::size_t x, std::size_t y) {
        const std::size_t at = (y * SheetSide + x) * 3;
        return Colour{pixels[at], pixels[at + 1], pixels[at + 2]};
    };
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        // The step is 17, cell and line together: entry 18 starts at x 34, y 17. Entry 255 starts
        // at 255 and ends at 270, the sheet's last pixel.
        const std::size_t x = (n % 16) * 17;
        const std::size_t y = (n / 16) * 17;
        EXPECT_EQ(pixel(x, y), EntryColour(image, n, false)) << n;
        EXPECT_EQ(pixel(x + 15, y + 15), EntryColour(image, n, false)) << n;
    }
    const Colour grey{GridGrey, GridGrey, GridGrey};
    EXPECT_EQ(pixel(16, 0), grey);
    EXPECT_EQ(pixel(0, 16), grey);
    EXPECT_EQ(pixel(SheetSide - 1, SheetSide - 1), EntryColour(image, 255, false)) << "no margin";
    const std::vector<std::uint8_t> png = SheetPng(image, false, "png");
    ASSERT_GT(png.size(), 8U);
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(PngMarkOf(png), "png");
}

}  // namespace
}  // namespace sovrelin::tool
