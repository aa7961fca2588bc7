#include "console/command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake/fake_platform.h"

namespace sovrelin {
namespace {

using Words = std::vector<std::string>;

bool NoLeadBytes(unsigned char /*byte*/) { return false; }

// Shift-JIS-like: 0x81 to 0x9F start a double-byte character.
bool ShiftJisLeadBytes(unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; }

TEST(SplitCommandLineTest, TokensOfEveryKindOfCommandLine)
{
    const struct {
        const char* Line;
        Words Tokens;
    } cases[] = {
        {"sovrelin.exe default.pal Y", {"sovrelin.exe", "default.pal", "Y"}},
        {"sovrelin.exe default.pal y", {"sovrelin.exe", "default.pal", "y"}},
        {"sovrelin.exe default.pal \"Y\"", {"sovrelin.exe", "default.pal", "Y"}},
        {"sovrelin.exe \"my pal.pal\" Y", {"sovrelin.exe", "my pal.pal", "Y"}},
        {"sovrelin.exe \"C:\\pal\\\" Y", {"sovrelin.exe", "C:\\pal\\", "Y"}},  // no escape character
        {"sovrelin.exe \"\" default.pal", {"sovrelin.exe", "default.pal"}},
        {"sovrelin.exe my\" \"pal.pal", {"sovrelin.exe", "my pal.pal"}},
        {"sovrelin.exe \"my pal.pal Y", {"sovrelin.exe", "my pal.pal Y"}},
        {"sovrelin.exe default.pal\tY", {"sovrelin.exe", "default.pal", "Y"}},
        {"sovrelin.exe", {"sovrelin.exe"}},
        {"sovrelin.exe    ", {"sovrelin.exe"}},
        {"", {}},
        {"   \t ", {}},
        {"\"C:\\Program Files\\sovrelin.exe\" a", {"C:\\Program Files\\sovrelin.exe", "a"}},
        {"p \"\"\"\" a", {"p", "a"}},  // empty pairs before a token are passed over
        {"p a\"\"b", {"p", "ab"}},     // an empty pair inside a token adds nothing
        {"p \"\"a", {"p", "a"}},       // a pair at the start of a token is dropped
        {"p \"a\"b\"c d\"", {"p", "abc d"}},
        {"p a \"", {"p", "a"}},  // an unclosed empty quote at the end is no token
        {"p \"\"\"", {"p"}},
        {"p \x01\x1f"
         "a\x7f\x80\xff",
         {"p", "a\x7f\x80\xff"}},  // control bytes separate; high bytes do not
        {"p a\\\"b c\"", {"p", "a\\b c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.Line, NoLeadBytes), c.Tokens) << '[' << c.Line << ']';
    }
    // The text ends at its first zero byte even inside a longer view.
    EXPECT_EQ(SplitCommandLine(std::string_view("p a\0b c", 7), NoLeadBytes), (Words{"p", "a"}));
}

TEST(SplitCommandLineTest, DoubleByteCharactersAreNeverReadAsQuotesOrSeparators)
{
    // 0x81 0x22 and 0x81 0x20 are single characters: their trail bytes are
    // neither a quote nor a blank.
    EXPECT_EQ(SplitCommandLine("p a\x81\x22z b", ShiftJisLeadBytes), (Words{"p", "a\x81\x22z", "b"}));
    EXPECT_EQ(SplitCommandLine("p a\x81 z b", ShiftJisLeadBytes), (Words{"p", "a\x81 z", "b"}));
    EXPECT_EQ(SplitCommandLine("p \"a\x81\x22 b\" c", ShiftJisLeadBytes), (Words{"p", "a\x81\x22 b", "c"}));
    // A lead byte at the very end has no trail byte to take.
    EXPECT_EQ(SplitCommandLine("p a\x81", ShiftJisLeadBytes), (Words{"p", "a\x81"}));
    // Without the code page's rule the same bytes split differently.
    EXPECT_EQ(SplitCommandLine("p a\x81 z b", NoLeadBytes), (Words{"p", "a\x81", "z", "b"}));
}

class ArgumentTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

TEST_F(ArgumentTest, RawCommandLineIsSplitAfreshOnEveryCall)
{
    fake::TheWorld().CommandLine = {true, "sovrelin.exe \"my pal.pal\" Y extra", {}};
    EXPECT_EQ(ArgumentCount(), 3);
    EXPECT_EQ(Argument(1), "my pal.pal");
    EXPECT_EQ(Argument(2), "Y");
    EXPECT_EQ(Argument(3), "extra");
    EXPECT_EQ(Argument(4), "");
    fake::TheWorld().CommandLine.Text = "sovrelin.exe";
    EXPECT_EQ(ArgumentCount(), 0);
    EXPECT_EQ(Argument(1), "");
    fake::TheWorld().CommandLine.Text = "";
    EXPECT_EQ(ArgumentCount(), 0);
}

TEST_F(ArgumentTest, ListHandedOverAlreadySplit)
{
    fake::SetArguments({"a b.pal", "Y"});
    EXPECT_EQ(ArgumentCount(), 2);
    EXPECT_EQ(Argument(1), "a b.pal");  // no splitting of the words themselves
    EXPECT_EQ(Argument(2), "Y");
    EXPECT_EQ(Argument(0), "");
}

TEST(TextEqualsTest, ExactBytesOnly)
{
    EXPECT_TRUE(TextEquals("Y", "Y"));
    EXPECT_TRUE(TextEquals("", ""));
    EXPECT_FALSE(TextEquals("y", "Y"));
    EXPECT_FALSE(TextEquals("YES", "Y"));
    EXPECT_FALSE(TextEquals("Y ", "Y"));
    EXPECT_FALSE(TextEquals(" Y", "Y"));
    EXPECT_FALSE(TextEquals(std::string_view("Y\0", 2), "Y"));
    EXPECT_FALSE(TextEquals("N", "Y"));
}

}  // namespace
}  // namespace sovrelin
