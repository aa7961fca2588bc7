// The completion script lists every verb, option and format of the tables.
#include "tool/cli/completion.h"

#include <gtest/gtest.h>
#include <string>

#include "tool/cli/verb_table.h"
#include "tool/palettes/palette_formats.h"

namespace sovrelin::tool {
namespace {

// Checks the completion script from BashCompletion against VerbTable and OptionTable from the
// command line code and FormatTable from the palette code, so a new row that the script leaves out
// fails here.
TEST(ToolCompletionTest, CompletionListsEveryVerbOptionAndFormat)
{
    const std::string script = BashCompletion();
    for (const VerbRow& verb : VerbTable()) {
        // The leading space keeps a verb from being found as the tail of a longer word.
        EXPECT_NE(script.find(" " + std::string(verb.Name)), std::string::npos) << verb.Name;
    }
    for (const VerbRow& verb : VerbTable()) {
        for (const OptionRow& option : OptionTable()) {
            // Only options that a verb takes are demanded.
            if ((verb.Options & OptionBit(option.Id)) != 0) {
                EXPECT_NE(script.find(std::string(option.Name) + " "), std::string::npos) << option.Name;
            }
        }
    }
    for (const FormatRow& row : FormatTable()) {
        EXPECT_NE(script.find(std::string(row.Option)), std::string::npos) << row.Option;
    }
    EXPECT_TRUE(script.ends_with("complete -F _sovrelin_tool sovrelin-tool\n"));
}

}  // namespace
}  // namespace sovrelin::tool
