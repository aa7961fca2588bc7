// The check of an image against a palette: the first differences, the other
// rotation, the template area.
#include "tool/inspect/palette_check.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tool/inspect/image_view.h"
#include "tool/support/images.h"

namespace sovrelin::tool {
namespace {

// The expected palettes are taken from the image itself, once as stored and once with red and blue
// swapped, so the report can be tested for a match, for the wrong rotation and for a single
// changed byte. DifferenceReport gets the palette to compare first and the other rotation second;
// the latter serves the hint at the end. The template area is tested apart, with input longer and
// shorter than its 255 bytes.
TEST(ToolCheckTest, ReportsTheFirstDifferencesAndTheOtherRotation)
{
    const Image image = Distinct();
    PaletteBytes same{};
    PaletteBytes rotated{};
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        for (std::size_t k = 0; k < 3; ++k) {
            same.at(3 * n + k) = image.at(PaletteAreaOffset + 3 * n + k);
            // 2 - k takes the three bytes of an entry in reverse, which leaves green in place.
            rotated.at(3 * n + k) = image.at(PaletteAreaOffset + 3 * n + 2 - k);
        }
    }
    EXPECT_EQ(OtherRotation(same), rotated);
    EXPECT_EQ(DifferenceReport(image, same, rotated, false),
              "The palette area matches: all 256 entries are what sovrelin writes.\n");

    const std::string report = DifferenceReport(image, rotated, same, true);
    // Entry 0 reads the same both ways round.
    EXPECT_EQ(
        report.substr(0, 101),
        "255 of 256 entries differ; the first 10:\n  entry  image        palette\n  1      1 254 0      0 254 1\n");
    // Two heading lines, ten entries and the hint make 13.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 13);
    EXPECT_TRUE(report.ends_with("This image was made with N (no rotation): check it without Y.\n"));

    PaletteBytes oneOff = same;
    // Flips the lowest bit of entry 9's red, 9 to 8. The other rotation does not match either, so
    // no hint follows.
    oneOff.at(3 * 9) ^= 1;
    const std::string single = DifferenceReport(image, oneOff, rotated, false);
    EXPECT_EQ(single, "1 of 256 entries differ:\n  entry  image        palette\n  9      9 246 4      8 246 4\n");
}

TEST(ToolCheckTest, TemplateAreaIsTheFirst255BytesAndAZero)
{
    // Longer than the area on purpose: byte 254 is the last one copied, and byte 255 stays 0
    // whatever the input holds there.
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
