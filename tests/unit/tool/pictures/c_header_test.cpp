// The C header of a picture's entry numbers: the array's name as a C
// identifier whatever the file's name, one row a line, and the mark that
// tells the tool's own headers from the user's.
#include "tool/pictures/c_header.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sovrelin::tool {
namespace {

TEST(CHeaderTest, TheArrayIsNamedByTheFilesStemAsACIdentifier)
{
    const struct {
        const char* Stem;
        const char* Name;
    } cases[] = {
        {"logo", "logo"},
        {"Logo_2", "Logo_2"},
        {"sunset-16", "sunset_16"},
        {"2x", "picture_2x"},
        {"my logo.v2", "my_logo_v2"},
        {"_intern", "picture_intern"},
        {"int", "int_picture"},
        {"static", "static_picture"},
        {"", "picture"},
        {"\xd0\xbb\xd0\xbe", "picture____"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CIdentifierFor(c.Stem), c.Name) << c.Stem;
    }
}

TEST(CHeaderTest, OneRowALineUnderItsMarkAndGuard)
{
    const std::vector<std::uint8_t> indices{0, 1, 255, 16, 2, 3};
    const std::string text = CHeaderOf(indices, 3, 2, "logo", "preview", "logo.png through vexapal.bin");
    EXPECT_EQ(text,
              "/* sovrelin-tool preview: logo.png through vexapal.bin */\n"
              "#ifndef LOGO_H\n#define LOGO_H\n\n"
              "#define LOGO_WIDTH 3\n#define LOGO_HEIGHT 2\n\n"
              "static const unsigned char logo[LOGO_HEIGHT][LOGO_WIDTH] = {\n"
              "    {0x00, 0x01, 0xff},\n"
              "    {0x10, 0x02, 0x03},\n"
              "};\n\n#endif\n");
    const std::vector<std::uint8_t> head(text.begin(), text.end());
    EXPECT_EQ(CHeaderMarkOf(head), "preview");
    // A name that holds the comment's end does not end it.
    const std::string odd = CHeaderOf(indices, 3, 2, "odd", "preview", "a*/b.png");
    EXPECT_EQ(odd.substr(0, odd.find('\n')), "/* sovrelin-tool preview: a*\\/b.png */");
}

TEST(CHeaderTest, OnlyTheToolsOwnMarkTellsItsHeaders)
{
    for (const char* text : {"/* my own header */\n", "/* sovrelin-tool : x */", "/* sovrelin-tool Preview: x */",
                             "#include <stdio.h>\n", ""}) {
        const std::string bytes(text);
        EXPECT_EQ(CHeaderMarkOf({bytes.begin(), bytes.end()}), "") << text;
    }
}

}  // namespace
}  // namespace sovrelin::tool
