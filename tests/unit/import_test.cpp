// The palette importer on fixtures written here: every accepted shape of each
// format, the recognition from content, and each refusal with its message.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tool/palette_import.h"

namespace sovrelin::tool {
namespace {

// Built from iterators over a std::string, so NUL bytes inside the string are kept, which the
// binary fixtures need. A plain literal turned into a std::string would already have stopped at
// its first NUL.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// In hex the second colour is 00 80 09, which is how the hexadecimal fixtures spell it. The
// channels of 128 and 255 lie above 127, so an importer that reads bytes as signed would get them
// wrong.
const std::vector<Colour> Three{{255, 0, 0}, {0, 128, 9}, {1, 2, 3}};

// Builds a table of 256 RGB triples, 768 bytes, filled from the front and zero after the given
// colours; more than 256 colours would write past the end of the string. A count of -1 leaves the
// trailer off. The count is not checked against the colours, so a refusal case can claim 300.
std::string Act(const std::vector<Colour>& colours, int count = -1)
{
    std::string bytes(768, '\0');
    for (std::size_t n = 0; n < colours.size(); ++n) {
        bytes[3 * n] = static_cast<char>(colours[n].Red);
        bytes[3 * n + 1] = static_cast<char>(colours[n].Green);
        bytes[3 * n + 2] = static_cast<char>(colours[n].Blue);
    }
    if (count >= 0) {
        // The count goes in high byte first, the reverse of Le: 300 is 0x012C and becomes 01 2C,
        // then FF FF, making 772 bytes in all.
        bytes += {static_cast<char>(count >> 8), static_cast<char>(count & 0xFF), '\xFF', '\xFF'};
    }
    return bytes;
}

// Writes the low byte first: Le(0x0300, 2) gives 00 03. The size must not exceed 4, since shifting
// a 32-bit value by 32 or more is undefined.
std::string Le(unsigned value, int size)
{
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// With three colours and no spare bytes the result is 48 bytes: the RIFF header fills 0 to 11, the
// LIST chunk 12 to 23, the data chunk's header 24 to 31, the version starts at 32, the count at 34
// and the entries at 36. The refusal messages for RIFF quote these offsets, so a change to this
// layout changes the expected texts.
std::string Riff(const std::vector<Colour>& colours, unsigned version = 0x0300, std::size_t spare = 0)
{
    std::string data = Le(version, 2) + Le(static_cast<unsigned>(colours.size()), 2);
    for (const Colour& c : colours) {
        data += {static_cast<char>(c.Red), static_cast<char>(c.Green), static_cast<char>(c.Blue), '\0'};
    }
    // The spare bytes are counted in the chunk's size but not in the colour count. With 4 of them
    // the chunk says 20 bytes while the version, count and three entries fill 16, so the importer
    // has to go by the count.
    data += std::string(spare, '\0');
    // The size field says 3 although the chunk's content takes 4 bytes. A reader that skips just 3
    // would look for the next chunk at byte 23 and miss "data" at 24. The NUL is appended as a
    // char because a "\0" literal would add nothing.
    const std::string other = "LIST" + Le(3, 4) + "abc" + '\0';  // an odd-sized chunk with its pad byte
    const std::string chunks = other + "data" + Le(static_cast<unsigned>(data.size()), 4) + data;
    // The RIFF size leaves out its own first 8 bytes but includes "PAL ": for three colours 4 + 36
    // = 40.
    return "RIFF" + Le(static_cast<unsigned>(4 + chunks.size()), 4) + "PAL " + chunks;
}

// An empty Colours marks the table without a count, whose 256 colours are checked separately in
// the loop.
struct Accepted {
    std::string What;
    std::string File;
    PaletteFormat Format;
    std::vector<Colour> Colours;
};

TEST(ImportTest, AcceptedShapesOfEveryFormat)
{
    const Accepted cases[] = {
        {"GIMP, LF, names",
         "GIMP Palette\nName: Test\nColumns: 4\n#\n255   0   0\tRed\n  0 128   9 Dark green\n1 2 3\n",
         PaletteFormat::Gimp, Three},
        {"GIMP, byte-order mark, CR LF, comments and blank lines between colours, no final line end",
         "\xEF\xBB\xBFGIMP Palette\r\n# made by hand\r\n255 0 0\r\n\r\n# more\r\n000 128 009 \t\r\n1\t2\t3",
         PaletteFormat::Gimp, Three},
        {"GIMP, a tab with nothing after it and trailing blanks", "GIMP Palette  \n255 0 0\t\n0 128 9   \n1 2 3 3\n",
         PaletteFormat::Gimp, Three},
        {"Paint.NET with its header, lower case, alpha dropped",
         ";paint.net Palette File\n; Colors: 3\nFFFF0000\n80008009\nff010203\n", PaletteFormat::PaintNet, Three},
        {"Paint.NET without comments, CR LF, blank line at the end", "FFff0000\r\nFF008009\r\nFF010203\r\n\r\n",
         PaletteFormat::PaintNet, Three},
        {"hex list with #", "#FF0000\n#008009\n#010203\n", PaletteFormat::HexList, Three},
        {"hex list without #, blank lines first and between, no final line end", "\n\nff0000\r\n\r\n008009\r\n010203",
         PaletteFormat::HexList, Three},
        {"ACT of 768 bytes holds 256 colours", Act(Three), PaletteFormat::AdobeTable, {}},
        {"ACT with a count", Act(Three, 3), PaletteFormat::AdobeTable, Three},
        {"RIFF with another chunk first", Riff(Three), PaletteFormat::Riff, Three},
        {"RIFF whose data chunk is longer than its entries", Riff(Three, 0x0300, 4), PaletteFormat::Riff, Three},
    };
    for (const Accepted& c : cases) {
        const std::vector<std::uint8_t> bytes = Bytes(c.File);
        // Recognition is checked without stopping, and the parser below gets the expected format
        // rather than the recognised one, so a wrong guess here does not hide what the parser
        // does.
        EXPECT_EQ(RecogniseFormat(bytes), c.Format) << c.What;
        std::vector<Colour> colours;
        std::string error;
        ASSERT_TRUE(ParsePalette(c.Format, bytes, colours, error)) << c.What << ": " << error;
        // Without a count there is no telling how many entries are in use, so the whole table
        // comes back: the three colours, then black up to entry 255. The size is asserted first
        // because the next two checks index into the vector.
        if (c.Format == PaletteFormat::AdobeTable && c.Colours.empty()) {
            ASSERT_EQ(colours.size(), 256U) << c.What;
            EXPECT_EQ(std::vector<Colour>(colours.begin(), colours.begin() + 3), Three) << c.What;
            EXPECT_EQ(colours[255], (Colour{0, 0, 0})) << c.What;
        } else {
            EXPECT_EQ(colours, c.Colours) << c.What;
        }
    }
}

// The recogniser gets bytes and no file name, so each answer rests on content alone. Text that
// matches no format, control bytes of no fitting size and an empty file all give Unknown instead
// of an error.
TEST(ImportTest, RecognisedFromContentNotName)
{
    EXPECT_EQ(RecogniseFormat(Bytes("JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n")), PaletteFormat::Jasc);
    EXPECT_EQ(RecogniseFormat(Bytes("\xEF\xBB\xBFjasc-pal\n")), PaletteFormat::Jasc) << "the converter's marker test";
    EXPECT_EQ(RecogniseFormat(Bytes("hello\nworld\n")), PaletteFormat::Unknown);
    EXPECT_EQ(RecogniseFormat(Bytes(std::string(100, '\x01'))), PaletteFormat::Unknown);
    EXPECT_EQ(RecogniseFormat(Bytes("")), PaletteFormat::Unknown);
    // 96 colours as RRGGBB CR LF make 768 bytes: text, not an Adobe table.
    std::string list;
    for (int i = 0; i < 96; ++i) {
        list += "A0B0C0\r\n";
    }
    // Guards the fixture: 96 lines of 8 bytes must come to exactly 768, or the check below would
    // no longer set the size of a table against content that is text.
    ASSERT_EQ(list.size(), 768U);
    EXPECT_EQ(RecogniseFormat(Bytes(list)), PaletteFormat::HexList);
    // FormatNamed returns a null pointer for a name it does not know, so this is asserted before
    // the result is dereferenced.
    ASSERT_NE(FormatNamed("gpl"), nullptr);
    EXPECT_EQ(FormatNamed("gpl")->Format, PaletteFormat::Gimp);
    ASSERT_NE(FormatNamed("GPL"), nullptr) << "format names in any case";
    EXPECT_EQ(FormatNamed("PaintNET")->Format, PaletteFormat::PaintNet);
    // The whole name must match: neither a shortened nor a lengthened "gpl" is taken.
    EXPECT_EQ(FormatNamed("gp"), nullptr);
    EXPECT_EQ(FormatNamed("gpl2"), nullptr);
}

TEST(ImportTest, RefusalsNameTheLineOrByteAndTheReason)
{
    const struct {
        std::string What;
        PaletteFormat Format;
        std::string File;
        std::string Error;
    } cases[] = {
        {"GIMP value out of range", PaletteFormat::Gimp, "GIMP Palette\n1 2 3\n256 0 0 Too red\n",
         "line 3: a value is out of range (0 to 255): \"256 0 0 Too red\""},
        {"GIMP negative value", PaletteFormat::Gimp, "GIMP Palette\n-1 0 0\n",
         "line 2: not a colour line (red, green and blue from 0 to 255, then a name): \"-1 0 0\""},
        {"GIMP two values", PaletteFormat::Gimp, "GIMP Palette\n\n1 2\n",
         "line 3: not a colour line (red, green and blue from 0 to 255, then a name): \"1 2\""},
        {"GIMP comma", PaletteFormat::Gimp, "GIMP Palette\n1,2,3\n",
         "line 2: not a colour line (red, green and blue from 0 to 255, then a name): \"1,2,3\""},
        {"not GIMP at all", PaletteFormat::Gimp, "Palette\n1 2 3\n",
         "line 1: not a GIMP palette: its first line is not \"GIMP Palette\""},
        {"Paint.NET short line", PaletteFormat::PaintNet, ";x\nFFFF0000\nFF0000\n",
         "line 3: not a colour as AARRGGBB: \"FF0000\""},
        {"Paint.NET bad digit", PaletteFormat::PaintNet, "FFFF00G0\n",
         "line 1: not a colour as AARRGGBB: \"FFFF00G0\""},
        {"hex list, a name", PaletteFormat::HexList, "#FF0000\nred\n",
         "line 2: not a colour as RRGGBB or #RRGGBB: \"red\""},
        {"ACT cut short", PaletteFormat::AdobeTable, std::string(700, '\0'),
         "byte 700: an Adobe colour table is 768 bytes, or 772 with its count, and this file is 700: it is cut short"},
        {"ACT of an odd size", PaletteFormat::AdobeTable, std::string(770, '\0'),
         "byte 768: an Adobe colour table is 768 bytes, or 772 with its count, and this file is 770"},
        {"ACT count over 256", PaletteFormat::AdobeTable, Act(Three, 300),
         "byte 768: the count of colours in use is 300, more than the 256 the table holds"},
        {"RIFF of another kind", PaletteFormat::Riff, "RIFF\x04\0\0\0WAVE",
         "byte 0: not a RIFF palette: it does not begin with \"RIFF\" and \"PAL \""},
        {"RIFF wrong version", PaletteFormat::Riff, Riff(Three, 0x0200),
         "byte 32: the palette's version is 512, not 768 (0x0300)"},
        {"RIFF cut short", PaletteFormat::Riff, Riff(Three).substr(0, 40),
         "byte 36: 3 entries need 12 bytes, and the file is cut short before them"},
        {"RIFF without data", PaletteFormat::Riff, std::string("RIFF\x04\0\0\0PAL ", 12),
         "byte 12: no data chunk: the file is cut short or is not a palette"},
    };
    for (const auto& c : cases) {
        std::vector<Colour> colours;
        std::string error;
        EXPECT_FALSE(ParsePalette(c.Format, Bytes(c.File), colours, error)) << c.What;
        // The whole message is compared, so the wording, the quoted line and the position are all
        // part of what callers can rely on.
        EXPECT_EQ(error, c.Error) << c.What;
    }
}

}  // namespace
}  // namespace sovrelin::tool
