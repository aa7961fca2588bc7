// sRGB to CIELAB against published values and back.
#include "tool/colour/colour_space.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace sovrelin::tool {
namespace {

// Converts sRGB colours to CIELAB and back, first against known values with a small tolerance,
// then as round trips that must be exact. The random inputs come from a fixed seed, so a failure
// repeats on the next run.
TEST(ColourSpaceTest, SrgbToCielabMatchesPublishedValues)
{
    // sRGB (IEC 61966-2-1) under D65, as colour calculators publish them.
    const struct {
        Colour In;
        Lab Out;
    } cases[] = {
        {{255, 0, 0}, {53.2408, 80.0925, 67.2032}},
        {{0, 255, 0}, {87.7347, -86.1827, 83.1793}},
        {{0, 0, 255}, {32.2970, 79.1875, -107.8602}},
        {{255, 255, 255}, {100.0, 0.0, 0.0}},
        {{0, 0, 0}, {0.0, 0.0, 0.0}},
        {{128, 128, 128}, {53.5850, 0.0, 0.0}},
        {{255, 255, 0}, {97.1393, -21.5537, 94.4780}},
        {{0, 255, 255}, {91.1132, -48.0875, -14.1312}},
    };
    for (const auto& c : cases) {
        const Lab lab = LabOf(c.In);
        // The casts to int make a failure print numbers, as a std::uint8_t would be streamed as a
        // character.
        EXPECT_NEAR(lab.L, c.Out.L, 0.005) << int(c.In.Red) << " " << int(c.In.Green) << " " << int(c.In.Blue);
        EXPECT_NEAR(lab.A, c.Out.A, 0.005) << int(c.In.Red) << " " << int(c.In.Green) << " " << int(c.In.Blue);
        EXPECT_NEAR(lab.B, c.Out.B, 0.005) << int(c.In.Red) << " " << int(c.In.Green) << " " << int(c.In.Blue);
    }
}

TEST(ColourSpaceTest, BackToSrgbGivesTheSameColour)
{
    for (int k = 0; k < 256; ++k) {
        // All 256 channel values are tried, so no step of the curve may merge two of them.
        EXPECT_EQ(EncodedOf(LinearOf(static_cast<std::uint8_t>(k))), k);
    }
    std::mt19937 random(7);
    // Any light in between, or past either end, is rounded as the sRGB
    // curve rounds it.
    std::uniform_real_distribution<double> light(-0.1, 1.1);
    for (int i = 0; i < 200000; ++i) {
        const double v = light(random);
        const double clamped = std::clamp(v, 0.0, 1.0);
        // The curve is written out again as a reference. A light of 0.5 encodes to about 0.7354,
        // and 255 times that is 187.5 and a little, so 188.
        const double encoded = clamped <= 0.0031308 ? 12.92 * clamped : 1.055 * std::pow(clamped, 1 / 2.4) - 0.055;
        EXPECT_EQ(EncodedOf(v), std::lround(255 * encoded)) << v;
    }

    for (int i = 0; i < 20000; ++i) {
        // The cast keeps the low eight bits of each draw.
        const Colour colour{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                            static_cast<std::uint8_t>(random())};
        EXPECT_EQ(ColourOf(LabOf(colour)), colour);
    }
    EXPECT_EQ(ColourOf({150, 0, 0}), (Colour{255, 255, 255})) << "clipped";
}

}  // namespace
}  // namespace sovrelin::tool
