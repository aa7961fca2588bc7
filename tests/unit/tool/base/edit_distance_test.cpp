// Edit distance and the suggestion of the nearest word, for the usage
// errors' "did you mean".
#include "tool/base/edit_distance.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace sovrelin::tool {
namespace {

TEST(EditDistanceTest, EachEditCostsOne)
{
    const struct {
        std::string_view A;
        std::string_view B;
        std::size_t Distance;
    } cases[] = {
        {"", "", 0},
        {"", "abc", 3},
        {"abc", "", 3},
        {"png", "png", 0},
        {"png", "pnq", 1},          // a substitution
        {"plain", "-plain", 1},     // an insertion
        {"rotated", "rotate", 1},   // a deletion
        {"rotated", "rotatde", 1},  // two neighbours swapped
        {"ab", "ba", 1},
        {"abc", "ca", 3},  // no edit counts twice in a swap
        {"from-image", "from_imag", 2},
        {"import", "export", 2},
        {"kitten", "sitting", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistance(c.A, c.B), c.Distance) << c.A << " " << c.B;
        EXPECT_EQ(EditDistance(c.B, c.A), c.Distance) << c.B << " " << c.A;
    }
}

TEST(SuggestionTest, NearestIsASlipOfTheKeyboard)
{
    const std::vector<std::string_view> words{"--rotated", "--plain", "png", "import", "from-image"};
    EXPECT_EQ(SuggestionFor("--rotate", words), "--rotated");
    EXPECT_EQ(SuggestionFor("--rotatde", words), "--rotated") << "two letters swapped";
    EXPECT_EQ(SuggestionFor("-plain", words), "--plain");
    EXPECT_EQ(SuggestionFor("pnq", words), "png");
    EXPECT_EQ(SuggestionFor("from_imag", words), "from-image");
    EXPECT_EQ(SuggestionFor("jpg", words), "");
    EXPECT_EQ(SuggestionFor("export", words), "");
}

TEST(SuggestionTest, TheFirstOfEquallyNearOnes)
{
    EXPECT_EQ(SuggestionFor("pnd", {"png", "pne"}), "png");
    EXPECT_EQ(SuggestionFor("x", {}), "");
}

}  // namespace
}  // namespace sovrelin::tool
