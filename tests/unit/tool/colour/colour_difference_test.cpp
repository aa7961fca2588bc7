// CIEDE2000 against Sharma's test pairs, and the quick bound on it.
#include "tool/colour/colour_difference.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "tool/colour/colour_space.h"

namespace sovrelin::tool {
namespace {

TEST(ColourDifferenceTest, Ciede2000MatchesSharmasPairs)
{
    // G. Sharma, W. Wu, E. N. Dalal: The CIEDE2000 color-difference formula:
    // implementation notes, supplementary test data and mathematical observations (2005).
    const struct {
        Lab First;
        Lab Second;
        double Difference;
    } pairs[] = {
        {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
        {{50.0, 3.1571, -77.2803}, {50.0, 0.0, -82.7485}, 2.8615},
        {{50.0, 2.8361, -74.0200}, {50.0, 0.0, -82.7485}, 3.4412},
        {{50.0, -1.3802, -84.2814}, {50.0, 0.0, -82.7485}, 1.0},
        {{50.0, 0.0, 0.0}, {50.0, -1.0, 2.0}, 2.3669},
        {{50.0, 2.49, -0.001}, {50.0, -2.49, 0.0009}, 7.1792},
        {{50.0, 2.49, -0.001}, {50.0, -2.49, 0.0011}, 7.2195},
        {{50.0, -0.001, 2.49}, {50.0, 0.0009, -2.49}, 4.8045},
        {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
        {{50.0, 2.5, 0.0}, {56.0, -27.0, -3.0}, 31.9030},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const auto& pair : pairs) {
        EXPECT_NEAR(DeltaE2000(pair.First, pair.Second), pair.Difference, 0.0001) << pair.Difference;
        EXPECT_NEAR(DeltaE2000(pair.Second, pair.First), pair.Difference, 0.0001) << pair.Difference;
    }
    EXPECT_EQ(DeltaE2000(LabOf({12, 34, 56}), LabOf({12, 34, 56})), 0.0);
}

TEST(ColourDifferenceTest, TheQuickBoundNeverPassesAPairBeyondTheLimit)
{
    // Pairs of sRGB colours, near and far, at every lightness and chroma: the
    // bound must hold for each it passes, and pass most of the near ones.
    std::mt19937 random(35);
    std::uniform_int_distribution<int> channel(0, 255);
    std::uniform_int_distribution<int> step(-24, 24);
    const auto clamped = [](int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); };
    const double limits[] = {2.0, 10.0, 20.0};
    for (const double limit : limits) {
        int passed = 0;
        for (int k = 0; k < 200000; ++k) {
            const Colour a{clamped(channel(random)), clamped(channel(random)), clamped(channel(random))};
            const Colour b{clamped(a.Red + step(random)), clamped(a.Green + step(random)),
                           clamped(a.Blue + step(random))};
            if (DeltaE2000SurelyWithin(LabOf(a), LabOf(b), limit)) {
                ++passed;
                ASSERT_LE(DeltaE2000(LabOf(a), LabOf(b)), limit)
                    << int{a.Red} << "," << int{a.Green} << "," << int{a.Blue} << " against " << int{b.Red} << ","
                    << int{b.Green} << "," << int{b.Blue};
            }
        }
        EXPECT_GT(passed, 500) << limit;
    }
    // Equal colours are within any limit; far ones are not surely within a small one.
    EXPECT_TRUE(DeltaE2000SurelyWithin(LabOf({12, 34, 56}), LabOf({12, 34, 56}), 0.0));
    EXPECT_FALSE(DeltaE2000SurelyWithin(LabOf({255, 0, 0}), LabOf({0, 0, 255}), 20.0));
}

}  // namespace
}  // namespace sovrelin::tool
