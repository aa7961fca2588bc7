// The help texts, made from the tables.
#include "tool/cli/help_text.h"

#include <gtest/gtest.h>
#include <string>

namespace sovrelin::tool {
namespace {

// Holds the help texts to VerbTable and OptionTable in both directions: an option a verb takes
// must show in its help and usage line, and one it does not take must be in neither. The check
// verb is then compared word for word, which also fixes order and spacing.
TEST(ToolHelpTest, HelpTextsAreMadeFromTheTable)
{
    const std::string overall = OverallHelp();
    for (const VerbRow& verb : VerbTable()) {
        const std::string name(verb.Name);
        EXPECT_NE(overall.find("\n  " + name + " "), std::string::npos) << name;
        EXPECT_NE(overall.find(std::string(verb.Summary) + "\n"), std::string::npos) << name;
        const std::string help = VerbHelp(verb);
        EXPECT_TRUE(help.starts_with("Usage: " + UsageLine(verb) + "\n")) << name;
        // Searching from position 1 skips the usage line that opens the text, so a hit would be a
        // second verb's.
        EXPECT_EQ(help.find("Usage:", 1), std::string::npos) << name << ": one verb's usage only";
        for (const OptionRow& option : OptionTable()) {
            const bool takes = (verb.Options & OptionBit(option.Id)) != 0;
            EXPECT_EQ(help.find("\n  " + std::string(option.Name)) != std::string::npos, takes)
                << name << " " << option.Name;
            EXPECT_EQ(UsageLine(verb).find(std::string(option.Name)) != std::string::npos, takes)
                << name << " " << option.Name;
        }
        // Help has a --help row although a usage line need not show it, as with check below.
        EXPECT_NE(help.find("\n  --help "), std::string::npos) << name;
        EXPECT_TRUE(help.ends_with("\n")) << name;
    }
    const VerbRow* const check = VerbNamed("check");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(UsageLine(*check), "sovrelin-tool check IMAGE PALETTE [Y|N] [--template FILE]");
    EXPECT_NE(VerbHelp(*check).find("\nOptions:\n  --template FILE  also compare the template area with the first "
                                    "255 bytes of FILE\n  --help           this text\n"),
              std::string::npos);
}

}  // namespace
}  // namespace sovrelin::tool
