// The tool's texts: every failure code has a reason, and names are shown on
// one line.
#include "tool/base/tool_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "io/error_codes.h"

namespace sovrelin::tool {
namespace {

TEST(ToolTextTest, EveryCodeHasAReason)
{
    for (const int code :
         {ErrorFileNotFound, ErrorPathNotFound, ErrorAccessDenied, ErrorNotSameDevice, ErrorSharingViolation,
          ErrorDiskFull, ErrorFilenameTooLong, ErrorInvalidName, ErrorDirectoryNotEmpty, ErrorNoUnicodeTranslation,
          ErrorCantResolveFilename, ErrorWroteNothing, ErrorDeviceMissing, ErrorNotSupported}) {
        // The fallback text holds both the word "unexpected" and the number, so a code that lacks
        // its own reason fails on both lines.
        EXPECT_EQ(ReasonOf(code).find("unexpected"), std::string::npos) << code;
        EXPECT_EQ(ReasonOf(code).find(std::to_string(code)), std::string::npos) << code;
    }
    EXPECT_EQ(ReasonOf(ErrorNotSameDevice), "it is on another device or file system");
    EXPECT_EQ(ReasonOf(12345), "an unexpected system error (code 12345)");
    // The application bit is taken off before the number is shown, leaving 71.
    EXPECT_EQ(ReasonOf(ErrorApplicationBit | 71), "an unexpected system error (code 71)");
}

TEST(ToolTextTest, NamesAreShownOnOneLine)
{
    EXPECT_EQ(Shown("plain name.pal"), "plain name.pal");
    // Newline, tab and carriage return get their short escapes, other control bytes two upper-case
    // hex digits, so a name can neither break the line nor send a terminal sequence.
    EXPECT_EQ(Shown("a\nb\tc\x1b[31m\r\x7F"), "a\\nb\\tc\\x1B[31m\\r\\x7F");
    EXPECT_EQ(Shown("палитра.gpl"), "палитра.gpl") << "UTF-8 stays as it is";
    // Validity is judged sequence by sequence: E9 followed by "t" starts no valid character, so
    // that byte alone is escaped and the "t" stays.
    EXPECT_EQ(Shown("\xEF\xBB\xBFok \xE9t\xE9 \xC0\x80 \xF0\x9F\x8E\xA8"),
              "\xEF\xBB\xBFok \\xE9t\\xE9 \\xC0\\x80 \xF0\x9F\x8E\xA8")
        << "Latin-1 bytes and an overlong form escaped, a BOM and an emoji kept";
}

}  // namespace
}  // namespace sovrelin::tool
