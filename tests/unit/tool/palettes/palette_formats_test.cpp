// Every import format through the format table: the shapes each accepts,
// recognition from the content, the refusals naming the line or byte, the
// swatch files and palette images, UTF-16 text, values outside a format's
// range, the files of other kinds, the swatch formats' colour models.
#include "tool/palettes/palette_formats.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "tool/colour/colour_models.h"
#include "tool/colour/colour_space.h"
#include "tool/palettes/binary_formats.h"
#include "tool/palettes/other_kinds.h"
#include "tool/support/picture_files.h"

namespace sovrelin::tool {
namespace {

// Builds palette files in memory and sends them through RecogniseFormat, which picks a format from
// the bytes, and ParsePalette, which reads them as a given format and fills a palette or an error.
// The builders assemble files field by field, so a case can cut, overstate or replace one field
// and the expected byte offset can be worked out from the sizes. Accepted and Refusal rows carry
// the cases, and the tests loop over them. UTF-16 text goes through AsUtf8Text before either call.
// The last tests cover files of other kinds and the colour arithmetic on its own.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The second and third colours have three different channels, so a reader that swaps red and blue
// cannot pass.
const std::vector<Colour> Three{{255, 0, 0}, {0, 128, 9}, {1, 2, 3}};

// Builds an Adobe colour table: 256 slots of three bytes, the unused ones left zero. A negative
// count leaves the trailer out, for 768 bytes; otherwise four more bytes make 772. The caller must
// pass at most 256 colours, since the slots are written by index.
std::string Act(const std::vector<Colour>& colours, int count = -1)
{
    std::string bytes(768, '\0');
    for (std::size_t n = 0; n < colours.size(); ++n) {
        bytes[3 * n] = static_cast<char>(colours[n].Red);
        bytes[3 * n + 1] = static_cast<char>(colours[n].Green);
        bytes[3 * n + 2] = static_cast<char>(colours[n].Blue);
    }
    if (count >= 0) {
        // The count is stored high byte first: 300 becomes 01 2C. The table itself is not touched,
        // so a count may disagree with it on purpose.
        bytes += {static_cast<char>(count >> 8), static_cast<char>(count & 0xFF), '\xFF', '\xFF'};
    }
    return bytes;
}

// Gives the low byte first, as RIFF stores its numbers: Le(0x0300, 2) is 00 03. The size must not
// pass 4, because a shift by 32 or more is undefined for a 32-bit value.
std::string Le(unsigned value, int size)
{
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Builds a RIFF palette whose offsets the refusals rely on: 12 bytes of header, 12 of LIST chunk,
// then the data chunk at 24 with its version at 32, its count at 34 and its entries from 36.
std::string Riff(const std::vector<Colour>& colours, unsigned version = 0x0300, std::size_t spare = 0)
{
    std::string data = Le(version, 2) + Le(static_cast<unsigned>(colours.size()), 2);
    for (const Colour& c : colours) {
        // An entry takes four bytes, the last of them zero here, so three entries need 12.
        data += {static_cast<char>(c.Red), static_cast<char>(c.Green), static_cast<char>(c.Blue), '\0'};
    }
    // The spare bytes are counted in the chunk's size but not in the entry count, so a reader has
    // to go by the count.
    data += std::string(spare, '\0');
    const std::string other = "LIST" + Le(3, 4) + "abc" + '\0';  // an odd-sized chunk with its pad byte
    const std::string chunks = other + "data" + Le(static_cast<unsigned>(data.size()), 4) + data;
    // The outer size covers the four letters of the form type and the chunks, not the eight bytes
    // before them.
    return "RIFF" + Le(static_cast<unsigned>(4 + chunks.size()), 4) + "PAL " + chunks;
}

// A file that must be both recognised and read. What names the case in a failure message.
struct Accepted {
    std::string What;
    std::string File;
    PaletteFormat Format;
    // Left empty for the 768-byte table, whose 256 colours are compared in part instead of being
    // listed.
    std::vector<Colour> Colours;
};

TEST(ImportTest, AcceptedShapesOfEveryFormat)
{
    // The rows spell the same three colours in different ways. In the Paint.NET rows the first two
    // digits are alpha and are dropped: 80008009 gives 00, 80, 09, which is 0, 128, 9.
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
        EXPECT_EQ(RecogniseFormat(bytes), c.Format) << c.What;
        Palette palette;
        std::string error;
        // Stops the test at a file that cannot be read, as the comparisons below would say nothing
        // about it.
        ASSERT_TRUE(ParsePalette(c.Format, bytes, palette, error)) << c.What << ": " << error;
        const std::vector<Colour>& colours = palette.Colours;
        if (c.Format == PaletteFormat::AdobeTable && c.Colours.empty()) {
            // The size has to be settled first, because the next lines take the first three
            // colours and index 255.
            ASSERT_EQ(colours.size(), 256U) << c.What;
            EXPECT_EQ(std::vector<Colour>(colours.begin(), colours.begin() + 3), Three) << c.What;
            // Without a count the unused slots are colours too, and read as black.
            EXPECT_EQ(colours[255], (Colour{0, 0, 0})) << c.What;
        } else {
            EXPECT_EQ(colours, c.Colours) << c.What;
        }
    }
}

TEST(ImportTest, RecognisedFromContentNotName)
{
    EXPECT_EQ(RecogniseFormat(Bytes("JASC-PAL\r\n0100\r\n1\r\n1 2 3\r\n")), PaletteFormat::Jasc);
    // A byte-order mark and small letters do not hide the marker.
    EXPECT_EQ(RecogniseFormat(Bytes("\xEF\xBB\xBFjasc-pal\n")), PaletteFormat::Jasc) << "the converter's marker test";
    EXPECT_EQ(RecogniseFormat(Bytes("hello\nworld\n")), PaletteFormat::Unknown);
    // A run of control bytes is neither text nor of a size that a colour table has.
    EXPECT_EQ(RecogniseFormat(Bytes(std::string(100, '\x01'))), PaletteFormat::Unknown);
    EXPECT_EQ(RecogniseFormat(Bytes("")), PaletteFormat::Unknown);
    // 96 colours as RRGGBB CR LF make 768 bytes: text, not an Adobe table.
    std::string list;
    for (int i = 0; i < 96; ++i) {
        list += "A0B0C0\r\n";
    }
    // Guards the case itself: at any other length the list could not be mistaken for a table, and
    // the next check would prove nothing.
    ASSERT_EQ(list.size(), 768U);
    EXPECT_EQ(RecogniseFormat(Bytes(list)), PaletteFormat::HexList);
    ASSERT_NE(FormatNamed("gpl"), nullptr);
    EXPECT_EQ(FormatNamed("gpl")->Format, PaletteFormat::Gimp);
    ASSERT_NE(FormatNamed("GPL"), nullptr) << "format names in any case";
    EXPECT_EQ(FormatNamed("PaintNET")->Format, PaletteFormat::PaintNet);
    // The whole name has to match: a shortened or lengthened one finds no row.
    EXPECT_EQ(FormatNamed("gp"), nullptr);
    EXPECT_EQ(FormatNamed("gpl2"), nullptr);
}

// A file the format's reader must refuse, with the message it gives.
struct Refusal {
    std::string What;
    PaletteFormat Format;
    std::string File;
    // Compared in full, so a changed word or offset in a message fails the case.
    std::string Error;
};

// Hands each file straight to the reader of the given format without asking RecogniseFormat. That
// way a reader is also tried on content that recognition would not send to it, such as a GIMP file
// with the wrong first line. Palette and error are new for each case, so nothing carries over.
void ExpectRefusals(std::span<const Refusal> cases)
{
    for (const Refusal& c : cases) {
        Palette palette;
        std::string error;
        EXPECT_FALSE(ParsePalette(c.Format, Bytes(c.File), palette, error)) << c.What;
        EXPECT_EQ(error, c.Error) << c.What;
    }
}

TEST(ImportTest, RefusalsNameTheLineOrByteAndTheReason)
{
    // The offsets follow from the builders. The RIFF file cut to 40 bytes keeps only 4 of the 12
    // bytes its entries need from byte 36, and the count of a colour table stands at byte 768,
    // right after the slots.
    const Refusal cases[] = {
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
    ExpectRefusals(cases);
}

// Gives the high byte first, the order of the ASE and ACO files: Be(1, 2) is 00 01. The unsigned
// 32-bit parameter lets a case claim lengths up to 0xFFFFFFFF.
std::string Be(std::uint32_t value, int size)
{
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Stores the bits of an IEEE single with the high byte first, so 0.5 becomes 3F 00 00 00. Copying
// with memcpy avoids reading a float through a pointer of another type, which is undefined.
std::string Float(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return Be(bits, 4);
}

// The length counts 16-bit units, including the closing zero, and not bytes: "c" gives 00 02, 00
// 63, 00 00, six bytes in all. Only ASCII fits, as the high byte is always zero.
std::string Utf16Name(const std::string& ascii)
{
    std::string name = Be(static_cast<std::uint32_t>(ascii.size() + 1), 2);
    for (const char c : ascii) {
        name += '\0';
        name += c;
    }
    return name + std::string(2, '\0');
}

// An Adobe swatch exchange colour block: name, model, values, type.
std::string AseColour(const std::string& model, const std::vector<float>& values, const std::string& name = "c")
{
    // With the default name the values start 10 bytes into the data: 6 of name and 4 of model. The
    // model has to be four letters, hence the trailing blank in "RGB " and "LAB ".
    std::string data = Utf16Name(name) + model;
    for (const float value : values) {
        data += Float(value);
    }
    data += Be(2, 2);
    // The length covers the data but not the six bytes of type and length before it. For an RGB
    // colour named "c" it is 6 + 4 + 12 + 2 = 24.
    return Be(0x0001, 2) + Be(static_cast<std::uint32_t>(data.size()), 4) + data;
}

// The header is 12 bytes, so the first block is at byte 12, its data at 18, and with a one-letter
// name its model at 24 and its values at 28. Group starts and ends count as blocks too: the case
// with a group has four blocks for two colours.
std::string Ase(const std::vector<std::string>& blocks)
{
    std::string file = "ASEF" + Be(1, 2) + Be(0, 2) + Be(static_cast<std::uint32_t>(blocks.size()), 4);
    for (const std::string& block : blocks) {
        file += block;
    }
    return file;
}

// A group block has a name but neither model nor values, so it must add no colour.
std::string AseGroup(const std::string& name)
{
    const std::string data = Utf16Name(name);
    return Be(0xC001, 2) + Be(static_cast<std::uint32_t>(data.size()), 4) + data;
}

// The end of a group is a bare header with length zero, six bytes in all.
const std::string AseGroupEnd = Be(0xC002, 2) + Be(0, 4);

// One swatch: the number of its colour space and four words, whose meaning and scale depend on
// that space. Spaces that need fewer words leave the rest zero.
struct AcoEntry {
    std::uint16_t Space;
    std::array<std::uint16_t, 4> W;
};

// After 4 bytes of version and count an entry takes 10 bytes, so in version 1 the second colour
// starts at byte 14. In version 2 a name follows each entry, and in a file of that version alone
// the first name's length is at byte 14.
std::string AcoSection(int version, const std::vector<AcoEntry>& entries)
{
    std::string section =
        Be(static_cast<std::uint32_t>(version), 2) + Be(static_cast<std::uint32_t>(entries.size()), 2);
    for (const AcoEntry& e : entries) {
        section += Be(e.Space, 2) + Be(e.W[0], 2) + Be(e.W[1], 2) + Be(e.W[2], 2) + Be(e.W[3], 2);
        if (version == 2) {
            // The length 3 counts x, y and the closing zero. The size 6 is passed because the
            // literal starts with a zero byte, where a plain conversion would end.
            section += Be(3, 4) + std::string("\0x\0y\0\0", 6);
        }
    }
    return section;
}

// Wraps the encoder so that its bytes can stand in a table of strings. The call has to be
// qualified: the bare name would find this function itself.
std::string PngOf(const std::vector<std::uint8_t>& pixels, int width, int height, int channels)
{
    const std::vector<std::uint8_t> png = sovrelin::tool::PngOf(pixels, width, height, channels);
    return {png.begin(), png.end()};
}

// Puts the byte-order mark first and then widens ASCII, with the zero byte after the letter in
// little-endian text and before it in big-endian.
std::string Utf16(const std::string& ascii, bool little)
{
    std::string text = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
        // The braces make a string of exactly these two characters; parentheses would take the
        // first as a repeat count.
        text += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return text;
}

TEST(ImportTest, SwatchFilesImagesAndUtf16)
{
    const std::vector<Colour> rgb{{255, 0, 0}, {0, 128, 255}};
    // Four RGBA pixels: red, blue, red again and a transparent one. Only two colours are expected,
    // so the repeat and the transparent pixel must both be left out.
    std::vector<std::uint8_t> strip{255, 0, 0, 255, 0, 128, 255, 255, 255, 0, 0, 255, 9, 9, 9, 0};
    const std::vector<std::uint8_t> grid = [] {
        // An 8x grid of the same two colours, a transparent gap between them.
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 24; ++x) {
                // Columns 0 to 7 are red, 8 to 15 transparent and 16 to 23 blue. A cell must give
                // one colour however many pixels it has.
                const std::array<std::uint8_t, 4> c = x < 8    ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                      : x < 16 ? std::array<std::uint8_t, 4>{1, 1, 1, 0}
                                                               : std::array<std::uint8_t, 4>{0, 128, 255, 255};
                pixels.insert(pixels.end(), c.begin(), c.end());
            }
        }
        return pixels;
    }();
    // ACO words for RGB run to 65535, so 32896, which is 128 times 257, gives 128. Its CMYK words
    // run the other way, with 65535 for no ink: 65535, 0, 0, 65535 is full magenta and yellow,
    // hence red. The HSB hue 38229 is about 210 degrees, the blue of the list. Where both ACO
    // sections are present, the first holds other colours, so reading the wrong one shows.
    const Accepted cases[] = {
        {"ASE RGB in a group",
         Ase({AseGroup("warm"), AseColour("RGB ", {1, 0, 0}), AseGroupEnd, AseColour("RGB ", {0, 0.5F, 1})}),
         PaletteFormat::SwatchExchange, rgb},
        {"ASE Gray, CMYK, LAB",
         Ase({AseColour("Gray", {0.5F}), AseColour("CMYK", {0, 1, 1, 0}), AseColour("LAB ", {1, 0, 0}),
              AseColour("GRAY", {0})}),
         PaletteFormat::SwatchExchange,
         {{128, 128, 128}, {255, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
        {"ACO version 1", AcoSection(1, {{0, {65535, 0, 0, 0}}, {0, {0, 32896, 65535, 0}}}),
         PaletteFormat::PhotoshopSwatches, rgb},
        {"ACO version 1 then 2: the named section is taken",
         AcoSection(1, {{0, {1, 2, 3, 0}}, {0, {4, 5, 6, 0}}}) +
             AcoSection(2, {{0, {65535, 0, 0, 0}}, {1, {38229, 65535, 65535, 0}}}),
         PaletteFormat::PhotoshopSwatches,
         {{255, 0, 0}, {0, 128, 255}}},
        {"ACO CMYK, Lab, grey",
         AcoSection(1, {{2, {65535, 0, 0, 65535}}, {7, {10000, 0, 0, 0}}, {8, {5000, 0, 0, 0}}}),
         PaletteFormat::PhotoshopSwatches,
         {{255, 0, 0}, {255, 255, 255}, {128, 128, 128}}},
        {"a 1-pixel strip", PngOf(strip, 4, 1, 4), PaletteFormat::PaletteImage, rgb},
        {"an 8x grid with a transparent gap", PngOf(grid, 24, 8, 4), PaletteFormat::PaletteImage, rgb},
        {"GIMP with an alpha column", "GIMP Palette\nName: a\nChannels: RGBA\n255 0 0 255 Red\n0 128 255 0\tBlue\n",
         PaletteFormat::Gimp, rgb},
    };
    for (const Accepted& c : cases) {
        const std::vector<std::uint8_t> bytes = Bytes(c.File);
        EXPECT_EQ(RecogniseFormat(bytes), c.Format) << c.What;
        Palette palette;
        std::string error;
        ASSERT_TRUE(ParsePalette(c.Format, bytes, palette, error)) << c.What << ": " << error;
        const std::vector<Colour>& colours = palette.Colours;
        EXPECT_EQ(colours, c.Colours) << c.What;
    }

    // UTF-16 in either byte order reads as the same text, JASC-PAL by the converter's reader.
    for (const bool little : {true, false}) {
        for (const auto& [text, format] :
             {std::pair{std::string("GIMP Palette\r\n255 0 0\r\n0 128 255 Blue\r\n"), PaletteFormat::Gimp},
              std::pair{std::string("#FF0000\n#0080FF\n"), PaletteFormat::HexList},
              std::pair{std::string("JASC-PAL\r\n0100\r\n2\r\n255 0 0\r\n0 128 255\r\n"), PaletteFormat::Jasc}}) {
            // AsUtf8Text changes the bytes in place, and recognition and reading below work on its
            // result.
            std::vector<std::uint8_t> bytes = Bytes(Utf16(text, little));
            std::string error;
            ASSERT_TRUE(AsUtf8Text(bytes, error)) << error;
            // The byte-order mark is gone and the line ends are unchanged.
            EXPECT_EQ(bytes, Bytes(text));
            EXPECT_EQ(RecogniseFormat(bytes), format);
            Palette palette;
            ASSERT_TRUE(ParsePalette(format, bytes, palette, error)) << error;
            EXPECT_EQ(palette.Colours, rgb);
        }
    }
    // The length is given because the text contains zero bytes. Seven bytes are the mark, two
    // whole units and half of a third, which begins at byte 6.
    std::vector<std::uint8_t> odd = Bytes(std::string("\xFF\xFEG\0I\0M", 7));
    std::string error;
    EXPECT_FALSE(AsUtf8Text(odd, error));
    EXPECT_EQ(error, "byte 6: the UTF-16 text is cut short in a character");
    // п, LF, and a pair of surrogates.
    std::vector<std::uint8_t> cyrillic = Bytes(std::string("\xFF\xFE\x3F\x04\x0A\0\x3D\xD8\xA8\xDE", 10));
    ASSERT_TRUE(AsUtf8Text(cyrillic, error));
    // 3F 04 is U+043F and becomes two bytes. The pair D83D DEA8 joins to U+1F6A8 and becomes one
    // four-byte sequence, not two of three bytes.
    EXPECT_EQ(cyrillic, Bytes("\xD0\xBF\n\xF0\x9F\x9A\xA8"));
}

// Values outside a format's range are never read without a word: GIMP's
// unscaled L* in an ASE file is read as GIMP meant it, anything else is
// clamped, and the note names the entries.
TEST(ImportTest, SwatchValuesOutsideTheirRangeAreTold)
{
    // Uses EXPECT_TRUE because the ASSERT macros return without a value, which a lambda that
    // returns colours cannot do.
    const auto parsed = [](PaletteFormat format, const std::string& file, std::string& note) {
        Palette palette;
        std::string error;
        EXPECT_TRUE(ParsePalette(format, Bytes(file), palette, error, &note)) << error;
        return palette.Colours;
    };
    std::string note;
    // L* 80, 50 and 100 as GIMP stores them, beside the same colours in range.
    const std::vector<Colour> gimp = parsed(
        PaletteFormat::SwatchExchange,
        Ase({AseColour("LAB ", {80, 10, -20}), AseColour("LAB ", {50, 0, 0}), AseColour("LAB ", {100, 0, 0})}), note);
    EXPECT_EQ(note, "its Lab L values run from 0 to 100, as GIMP writes them, and were read so");
    const std::vector<Colour> scaled = parsed(
        PaletteFormat::SwatchExchange,
        Ase({AseColour("LAB ", {0.8F, 10, -20}), AseColour("LAB ", {0.5F, 0, 0}), AseColour("LAB ", {1, 0, 0})}), note);
    // The note still held the first file's message before this call, so this also shows that it is
    // emptied for a file with nothing to tell.
    EXPECT_EQ(note, "");
    EXPECT_EQ(gimp, scaled);
    EXPECT_NE(gimp[1], (Colour{255, 255, 255})) << "L 50 is a middle grey, not white";

    // Values past the range, with an L above 100 so that no convention fits.
    parsed(PaletteFormat::SwatchExchange,
           Ase({AseColour("RGB ", {1, 0, 0}), AseColour("RGB ", {1.5F, 0, 0}), AseColour("LAB ", {150, 0, 0}),
                AseColour("CMYK", {0, 0, 0, 2}), AseColour("RGB ", {0, 0, 1}), AseColour("Gray", {-1})}),
           note);
    // Entries count from 1 and neighbours are joined into a run. The first and fifth are in range;
    // 1.5, 150, 2 and -1 are not.
    EXPECT_EQ(note, "entries 2-4, 6: values outside the format's range, clamped");

    // Photoshop's Lab: L to 10000, a and b from -12800 to 12700; grey to 10000.
    parsed(
        PaletteFormat::PhotoshopSwatches,
        AcoSection(1, {{7, {10000, 0, 0, 0}}, {7, {65535, 40000, 0, 0}}, {8, {12000, 0, 0, 0}}, {0, {65535, 0, 0, 0}}}),
        note);
    // Read as a signed word, 40000 is -25536, below the range of a, and its L is too large as
    // well. The 65535 of the fourth entry is the top of the RGB range, so it is not named.
    EXPECT_EQ(note, "entries 2-3: values outside the format's range, clamped");
    // 0xFF38 is -200 as a signed word and in range. Read as unsigned it would be 65336 and would
    // bring a note.
    parsed(PaletteFormat::PhotoshopSwatches, AcoSection(1, {{7, {5000, 0xFF38, 200, 0}}}), note);
    EXPECT_EQ(note, "");
}

TEST(ImportTest, SwatchRefusalsNameTheByte)
{
    std::string nan = Ase({AseColour("RGB ", {0, 0, 0})});
    // The last six bytes are the blue value and the two-byte type, so this replaces blue. It
    // stands at byte 36, after red at 28 and green at 32.
    nan.replace(nan.size() - 6, 4, Float(std::numeric_limits<float>::quiet_NaN()));
    const std::string picture = PngOf(std::vector<std::uint8_t>(3 * 20 * 20, 7), 20, 20, 3);
    std::string badCrc = picture;
    // The signature and the IHDR chunk take 33 bytes, and the data of the IDAT chunk starts at 41.
    // Byte 45 is inside that data, so one flipped bit breaks the checksum but not the chunk's
    // length or type.
    badCrc[45] = static_cast<char>(badCrc[45] ^ 1);
    // Offsets add up from the builders: in the file that claims 4294967295 blocks, the first ends
    // at 12 + 6 + 24 = 42, where the second is sought. The RIFF size 0xFFFFFFF7 is odd, so a pad
    // byte and the 8-byte chunk header bring the step to exactly 2 to the power 32. In 32 bits
    // that is zero, and a walk would stay on the same chunk for ever.
    const Refusal cases[] = {
        {"ASE block cut short", PaletteFormat::SwatchExchange, Ase({AseColour("RGB ", {1, 0, 0})}).substr(0, 30),
         "byte 12: block 1 of 1 runs past the end of the file"},
        {"ASE missing block", PaletteFormat::SwatchExchange, Ase({AseColour("RGB ", {1, 0, 0})}).substr(0, 12) + "\0",
         "byte 12: block 1 of 1 is cut short"},
        {"ASE bad model", PaletteFormat::SwatchExchange, Ase({AseColour("HSV ", {1, 0, 0})}),
         "byte 24: colour model 'HSV ' is not one sovrelin-tool reads (RGB, CMYK, LAB, Gray)"},
        {"ASE NaN", PaletteFormat::SwatchExchange, nan, "byte 36: a colour value is not a number (NaN or infinite)"},
        {"ASE unknown block", PaletteFormat::SwatchExchange, Ase({Be(0x0005, 2) + Be(0, 4)}),
         "byte 12: block type 0x0005 is not a colour or a group"},
        {"ACO Pantone", PaletteFormat::PhotoshopSwatches, AcoSection(1, {{0, {1, 2, 3, 0}}, {3, {5, 0, 0, 0}}}),
         "byte 14: colour space 3 (Pantone) cannot be converted to RGB; save the swatches in RGB from Photoshop"},
        {"ACO unknown space", PaletteFormat::PhotoshopSwatches, AcoSection(1, {{12, {5, 0, 0, 0}}}),
         "byte 4: colour space 12 cannot be converted to RGB; save the swatches in RGB from Photoshop"},
        {"ACO cut short", PaletteFormat::PhotoshopSwatches,
         AcoSection(1, {{0, {1, 2, 3, 0}}, {0, {5, 0, 0, 0}}}).substr(0, 20),
         "byte 14: the swatches are cut short: 2 colours, and the file ends in colour 2"},
        {"ACO name cut short", PaletteFormat::PhotoshopSwatches, AcoSection(2, {{0, {1, 2, 3, 0}}}).substr(0, 18),
         "byte 14: the name of colour 1 is cut short"},
        {"PNG with a wrong CRC", PaletteFormat::PaletteImage, badCrc,
         "cannot read the palette image: it is damaged: the CRC of its IDAT chunk at byte 33 is wrong"},
        // Counts and lengths that claim more than the file holds.
        {"ASE of billions of blocks", PaletteFormat::SwatchExchange,
         "ASEF" + Be(1, 2) + Be(0, 2) + Be(0xFFFFFFFF, 4) + AseColour("RGB ", {1, 0, 0}),
         "byte 42: block 2 of 4294967295 is cut short"},
        {"ASE block past the end", PaletteFormat::SwatchExchange,
         "ASEF" + Be(1, 2) + Be(0, 2) + Be(1, 4) + Be(0x0001, 2) + Be(0xFFFFFFF0, 4) + Utf16Name("c"),
         "byte 12: block 1 of 1 runs past the end of the file"},
        {"ASE name past its block", PaletteFormat::SwatchExchange,
         Ase({Be(0x0001, 2) + Be(10, 4) + Be(0x7FFF, 2) + "RGB " + Be(0, 4)}),
         "byte 18: the colour entry is cut short"},
        {"ASE values past their block", PaletteFormat::SwatchExchange,
         Ase({Be(0x0001, 2) + Be(14, 4) + Utf16Name("c").substr(0, 6) + "RGB " + Be(0, 4)}),
         "byte 28: the colour's values are cut short"},
        {"ACO of 65535 colours in a few bytes", PaletteFormat::PhotoshopSwatches,
         Be(2, 2) + Be(0xFFFF, 2) + Be(0, 2) + Be(1, 2) + Be(2, 2) + Be(3, 2) + Be(0, 2) + Be(1, 4) + Be(0, 2),
         "byte 20: the swatches are cut short: 65535 colours, and the file ends in colour 2"},
        {"ACO name of billions of letters", PaletteFormat::PhotoshopSwatches,
         Be(2, 2) + Be(1, 2) + Be(0, 2) + Be(1, 2) + Be(2, 2) + Be(3, 2) + Be(0, 2) + Be(0x7FFFFFFF, 4),
         "byte 14: the name of colour 1 is cut short"},
        {"RIFF data chunk past the end", PaletteFormat::Riff,
         std::string("RIFF\x10\0\0\0PAL data\xFF\xFF\xFF\x7F\0\x03\x05\0", 24),
         "byte 24: 5 entries need 20 bytes, and the file is cut short before them"},
        // A size whose padding carries past 32 bits: the walk must still go on.
        {"RIFF chunk of all but 4 GiB", PaletteFormat::Riff,
         std::string("RIFF\x10\0\0\0PAL LIST\xF7\xFF\xFF\xFF"
                     "data",
                     24),
         "byte 24: no data chunk: the file is cut short or is not a palette"},
        {"RIFF chunk of billions of bytes", PaletteFormat::Riff,
         std::string("RIFF\x10\0\0\0PAL LIST\xFF\xFF\xFF\xFF"
                     "data",
                     24),
         "byte 24: no data chunk: the file is cut short or is not a palette"},
    };
    ExpectRefusals(cases);
}

// A file that no reader takes still gets a reason made from its content, with advice where its
// kind is known and otherwise the list of formats and its first line. The JSON case begins with
// blanks, so those must not hide the brace.
TEST(ImportTest, FilesOfOtherKindsAreNamed)
{
    const struct {
        std::string What;
        std::string File;
        std::string Reason;
    } cases[] = {
        {"an Aseprite sprite", std::string("\x10\x02\0\0\xE0\xA5\x01\0", 8),
         "an Aseprite sprite, not a swatch file: save its palette from Aseprite as .gpl"},
        {"a JPEG", "\xFF\xD8\xFF\xE0",
         "a JPEG picture, not a palette: use from-image to make a palette for it, or "
         "save the palette as a PNG strip"},
        {"JSON", "  {\"colors\": [\"#ff0000\"]}",
         "a JSON file, which sovrelin-tool does not read: write its colours as "
         "a hex list (one RRGGBB a line) and import that"},
        {"an ini palette", "[Palette]\n0 0 0\n",
         "an ini-style [Palette] file, which sovrelin-tool does not read: write "
         "its colours as a hex list (one RRGGBB a line) and import that"},
        {"CorelDRAW", "\"Black\"   0 0 0 100\r\n",
         "a CorelDRAW palette (\"name\" and CMYK values), which "
         "sovrelin-tool does not read: export it from CorelDRAW as an Adobe "
         "swatch file (.ase)"},
        {"text of no format", "numcolors: 2\n000000\nffffff\n",
         "not a palette format sovrelin-tool recognises (JASC-PAL palette, GIMP palette, Paint.NET palette, hex list, "
         "Adobe swatch exchange, Photoshop swatches, palette image, RIFF palette, Adobe colour table); its first line "
         "is \"numcolors: 2\""},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes = Bytes(c.File);
        // Checked first because the reason is meant for files without a format.
        EXPECT_EQ(RecogniseFormat(bytes), PaletteFormat::Unknown) << c.What;
        EXPECT_EQ(UnknownFormatReason(bytes), c.Reason) << c.What;
    }
}

TEST(ImportTest, ColourConversionsOfTheSwatchFormats)
{
    // CMYK, naively: each ink removes its share of one primary, black of all three.
    EXPECT_EQ(ColourOfCmyk(0, 1, 1, 0), (Colour{255, 0, 0}));
    // Half the cyan leaves 127.5 of red, which rounds up to 128.
    EXPECT_EQ(ColourOfCmyk(0.5, 0, 0, 0), (Colour{128, 255, 255}));
    // Red is 255 times 0.8 times 0.9, or 183.6, so 184. Green is 137.7 and blue 91.8.
    EXPECT_EQ(ColourOfCmyk(0.2, 0.4, 0.6, 0.1), (Colour{184, 138, 92}));
    EXPECT_EQ(ColourOfCmyk(0, 0, 0, 1), (Colour{0, 0, 0}));
    // HSB, as colour pickers show it: #6699CC is 210 degrees, 50 %, 80 %.
    EXPECT_EQ(ColourOfHsb(210.0 / 360, 0.5, 0.8), (Colour{102, 153, 204}));
    EXPECT_EQ(ColourOfHsb(0, 1, 1), (Colour{255, 0, 0}));
    EXPECT_EQ(ColourOfHsb(120.0 / 360, 1, 1), (Colour{0, 255, 0}));
    // At half saturation the lowest channel is half the brightness, 127.5, so 128.
    EXPECT_EQ(ColourOfHsb(60.0 / 360, 0.5, 1), (Colour{255, 255, 128}));
    EXPECT_EQ(ColourOfHsb(1.0, 1, 1), (Colour{255, 0, 0})) << "all the way round";
    // CIELAB under D50, adapted to D65: sRGB's primaries as D50 tables give them.
    EXPECT_EQ(ColourOfLabD50({100, 0, 0}), (Colour{255, 255, 255}));
    // Without a and b the result must be neutral. L 50 is a luminance of about 0.184, which the
    // sRGB curve encodes as 119, not 128.
    EXPECT_EQ(ColourOfLabD50({50, 0, 0}), (Colour{119, 119, 119}));
    EXPECT_EQ(ColourOfLabD50({54.2917, 80.8125, 69.8851}), (Colour{255, 0, 0}));
    EXPECT_EQ(ColourOfLabD50({87.8181, -79.2873, 80.9902}), (Colour{0, 255, 0}));
    EXPECT_EQ(ColourOfLabD50({29.5676, 68.2986, -112.0294}), (Colour{0, 0, 255}));
    EXPECT_EQ(ChannelOf(0.5), 128);
    // Values past either end are clamped before they become a byte, where they would otherwise
    // wrap round.
    EXPECT_EQ(ChannelOf(-0.2), 0);
    EXPECT_EQ(ChannelOf(1.7), 255);
}

}  // namespace
}  // namespace sovrelin::tool
