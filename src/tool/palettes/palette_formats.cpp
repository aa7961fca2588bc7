/*
 * Reads a palette file into a list of colours and turns such a list back into a file's bytes, with
 * one table row per format holding the functions for both ways. ReadPaletteOfAnyFormat loads the
 * bytes, RecogniseFile settles the format and turns UTF-16 text into UTF-8, and ParsePalette hands
 * the result to the row's reader. The GIMP, Paint.NET and hex list readers share LinesOf, whose
 * line numbers go into their messages. Table order matters, since the first row that recognises
 * the content wins.
 */
#include "tool/palettes/palette_formats.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "palette/integer_token.h"
#include "palette/palette_reader.h"
#include "tool/base/byte_order.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/palettes/binary_formats.h"
#include "tool/palettes/converter_reading.h"
#include "tool/palettes/jasc_writer.h"
#include "tool/palettes/other_kinds.h"

namespace sovrelin::tool {

namespace {

// The text of a file as lines: after a UTF-8 byte-order mark, split at LF,
// with a CR before the LF and the blanks and tabs at either end taken off.
struct TextLine {
    // Counted from 1 with blank lines included, so that a message names the line an editor shows.
    std::size_t Number;
    // A view into the file's bytes, which must outlive the line and stay unchanged.
    std::string_view Text;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TextOf(const std::vector<std::uint8_t>& bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return text;
}

std::vector<TextLine> LinesOf(const std::vector<std::uint8_t>& bytes)
{
    std::vector<TextLine> lines;
    std::string_view text = TextOf(bytes);
    std::size_t number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back({number++, Trimmed(text.substr(0, end))});
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::string AtLine(const TextLine& line, std::string_view reason)
{
    return "line " + std::to_string(line.Number) + ": " + std::string(reason) + ": " + QuotedPrintable(line.Text);
}

bool IsHex(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

// Bytes from 0x80 up pass, so UTF-8 text counts as text. UTF-16 text with Latin letters or digits
// does not, because of its zero bytes, until AsUtf8Text has converted it. An empty file passes as
// well.
bool IsTextLike(const std::vector<std::uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](std::uint8_t b) { return b >= 0x20 || b == '\t' || b == '\r' || b == '\n'; });
}

bool IsHexListLine(std::string_view line)
{
    Colour colour{};
    return ParseHexColour(line, colour);
}

// AARRGGBB: the colour after an alpha that the device has no use for.
bool ParsePaintNetLine(std::string_view line, Colour& colour)
{
    // FF102030 gives 16, 32, 48. The alpha is dropped but must still be hexadecimal, and the
    // length is tested first so that both substr calls stay in range.
    return line.size() == 8 && IsHex(line.substr(0, 2)) && ParseHexColour(line.substr(2), colour);
}

// A count that a header line gives: "Columns: 16".
std::size_t HeaderCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : Trimmed(text)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        // Capping at each digit keeps a long number from overflowing: 2000 goes 2, 20, 200 and
        // then 1000. A character that is no digit makes the whole count 0, which Palette takes as
        // none given.
        count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(c - '0'), 1000);
    }
    return count;
}

// Walks the lines after the header once, adding one entry to Names for each one in Colours so that
// the two stay in step. A refused line ends the reading with the colours before it still in the
// palette, so the result counts only when this returns true.
bool ParseGimp(const std::vector<TextLine>& lines, Palette& palette, std::string& error)
{
    if (lines.empty() || lines.front().Text != "GIMP Palette") {
        error = "line 1: not a GIMP palette: its first line is not \"GIMP Palette\"";
        return false;
    }
    // Aseprite writes a fourth column, the alpha, and says so; it is dropped.
    std::size_t channels = 3;
    bool named = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const TextLine& line = lines[i];
        std::string_view rest = line.Text;
        if (rest.starts_with("Channels:")) {
            const std::string_view kind = Trimmed(rest.substr(9));
            if (kind != "RGB" && kind != "RGBA") {
                error = AtLine(line, "the channels are not RGB or RGBA");
                return false;
            }
            // The length of the word is the count of values: RGB gives 3, RGBA gives 4. It holds
            // for the lines that follow.
            channels = kind.size();
            continue;
        }
        // Name and Columns count as headers only before the first colour; later ones fall to the
        // skip below and change nothing.
        if (rest.starts_with("Name:") && palette.Colours.empty()) {
            palette.Name = Trimmed(rest.substr(5));
            continue;
        }
        if (rest.starts_with("Columns:") && palette.Colours.empty()) {
            palette.Columns = HeaderCount(rest.substr(8));
            continue;
        }
        if (rest.empty() || rest.starts_with("#") || rest.starts_with("Name:") || rest.starts_with("Columns:")) {
            continue;
        }
        std::array<std::uint8_t, 4> values{};
        for (std::size_t k = 0; k < channels; ++k) {
            std::uint8_t& value = values.at(k);
            while (!rest.empty() && IsBlank(rest.front())) {
                rest.remove_prefix(1);
            }
            std::size_t digits = 0;
            unsigned number = 0;
            while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
                // The cap keeps a long run of digits from wrapping round to a small value that the
                // range test would let through.
                number = std::min(number * 10 + static_cast<unsigned>(rest[digits] - '0'), 1000U);
                ++digits;
            }
            // A value must end at a blank or at the end of the line: 12a is refused, and so is -1,
            // which has no digit at its start.
            if (digits == 0 || (digits < rest.size() && !IsBlank(rest[digits]))) {
                error = AtLine(line, channels == 4 ? "not a colour line (red, green, blue and alpha from 0 to 255, "
                                                     "then a name)"
                                                   : "not a colour line (red, green and blue from 0 to 255, then a "
                                                     "name)");
                return false;
            }
            if (number > 255) {
                error = AtLine(line, "a value is out of range (0 to 255)");
                return false;
            }
            value = static_cast<std::uint8_t>(number);
            rest.remove_prefix(digits);
        }
        palette.Colours.push_back({values[0], values[1], values[2]});
        palette.Names.emplace_back(Trimmed(rest));
        named = named || !palette.Names.back().empty();
    }
    if (!named) {
        palette.Names.clear();
    }
    return true;
}

// Paint.NET: ";" comments, AARRGGBB; a hex list: RRGGBB, "#" optional.
bool ParseHexLines(const std::vector<TextLine>& lines, bool paintNet, Palette& palette, std::string& error)
{
    for (const TextLine& line : lines) {
        std::string_view text = line.Text;
        if (text.empty() || (paintNet && text.starts_with(";"))) {
            continue;
        }
        Colour colour{};
        const bool read = paintNet ? ParsePaintNetLine(text, colour) : ParseHexColour(text, colour);
        if (!read) {
            error = AtLine(line, paintNet ? "not a colour as AARRGGBB" : "not a colour as RRGGBB or #RRGGBB");
            return false;
        }
        palette.Colours.push_back(colour);
    }
    return true;
}

// Leaves the parsing to the converter's reader, so the tool and the converter agree on the
// colours. The palette gets no names or columns this way.
bool ParseJasc(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& /*note*/, std::string& error)
{
    const PaletteReading reading = ReadPaletteBytes(bytes, false);
    if (!reading.Accepted) {
        error = RefusedReading(reading);
        return false;
    }
    for (std::size_t n = 0; n < reading.Entries; ++n) {
        const auto entry = AreaEntryOf(reading.Area, n);
        palette.Colours.push_back({entry[0], entry[1], entry[2]});
    }
    return true;
}

bool ParseGimpFile(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& /*note*/, std::string& error)
{
    return ParseGimp(LinesOf(bytes), palette, error);
}

bool ParsePaintNet(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& /*note*/, std::string& error)
{
    return ParseHexLines(LinesOf(bytes), true, palette, error);
}

bool ParseHexList(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& /*note*/, std::string& error)
{
    return ParseHexLines(LinesOf(bytes), false, palette, error);
}

std::string_view FirstLine(const std::vector<std::uint8_t>& bytes)
{
    const std::string_view text = TextOf(bytes);
    return text.substr(0, text.find('\n'));
}

// The converter's own marker test, so that what it accepts is JASC-PAL here too.
bool IsJasc(const std::vector<std::uint8_t>& bytes) { return HasPaletteMarker(FirstLine(bytes)); }

bool IsGimp(const std::vector<std::uint8_t>& bytes) { return Trimmed(FirstLine(bytes)) == "GIMP Palette"; }

// The first line of text that is not blank, or nullptr for a file that is not text.
const TextLine* FirstTextLine(const std::vector<std::uint8_t>& bytes, std::vector<TextLine>& lines)
{
    if (!IsTextLike(bytes)) {
        return nullptr;
    }
    lines = LinesOf(bytes);
    const auto found =
        std::find_if(lines.begin(), lines.end(), [](const TextLine& line) { return !line.Text.empty(); });
    // Points into the caller's vector, which must be kept, unchanged, as long as the pointer is
    // used.
    return found == lines.end() ? nullptr : &*found;
}

bool IsPaintNet(const std::vector<std::uint8_t>& bytes)
{
    std::vector<TextLine> lines;
    const TextLine* const first = FirstTextLine(bytes, lines);
    Colour colour{};
    // The first line alone decides. A line of six digits fails the eight that ParsePaintNetLine
    // wants and is left to IsHexList.
    return first != nullptr && (first->Text.starts_with(";") || ParsePaintNetLine(first->Text, colour));
}

bool IsHexList(const std::vector<std::uint8_t>& bytes)
{
    std::vector<TextLine> lines;
    const TextLine* const first = FirstTextLine(bytes, lines);
    return first != nullptr && IsHexListLine(first->Text);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A name as one line of a text file holds it: every control character a blank.
std::string OneLine(std::string_view name)
{
    std::string line(Trimmed(name));
    for (char& c : line) {
        // The cast matters where char is signed: bytes of UTF-8 characters would be negative,
        // count as below 0x20 and turn into blanks. A line break left in a name would start a new
        // line in the file.
        c = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
    return line;
}

// The name a written palette carries: its own, or the one it is given.
std::string NameFor(const Palette& palette, const PaletteWriting& writing)
{
    return OneLine(palette.Name.empty() ? writing.Name : palette.Name);
}

// The text formats' writers: as GIMP and Paint.NET write their files, with
// the tool's mark as a comment, and a hex list as palette sites give them.
bool WriteJasc(const Palette& palette, const PaletteWriting& writing, std::string& bytes, std::string& /*error*/)
{
    bytes = JascTextOf(palette.Colours, writing.Verb);
    return true;
}

bool WriteGimp(const Palette& palette, const PaletteWriting& writing, std::string& bytes, std::string& /*error*/)
{
    // The mark stands on the fourth line, within the eight that MarkedBy looks at; NameFor keeps
    // the name to one line, so it cannot push the mark down. A column count of 0 means none is
    // known, and 16 is written.
    bytes = "GIMP Palette\nName: " + NameFor(palette, writing) +
            "\nColumns: " + std::to_string(palette.Columns != 0 ? palette.Columns : 16) + "\n# " +
            ToolMark(writing.Verb) + "\n#\n";
    for (std::size_t n = 0; n < palette.Colours.size(); ++n) {
        const Colour& c = palette.Colours[n];
        std::array<char, 32> values{};
        std::snprintf(values.data(), values.size(), "%3d %3d %3d\t", c.Red, c.Green, c.Blue);
        const std::string name = OneLine(ColourName(palette, n));
        bytes += values.data() + (name.empty() ? "Index " + std::to_string(n) : name) + "\n";
    }
    return true;
}

bool WritePaintNet(const Palette& palette, const PaletteWriting& writing, std::string& bytes, std::string& /*error*/)
{
    bytes = "; paint.net Palette File\r\n; " + ToolMark(writing.Verb) +
            "\r\n; Palette Name: " + NameFor(palette, writing) +
            "\r\n; Colors: " + std::to_string(palette.Colours.size()) + "\r\n";
    for (const Colour& c : palette.Colours) {
        // Drops the first character of FormatHex's text and puts a full alpha in front, the order
        // ParsePaintNetLine reads: 16, 32, 48 becomes FF102030.
        bytes += "FF" + FormatHex(c).substr(1) + "\r\n";
    }
    return true;
}

bool WriteHexList(const Palette& palette, const PaletteWriting& /*writing*/, std::string& bytes, std::string& /*error*/)
{
    bytes.clear();
    for (const Colour& c : palette.Colours) {
        std::string hex = FormatHex(c).substr(1);
        std::transform(hex.begin(), hex.end(), hex.begin(), AsciiLower);
        bytes += hex + "\n";
    }
    return true;
}

// Whether one of the first lines, before the colours, is the tool's mark:
// "# sovrelin-tool ..." in GIMP's, "; sovrelin-tool ..." in Paint.NET's.
bool MarkedBy(const std::vector<std::uint8_t>& head, std::string_view comment)
{
    const std::vector<TextLine> lines = LinesOf(head);
    // An empty verb leaves the mark ending in a blank, so it matches whatever verb follows, but
    // not a longer word such as sovrelin-toolbox.
    const std::string mark = std::string(comment) + " " + ToolMark("");
    return std::any_of(lines.begin(),
                       lines.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, lines.size())),
                       [&](const TextLine& line) { return line.Text.starts_with(mark); });
}

bool GimpMarked(const std::vector<std::uint8_t>& head) { return MarkedBy(head, "#"); }
bool PaintNetMarked(const std::vector<std::uint8_t>& head) { return MarkedBy(head, ";"); }

}  // namespace

// Built once, on the first call, and constant from then on, so pointers and references to its rows
// stay good. Recognition goes from top to bottom, so a row that recognises loosely belongs below
// the stricter ones. FormatRowOf falls back on the first row.
const std::vector<FormatRow>& FormatTable()
{
    static const std::vector<FormatRow> formats{
        {PaletteFormat::Jasc, "jasc", "JASC-PAL palette", IsJasc, ParseJasc, "pal", false, WriteJasc, JascMarked},
        {PaletteFormat::Gimp, "gpl", "GIMP palette", IsGimp, ParseGimpFile, "gpl", false, WriteGimp, GimpMarked},
        {PaletteFormat::PaintNet, "paintnet", "Paint.NET palette", IsPaintNet, ParsePaintNet, "txt", false,
         WritePaintNet, PaintNetMarked},
        {PaletteFormat::HexList, "hex", "hex list", IsHexList, ParseHexList, "hex", false, WriteHexList, nullptr},
        {PaletteFormat::SwatchExchange, "ase", "Adobe swatch exchange", IsAdobeSwatchExchange, ParseAdobeSwatchExchange,
         "ase", true, WriteAdobeSwatchExchange, AdobeSwatchExchangeMarked},
        {PaletteFormat::PhotoshopSwatches, "aco", "Photoshop swatches", IsPhotoshopSwatches, ParsePhotoshopSwatches,
         "aco", true, WritePhotoshopSwatches, nullptr},
        {PaletteFormat::PaletteImage, "png", "palette image", IsPaletteImage, ParsePaletteImage, "png", true,
         WritePaletteImage, PaletteImageMarked},
        // GIMP reads a RIFF palette's every four bytes after its header as
        // colours, so it has no room for a chunk of the tool's own.
        {PaletteFormat::Riff, "riff", "RIFF palette", IsRiff, ParseRiff, "riff", true, WriteRiff, nullptr},
        // Last: a list of 96 hex colours is 768 bytes too, and so can a RIFF palette be.
        {PaletteFormat::AdobeTable, "act", "Adobe colour table", IsAct, ParseAct, "act", true, WriteAct, nullptr},
    };
    return formats;
}

std::string ToolMark(std::string_view verb) { return "sovrelin-tool " + std::string(verb); }

std::string_view ColourName(const Palette& palette, std::size_t n)
{
    // The bound also covers a palette without names. The view points into the palette and lasts no
    // longer than its names.
    return n < palette.Names.size() ? std::string_view(palette.Names[n]) : std::string_view();
}

const FormatRow* FormatOfName(std::string_view name)
{
    const std::string extension = ExtensionOf(name);
    for (const FormatRow& row : FormatTable()) {
        if (!row.Extension.empty() && row.Extension == extension) {
            return &row;
        }
    }
    return nullptr;
}

const FormatRow& OutputFormatFor(std::string_view out, PaletteFormat to)
{
    if (to != PaletteFormat::Unknown) {
        return FormatRowOf(to);
    }
    const FormatRow* const named = out == StandardInputName ? nullptr : FormatOfName(out);
    return named != nullptr ? *named : FormatRowOf(PaletteFormat::Jasc);
}

const FormatRow* FormatNamed(std::string_view option)
{
    for (const FormatRow& row : FormatTable()) {
        // Giving both ends of both ranges makes a difference in length a mismatch, so gp does not
        // find gpl. Only the typed name is lowered; the Option in a row must be lower case
        // already.
        if (std::equal(row.Option.begin(), row.Option.end(), option.begin(), option.end(),
                       [](char a, char b) { return a == AsciiLower(b); })) {
            return &row;
        }
    }
    return nullptr;
}

const FormatRow& FormatRowOf(PaletteFormat format)
{
    for (const FormatRow& row : FormatTable()) {
        if (row.Format == format) {
            return row;
        }
    }
    // Reached for Unknown, which has no row: the answer is then the JASC-PAL row, so callers that
    // must tell Unknown apart test for it beforehand, as ParsePalette does.
    return FormatTable().front();
}

bool AsUtf8Text(std::vector<std::uint8_t>& bytes, std::string& error)
{
    const bool little = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool big = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (!little && !big) {
        return true;
    }
    if (bytes.size() % 2 != 0) {
        error = "byte " + std::to_string(bytes.size() - 1) + ": the UTF-16 text is cut short in a character";
        return false;
    }
    const auto unit = [&](std::size_t at) {
        return static_cast<std::uint32_t>(little ? bytes[at] | bytes[at + 1] << 8U : bytes[at] << 8U | bytes[at + 1]);
    };
    std::string text;
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200,
        // which is 0x1F600. The size is tested before the second unit is read. A surrogate without
        // its partner goes to AppendUtf8 as it stands.
        if (code >= 0xD800 && code < 0xDC00 && at + 4 <= bytes.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10U) + (unit(at + 2) - 0xDC00);
            at += 2;
        }
        AppendUtf8(text, code);
    }
    // The text is built apart because it can outgrow the source: a character of two bytes in
    // UTF-16 may take three in UTF-8.
    bytes.assign(text.begin(), text.end());
    return true;
}

std::string UnknownFormatReason(const std::vector<std::uint8_t>& bytes)
{
    std::string other = KnownOtherKind(bytes);
    if (!other.empty()) {
        return other;
    }
    std::vector<std::string_view> names;
    for (const FormatRow& row : FormatTable()) {
        names.push_back(row.Title);
    }
    const std::string titles = Joined(names, ", ");
    std::string reason = "not a palette format sovrelin-tool recognises (" + titles + ")";
    // A name helps only where one of the readers would take the file as it is.
    for (const FormatRow& row : FormatTable()) {
        // Fresh for each row, as a reader that fails may leave colours behind.
        Palette palette;
        std::string note;
        std::string error;
        // A reader can succeed without finding a colour, as the hex list's does on an empty file,
        // so the colours are checked too.
        if (row.Parse(bytes, palette, note, error) && !palette.Colours.empty()) {
            return reason + "; it reads as a " + std::string(row.Title) + ": name it with --format " +
                   std::string(row.Option);
        }
    }
    if (IsTextLike(bytes)) {
        const std::vector<TextLine> lines = LinesOf(bytes);
        const auto first = std::find_if(lines.begin(), lines.end(), [](const TextLine& l) { return !l.Text.empty(); });
        if (first != lines.end()) {
            reason += "; its first line is " + QuotedPrintable(first->Text);
        }
    }
    return reason;
}

PaletteFormat RecogniseFormat(const std::vector<std::uint8_t>& bytes)
{
    for (const FormatRow& row : FormatTable()) {
        if (row.Recognise(bytes)) {
            return row.Format;
        }
    }
    return PaletteFormat::Unknown;
}

bool ParsePalette(PaletteFormat format, const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& error,
                  std::string* note)
{
    // The readers add to what is there, so colours left from an earlier use would stay in front of
    // the new ones.
    palette = Palette{};
    if (format == PaletteFormat::Unknown) {
        error = "not a format this parser reads";
        return false;
    }
    std::string said;
    const bool parsed = FormatRowOf(format).Parse(bytes, palette, said, error);
    if (note != nullptr) {
        *note = said;
    }
    return parsed;
}

namespace {

// Larger than any palette a paint program writes, and small enough to hold.
constexpr std::size_t MaxPaletteFileBytes = 64UL << 20U;

// The format of a file's bytes, named or recognised: a binary format by its
// structure, before any text, as its first bytes may look like a byte-order
// mark (an ACT whose first colour is 255 254 0); UTF-16 text turned into the
// UTF-8 that every text format reads. An ACT is told by its length alone, so
// a UTF-16 text of that length is text where its text is a palette format's.
// False for UTF-16 text that is cut short, with the reason.
bool RecogniseFile(std::vector<std::uint8_t>& bytes, PaletteFormat named, PaletteFormat& found, std::string& error)
{
    found = named != PaletteFormat::Unknown ? named : RecogniseFormat(bytes);
    const bool binary = found != PaletteFormat::Unknown && FormatRowOf(found).Binary;
    const bool byLength = named == PaletteFormat::Unknown && found == PaletteFormat::AdobeTable;
    if (binary && !byLength) {
        return true;
    }
    // Converted in a copy, because the bytes must stay as they are if the file turns out to be an
    // ACT after all.
    std::vector<std::uint8_t> text = bytes;
    if (!AsUtf8Text(text, error)) {
        // Binary at this point means an ACT recognised by length, which is no worse for failing as
        // UTF-16, so the reason is dropped and the result is success.
        if (binary) {
            error.clear();
        }
        return binary;
    }
    if (binary) {
        // Equal bytes mean there was no byte-order mark and nothing new to recognise. Otherwise a
        // UTF-16 hex list of 768 bytes, the mark and 383 units, comes out here as a text format
        // and takes the place of the ACT.
        const PaletteFormat inText = text == bytes ? PaletteFormat::Unknown : RecogniseFormat(text);
        if (inText == PaletteFormat::Unknown || FormatRowOf(inText).Binary) {
            return true;
        }
        found = inText;
    } else if (named == PaletteFormat::Unknown) {
        // The first recognition saw the UTF-16 bytes; this one sees the text the reader will get.
        found = RecogniseFormat(text);
    }
    bytes = std::move(text);
    return true;
}

}  // namespace

bool ReadPaletteOfAnyFormat(const std::string& name, PaletteFormat format, Palette& palette, PaletteFormat& found,
                            std::string& error, std::string* note)
{
    std::vector<std::uint8_t> bytes;
    // One byte above the limit is asked for, so that the size test below can tell a file of
    // exactly 64 MiB, which is accepted, from a longer one.
    if (!ReadInputFile(name, MaxPaletteFileBytes + 1, bytes, error)) {
        return false;
    }
    if (bytes.size() > MaxPaletteFileBytes) {
        error = Shown(name) + ": too large for a palette file";
        return false;
    }
    // Must come before parsing, as it may replace the bytes with their UTF-8 form, which the
    // reader and UnknownFormatReason then work on.
    if (!RecogniseFile(bytes, format, found, error)) {
        error = Shown(name) + ": " + error;
        return false;
    }
    if (found == PaletteFormat::Unknown) {
        error = Shown(name) + ": " + UnknownFormatReason(bytes);
        return false;
    }
    std::string said;
    if (!ParsePalette(found, bytes, palette, error, &said)) {
        error = Shown(name) + ": " + error + " (format: " + std::string(FormatRowOf(found).Title) + ")";
        return false;
    }
    if (note != nullptr) {
        *note = said.empty() ? std::string() : Shown(name) + ": " + said + "\n";
    }
    // A file with a header and no colours can parse without error and is turned away here, so
    // success means at least one colour.
    if (palette.Colours.empty()) {
        error = Shown(name) + ": the palette holds no colours";
        return false;
    }
    return true;
}

}  // namespace sovrelin::tool
