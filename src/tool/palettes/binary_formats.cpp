/*
 * Recognises, reads and writes five binary palette formats: Adobe colour tables, RIFF palettes,
 * Adobe Swatch Exchange, Photoshop swatches and PNG images. Each has a quick test on the bytes, a
 * parser that fills a Palette or returns false with a reason, and a writer that builds the file in
 * a string. The two swatch formats are read in two passes, records first and conversion to RGB
 * after, and the entries that had to be clamped are listed in the note. The swatch exchange and
 * PNG writers also leave the verb's mark, which the two Marked functions look for;
 * ParsePaletteImage depends on it to keep repeated colours.
 */
#include "tool/palettes/binary_formats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "tool/base/byte_order.h"
#include "tool/base/tool_text.h"
#include "tool/colour/colour_models.h"
#include "tool/colour/colour_space.h"
#include "tool/pictures/picture.h"
#include "tool/pictures/png_encoder.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t ActColours = 256;
constexpr std::size_t ActTableBytes = ActColours * 3;
// 768 bytes of colours, or 772 with a trailer whose first two bytes are the big-endian count of
// colours in use.
constexpr std::size_t ActWithCountBytes = ActTableBytes + 4;
constexpr std::uint16_t RiffPaletteVersion = 0x0300;

constexpr std::uint16_t AseColourBlock = 0x0001;
constexpr std::uint16_t AseGroupStart = 0xC001;
constexpr std::uint16_t AseGroupEnd = 0xC002;
// Two bytes of colour space and four values of two bytes each. A name, where there is one, comes
// after these and is not counted here.
constexpr std::size_t AcoRecordBytes = 10;

// The view points into bytes and is valid only while that vector is alive and unchanged. Nothing
// is checked here: the caller makes sure that at + size lies within the buffer.
std::string_view TextAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size)
{
    return {reinterpret_cast<const char*>(bytes.data()) + at, size};
}

bool StartsWith(const std::vector<std::uint8_t>& bytes, std::string_view magic)
{
    // The size is compared first, so TextAt is never asked for more than a short file holds.
    return bytes.size() >= magic.size() && TextAt(bytes, 0, magic.size()) == magic;
}

// The model's name as Adobe spells it; some writers put "GRAY" for "Gray".
std::string_view AseModel(std::string_view name) { return name == "GRAY" ? "Gray" : name; }

// The colour models the tool reads: a model's values, 0 to 1 (Lab's L as a
// fraction of 100, a and b as they are), as one colour, and the range each
// value has in the format.
struct AseModelRow {
    // Four characters as they stand in the file, trailing space included, because the parser
    // compares all four bytes of the model field.
    std::string_view Name;
    std::size_t Values;
    // Low and High are used only for the first Values slots; the zeros after them are filler that
    // the clamping loop never reaches.
    std::array<double, 4> Low;
    std::array<double, 4> High;
    // Takes values already clamped to Low and High. The lambdas capture nothing, which lets them
    // become plain function pointers in a constexpr table.
    Colour (*Convert)(const std::array<double, 4>& v);
};
constexpr AseModelRow AseModels[] = {
    {"RGB ",
     3,
     {0, 0, 0, 0},
     {1, 1, 1, 0},
     [](const std::array<double, 4>& v) {
         return Colour{ChannelOf(v[0]), ChannelOf(v[1]), ChannelOf(v[2])};
     }},
    {"Gray",
     1,
     {0, 0, 0, 0},
     {1, 0, 0, 0},
     [](const std::array<double, 4>& v) {
         return Colour{ChannelOf(v[0]), ChannelOf(v[0]), ChannelOf(v[0])};
     }},
    {"CMYK",
     4,
     {0, 0, 0, 0},
     {1, 1, 1, 1},
     [](const std::array<double, 4>& v) { return ColourOfCmyk(v[0], v[1], v[2], v[3]); }},
    {"LAB ",
     3,
     {0, -128, -128, 0},
     {1, 128, 128, 0},
     [](const std::array<double, 4>& v) {
         // L is kept as a fraction in the table's range and scaled back here: 0.5 becomes L 50,
         // while a and b pass through unchanged.
         return ColourOfLabD50({v[0] * 100, v[1], v[2]});
     }},
};

// One colour entry as the file holds it.
struct AseEntry {
    // Points into the static AseModels table, so copies of an entry stay valid. It is null until
    // ParseAseColour succeeds, and only entries that succeeded are collected, which is why later
    // code follows it without a check.
    const AseModelRow* Model = nullptr;
    std::array<double, 4> Values{};
    std::string Name;
};

// A name of `units` UTF-16 code units, big-endian, at `at`, as UTF-8, its
// closing zero and whatever follows it dropped; the caller has checked that
// the bytes are there.
std::string Utf16Name(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t units)
{
    std::string name;
    for (std::size_t k = 0; k < units; ++k) {
        char32_t code = BigEndian(bytes, at + 2 * k, 2);
        if (code == 0) {
            break;
        }
        // A high surrogate is joined with the low one after it, and the k + 1 test keeps that
        // second read inside the name. 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, and the extra step of k skips the unit just used.
        if (code >= 0xD800 && code < 0xDC00 && k + 1 < units) {
            const char32_t low = BigEndian(bytes, at + 2 * (k + 1), 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10U) + (low - 0xDC00);
                ++k;
            }
        }
        AppendUtf8(name, code);
    }
    return name;
}

// A group start's name, empty where its block cannot hold the name it says.
std::string GroupName(const std::vector<std::uint8_t>& bytes, std::size_t block, std::size_t end)
{
    // Skips the block's header, a two-byte type and a four-byte length, to reach the name's length
    // field.
    const std::size_t at = block + 6;
    if (at + 2 > end) {
        return {};
    }
    const std::size_t units = BigEndian(bytes, at, 2);
    // The name must fit in its own block, not merely in the file: 5 units need 2 + 10 bytes after
    // the header. A name that does not fit counts as empty rather than as an error, so a damaged
    // group name does not stop the colours from being read.
    return at + 2 + 2 * units <= end ? Utf16Name(bytes, at + 2, units) : std::string();
}

// Reads one colour block's body, from at up to end: name, four-byte model, then one big-endian
// float per value. Each part is checked against end before it is read, and the caller has already
// checked end against the file. Values are stored as found; scaling and clamping wait until all
// blocks are known.
bool ParseAseColour(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t end, AseEntry& entry,
                    std::string& error)
{
    if (at + 2 > end) {
        error = AtByte(at, "the colour entry is cut short");
        return false;
    }
    // The name: its length in UTF-16 code units, then the name.
    const std::size_t model = at + 2 + 2 * static_cast<std::size_t>(BigEndian(bytes, at, 2));
    // The name's length is variable, so the model's place depends on it. A name of 4 units puts
    // the model at at + 10 and the first value at at + 14.
    if (model + 4 > end) {
        error = AtByte(at, "the colour entry is cut short");
        return false;
    }
    entry.Name = Utf16Name(bytes, at + 2, BigEndian(bytes, at, 2));
    const std::string_view name = AseModel(TextAt(bytes, model, 4));
    const auto* const row = std::find_if(std::begin(AseModels), std::end(AseModels),
                                         [&](const AseModelRow& known) { return known.Name == name; });
    if (row == std::end(AseModels)) {
        std::string shown(name);
        // The model comes straight from the file, so bytes outside printable ASCII are replaced
        // before they go into the message.
        for (char& c : shown) {
            c = c >= 0x20 && c < 0x7F ? c : '?';
        }
        error = AtByte(model, "colour model '" + shown + "' is not one sovrelin-tool reads (RGB, CMYK, LAB, Gray)");
        return false;
    }
    const std::size_t count = row->Values;
    if (model + 4 + 4 * count > end) {
        error = AtByte(model + 4, "the colour's values are cut short");
        return false;
    }
    entry.Model = row;
    for (std::size_t k = 0; k < count; ++k) {
        const auto value = std::bit_cast<float>(BigEndian(bytes, model + 4 + 4 * k, 4));
        // This has to be caught before the clamping: comparisons with NaN are false, so a clamp
        // would let it through to the colour conversion, and an infinite value would pass as an
        // ordinary one at the end of its range.
        if (!std::isfinite(value)) {
            error = AtByte(model + 4 + 4 * k, "a colour value is not a number (NaN or infinite)");
            return false;
        }
        entry.Values.at(k) = value;
    }
    return true;
}

// Entries counted from 1, runs joined: "2-13, 15".
std::string EntryList(const std::vector<std::size_t>& entries)
{
    std::string list;
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i;
        while (j + 1 < entries.size() && entries[j + 1] == entries[j] + 1) {
            ++j;
        }
        list += (list.empty() ? "" : ", ") + std::to_string(entries[i] + 1) +
                (j > i ? "-" + std::to_string(entries[j] + 1) : std::string());
        i = j + 1;
    }
    return list;
}

// Empty when nothing was clamped, which ParseAdobeSwatchExchange uses to decide whether a
// separator is needed.
std::string ClampedNote(const std::vector<std::size_t>& clamped)
{
    if (clamped.empty()) {
        return {};
    }
    return Plural(clamped.size(), "entry", "entries") + " " + EntryList(clamped) +
           ": values outside the format's range, clamped";
}

// A swatch record with its 16-bit words as stored. Whether a word is signed, and what its full
// scale is, depends on Space, so that is settled in AcoToColour.
struct AcoColour {
    std::uint16_t Space;
    std::array<std::uint16_t, 4> Values;
};

// Lab's L runs from 0 to 10000, a and b from -12800 to 12700; grey from 0 to
// 10000. Other writers' values beyond those are clamped, and outside is set.
bool AcoToColour(const AcoColour& entry, std::size_t at, Colour& colour, bool& outside, std::string& error)
{
    std::array<std::uint16_t, 4> w = entry.Values;
    // Clamps one word in place. A signed value goes back as its 16-bit pattern, so the Lab case
    // has to cast it again: 0xCD38 is -13000, is kept as -12800 (0xCE00), and becomes -128 after
    // division by 100. The flag outside is only ever raised here, so one bad value among several
    // is enough to report the entry.
    const auto clampTo = [&](std::size_t k, int low, int high, bool signedValue) {
        const int value = signedValue ? static_cast<std::int16_t>(w.at(k)) : w.at(k);
        const int kept = std::clamp(value, low, high);
        outside = outside || kept != value;
        w.at(k) = static_cast<std::uint16_t>(kept);
    };
    if (entry.Space == 7) {
        clampTo(0, 0, 10000, false);
        clampTo(1, -12800, 12700, true);
        clampTo(2, -12800, 12700, true);
    } else if (entry.Space == 8) {
        clampTo(0, 0, 10000, false);
    }
    const auto fraction = [](std::uint16_t value) { return value / 65535.0; };
    switch (entry.Space) {
    case 0: colour = {ChannelOf(fraction(w[0])), ChannelOf(fraction(w[1])), ChannelOf(fraction(w[2]))}; return true;
    // Hue is divided by 65536, not 65535, because it is an angle: the largest word stays just
    // short of a full turn instead of landing on red again.
    case 1: colour = ColourOfHsb(w[0] / 65536.0, fraction(w[1]), fraction(w[2])); return true;
    // Each value is 1 - ink: 0 is full ink.
    case 2:
        colour = ColourOfCmyk(1 - fraction(w[0]), 1 - fraction(w[1]), 1 - fraction(w[2]), 1 - fraction(w[3]));
        return true;
    case 7:
        colour = ColourOfLabD50(
            {w[0] / 100.0, static_cast<std::int16_t>(w[1]) / 100.0, static_cast<std::int16_t>(w[2]) / 100.0});
        return true;
    case 8: {
        // The word measures ink, so it is turned round: 2500 is a quarter black and gives 0.75 of
        // full brightness.
        const std::uint8_t grey = ChannelOf(1 - w[0] / 10000.0);  // 0 white, 10000 black
        colour = {grey, grey, grey};
        return true;
    }
    default: break;
    }
    // Indexed by the colour space's number. An empty name means that the message gives the number
    // alone, as it does for numbers beyond the table.
    constexpr std::array<std::string_view, 16> names{
        "", "", "", "Pantone", "Focoltone", "Trumatch", "Toyo", "", "", "wide CMYK", "HKS", "DIC", "", "", "Anpa", ""};
    const std::string_view known = entry.Space < names.size() ? names.at(entry.Space) : "";
    error = AtByte(at, "colour space " + std::to_string(entry.Space) +
                           (known.empty() ? std::string() : " (" + std::string(known) + ")") +
                           " cannot be converted to RGB; save the swatches in RGB from Photoshop");
    return false;
}

// One section: a version, a count, and the records, names after each in version 2.
bool AcoSection(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::vector<AcoColour>& entries,
                std::vector<std::size_t>& offsets, std::vector<std::string>& names, std::string& error)
{
    const std::uint32_t version = BigEndian(bytes, at, 2);
    const std::size_t count = BigEndian(bytes, at + 2, 2);
    at += 4;
    for (std::size_t n = 0; n < count; ++n) {
        if (at + AcoRecordBytes > bytes.size()) {
            error = AtByte(at, "the swatches are cut short: " + std::to_string(count) +
                                   " colours, and the file "
                                   "ends in colour " +
                                   std::to_string(n + 1));
            return false;
        }
        offsets.push_back(at);
        entries.push_back({static_cast<std::uint16_t>(BigEndian(bytes, at, 2)),
                           {static_cast<std::uint16_t>(BigEndian(bytes, at + 2, 2)),
                            static_cast<std::uint16_t>(BigEndian(bytes, at + 4, 2)),
                            static_cast<std::uint16_t>(BigEndian(bytes, at + 6, 2)),
                            static_cast<std::uint16_t>(BigEndian(bytes, at + 8, 2))}});
        at += AcoRecordBytes;
        if (version == 2) {
            // The order matters: the name's length is read only once its four bytes are known to
            // exist. It is widened before doubling, so that a huge claimed length cannot wrap in
            // 32 bits and appear to fit.
            if (at + 4 > bytes.size() ||
                at + 4 + 2 * static_cast<std::size_t>(BigEndian(bytes, at, 4)) > bytes.size()) {
                error = AtByte(at, "the name of colour " + std::to_string(n + 1) + " is cut short");
                return false;
            }
            const std::size_t units = BigEndian(bytes, at, 4);
            names.push_back(Utf16Name(bytes, at + 4, units));
            at += 4 + 2 * units;
        }
    }
    return true;
}

}  // namespace

// The format has no signature, so the length is the only evidence: content of exactly 768 or 772
// bytes passes, whatever it holds.
bool IsAct(const std::vector<std::uint8_t>& bytes)
{
    return bytes.size() == ActTableBytes || bytes.size() == ActWithCountBytes;
}

bool ParseAct(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& /*note*/, std::string& error)
{
    if (bytes.size() != ActTableBytes && bytes.size() != ActWithCountBytes) {
        // The error points to where the file ends if it is short, otherwise to the end of the
        // table. A file of 700 bytes is reported at 700 as cut short, one of 770 at 768 without
        // those words.
        const std::size_t at = std::min(bytes.size(), ActTableBytes);
        error =
            AtByte(at, "an Adobe colour table is 768 bytes, or 772 with its count, and this file is " +
                           std::to_string(bytes.size()) + (bytes.size() < ActTableBytes ? ": it is cut short" : ""));
        return false;
    }
    std::size_t count = ActColours;
    if (bytes.size() == ActWithCountBytes) {
        // Big-endian, as elsewhere in Adobe's formats. With a count of 16 only the first 48 bytes
        // become colours and the rest of the table is ignored; without a count all 256 entries are
        // taken, padding included.
        count = static_cast<std::size_t>(bytes[ActTableBytes]) << 8U | bytes[ActTableBytes + 1];
        if (count > ActColours) {
            error = AtByte(ActTableBytes, "the count of colours in use is " + std::to_string(count) +
                                              ", more than the 256 the table holds");
            return false;
        }
    }
    for (std::size_t n = 0; n < count; ++n) {
        palette.Colours.push_back({bytes[3 * n], bytes[3 * n + 1], bytes[3 * n + 2]});
    }
    return true;
}

bool IsRiff(const std::vector<std::uint8_t>& bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Bytes 4 to 7 hold the RIFF length, which takes no part in recognition. The size test comes
    // first because substr throws when its start lies beyond the text.
    return text.size() >= 12 && text.starts_with("RIFF") && text.substr(8, 4) == "PAL ";
}

bool ParseRiff(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& /*note*/, std::string& error)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (bytes.size() < 12 || !text.starts_with("RIFF") || text.substr(8, 4) != "PAL ") {
        error = AtByte(0, "not a RIFF palette: it does not begin with \"RIFF\" and \"PAL \"");
        return false;
    }
    std::size_t at = 12;
    // Walks the chunks after the 12-byte header until the first data chunk, which decides the
    // result; later chunks are not looked at. The condition guarantees a whole chunk header, four
    // bytes of name and four of length.
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = LittleEndian(bytes, at + 4, 4);
        if (text.substr(at, 4) != "data") {
            // A chunk of 5 bytes takes 8 + 5 + 1 = 14. A length that leads past the end simply
            // ends the loop, and the file is refused for having no data chunk.
            at += 8 + std::size_t{size} + (size & 1U);  // chunks are padded to an even length, and may claim any
            continue;
        }
        const std::size_t data = at + 8;
        if (size < 4 || data + 4 > bytes.size()) {
            error = AtByte(data, "the data chunk is cut short");
            return false;
        }
        const std::uint32_t version = LittleEndian(bytes, data, 2);
        if (version != RiffPaletteVersion) {
            error = AtByte(data, "the palette's version is " + std::to_string(version) + ", not 768 (0x0300)");
            return false;
        }
        const std::size_t count = LittleEndian(bytes, data + 2, 2);
        // The count is held against both the chunk's own length and the bytes really present,
        // since either may be wrong. 256 entries need a chunk of at least 1028 bytes.
        if (4 + 4 * count > size || data + 4 + 4 * count > bytes.size()) {
            error = AtByte(data + 4, std::to_string(count) + " entries need " + std::to_string(4 * count) +
                                         " bytes, and the file is cut short before them");
            return false;
        }
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t entry = data + 4 + 4 * n;
            // Entries are four bytes long; the fourth holds flags and is passed over.
            palette.Colours.push_back({bytes[entry], bytes[entry + 1], bytes[entry + 2]});
        }
        return true;
    }
    error = AtByte(bytes.size(), "no data chunk: the file is cut short or is not a palette");
    return false;
}

// Read by the converter's own reader, so that the colours are the ones it would take.
bool IsAdobeSwatchExchange(const std::vector<std::uint8_t>& bytes) { return StartsWith(bytes, "ASEF"); }

bool ParseAdobeSwatchExchange(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& note,
                              std::string& error)
{
    // The message points to byte 4 when the file is long enough, and to its end when it is shorter
    // than that.
    if (bytes.size() < 12 || !IsAdobeSwatchExchange(bytes)) {
        error = AtByte(std::min<std::size_t>(bytes.size(), 4),
                       "not an Adobe swatch file: it does not begin with "
                       "\"ASEF\", a version and a count of blocks");
        return false;
    }
    // The block count from the file only bounds the loop. Nothing is allocated from it, and each
    // pass needs six more bytes to be present, so an absurd count ends in an error rather than a
    // long run.
    const std::size_t blocks = BigEndian(bytes, 8, 4);
    std::size_t at = 12;
    std::vector<AseEntry> entries;
    for (std::size_t block = 0; block < blocks; ++block) {
        if (at + 6 > bytes.size()) {
            error =
                AtByte(at, "block " + std::to_string(block + 1) + " of " + std::to_string(blocks) + " is cut short");
            return false;
        }
        const std::uint32_t type = BigEndian(bytes, at, 2);
        const std::size_t end = at + 6 + BigEndian(bytes, at + 2, 4);
        if (end > bytes.size()) {
            error = AtByte(at, "block " + std::to_string(block + 1) + " of " + std::to_string(blocks) +
                                   " runs past the end of the file");
            return false;
        }
        // Groups are flattened: their starts and ends are passed over, their
        // colours kept in order; the first group's name, but for the tool's
        // mark, is the palette's.
        if (type == AseColourBlock) {
            AseEntry entry;
            if (!ParseAseColour(bytes, at + 6, end, entry, error)) {
                return false;
            }
            entries.push_back(entry);
        } else if (type == AseGroupStart) {
            const std::string name = GroupName(bytes, at, end);
            // The first name that is neither empty nor the tool's mark wins, and a name already in
            // the palette is kept. Without the mark test, a file written by this tool would come
            // back named after the mark in its leading group.
            if (palette.Name.empty() && !name.starts_with(ToolMark(""))) {
                palette.Name = name;
            }
        } else if (type != AseGroupEnd) {
            error = AtByte(at, "block type 0x" + HexDigits(type, 4) + " is not a colour or a group");
            return false;
        }
        // Moves on by the block's stated length, not by what was parsed, so extra bytes after a
        // colour's values, such as its swatch type, are skipped.
        at = end;
    }
    // GIMP writes Lab's L from 0 to 100, not as a fraction: when every L of
    // the file lies above 1 and at most 100, that is how it is read.
    const auto isLab = [](const AseEntry& entry) { return entry.Model->Name == "LAB "; };
    // The choice is made for the whole file, which is why no entry is converted until all are
    // read. L values of 53 and 100 are taken as percentages, but with a 0.5 among them all stay
    // fractions. The any_of is needed because all_of also holds for a file without Lab entries,
    // which would then get the note about L.
    const bool unscaledL = std::any_of(entries.begin(), entries.end(), isLab) &&
                           std::all_of(entries.begin(), entries.end(), [&](const AseEntry& entry) {
                               return !isLab(entry) || (entry.Values[0] > 1 && entry.Values[0] <= 100);
                           });
    std::vector<std::size_t> clamped;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        AseEntry& entry = entries[n];
        // This must come before the clamping: the table's upper limit for L is 1, so an L of 53
        // would be cut to 1, which is white, instead of becoming 0.53.
        if (unscaledL && isLab(entry)) {
            entry.Values[0] /= 100;
        }
        bool outside = false;
        for (std::size_t k = 0; k < entry.Model->Values; ++k) {
            const double value = std::clamp(entry.Values.at(k), entry.Model->Low.at(k), entry.Model->High.at(k));
            outside = outside || value != entry.Values.at(k);
            entry.Values.at(k) = value;
        }
        if (outside) {
            clamped.push_back(n);
        }
        // Colours and Names are filled side by side, an empty name included, so that index n means
        // the same swatch in both.
        palette.Colours.push_back(entry.Model->Convert(entry.Values));
        palette.Names.push_back(entry.Name);
    }
    note = unscaledL ? "its Lab L values run from 0 to 100, as GIMP writes them, and were read so" : "";
    const std::string clampedNote = ClampedNote(clamped);
    note += (note.empty() || clampedNote.empty() ? "" : "; ") + clampedNote;
    return true;
}

bool IsPhotoshopSwatches(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 4) {
        return false;
    }
    const std::uint32_t version = BigEndian(bytes, 0, 2);
    const std::size_t count = BigEndian(bytes, 2, 2);
    // Every record of the first section holds a colour space under 16.
    if ((version != 1 && version != 2) || (version == 1 && bytes.size() < 4 + AcoRecordBytes * count)) {
        return false;
    }
    for (std::size_t n = 0, at = 4; n < count && at + 2 <= bytes.size() && version == 1; ++n, at += AcoRecordBytes) {
        if (BigEndian(bytes, at, 2) >= 16) {
            return false;
        }
    }
    // A count of zero is believed only when the file is nothing but the four-byte header;
    // otherwise a longer file that happens to begin with these bytes would be claimed.
    return count > 0 || bytes.size() == 4;
}

bool ParsePhotoshopSwatches(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& note,
                            std::string& error)
{
    if (bytes.size() < 4 || (BigEndian(bytes, 0, 2) != 1 && BigEndian(bytes, 0, 2) != 2)) {
        error = AtByte(0, "not a Photoshop swatch file: it does not begin with version 1 or 2");
        return false;
    }
    std::vector<AcoColour> entries;
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    if (!AcoSection(bytes, at, entries, offsets, palette.Names, error)) {
        return false;
    }
    // A version 1 section may be followed by the same colours with names; those are read instead.
    if (BigEndian(bytes, 0, 2) == 1 && at + 4 <= bytes.size() && BigEndian(bytes, at, 2) == 2) {
        entries.clear();
        offsets.clear();
        palette.Names.clear();
        if (!AcoSection(bytes, at, entries, offsets, palette.Names, error)) {
            return false;
        }
    }
    std::vector<std::size_t> clamped;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        Colour colour{};
        bool outside = false;
        // An entry in a colour space that cannot be converted fails the whole file instead of
        // being dropped, which would shift the index of each colour after it.
        if (!AcoToColour(entries[n], offsets[n], colour, outside, error)) {
            return false;
        }
        if (outside) {
            clamped.push_back(n);
        }
        palette.Colours.push_back(colour);
    }
    note = ClampedNote(clamped);
    return true;
}

bool IsPaletteImage(const std::vector<std::uint8_t>& bytes) { return StartsWith(bytes, PngSignature); }

bool ParsePaletteImage(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& /*note*/,
                       std::string& error)
{
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::string reason;
    if (!DecodeWithAlpha(bytes, PictureLimits{}, width, height, rgba, reason)) {
        error = "cannot read the palette image: " + reason;
        return false;
    }
    // Distinct colours as they first appear, left to right, top to bottom;
    // the tool's own strip is its entries, repeats and all.
    const bool entries = PaletteImageMarked(bytes);
    // One flag for each possible 24-bit colour, 16,777,216 in all, so a repeat is found without
    // searching the list. For the tool's own strip the vector is empty and must not be indexed;
    // testing entries first below ensures that.
    std::vector<bool> seen(entries ? 0 : std::size_t{1} << 24U);
    for (std::size_t p = 0; p < width * height; ++p) {
        const std::uint8_t* const pixel = &rgba[4 * p];
        // Fully transparent pixels add no colour. Pixels with partial alpha count by their red,
        // green and blue as they are, without blending.
        if (pixel[3] == 0) {
            continue;
        }
        const Colour colour{pixel[0], pixel[1], pixel[2]};
        if (entries || !seen[PackedColour(colour)]) {
            if (!entries) {
                seen[PackedColour(colour)] = true;
            }
            palette.Colours.push_back(colour);
        }
    }
    return true;
}

namespace {

// Appends exactly size bytes, highest first: 0x0102 in 4 bytes is 00 00 01 02. Higher bits that do
// not fit are dropped without notice, so the writers check their counts with AtMost before storing
// them in two bytes.
void PutBig(std::string& bytes, std::uint64_t value, std::size_t size)
{
    for (std::size_t b = size; b > 0; --b) {
        bytes.push_back(static_cast<char>(value >> (8 * (b - 1))));
    }
}

void PutLittle(std::string& bytes, std::uint64_t value, std::size_t size)
{
    for (std::size_t b = 0; b < size; ++b) {
        bytes.push_back(static_cast<char>(value >> (8 * b)));
    }
}

// The reason a format of at most `most` colours refuses more.
bool AtMost(const std::vector<Colour>& colours, std::size_t most, std::string_view title, std::string& error)
{
    if (colours.size() <= most) {
        return true;
    }
    error = std::string(title) + " holds at most " + Grouped(most) + " colours, and the palette has " +
            Grouped(colours.size()) + "; --truncate takes the first " + Grouped(std::min<std::size_t>(most, 256));
    return false;
}

// A swatch's name as Adobe's programs give an RGB swatch one.
std::string SwatchName(const Colour& c)
{
    return "R=" + std::to_string(c.Red) + " G=" + std::to_string(c.Green) + " B=" + std::to_string(c.Blue);
}

// A name's UTF-16 code units, big-endian, with its closing zero.
void PutUtf16(std::string& bytes, std::u16string_view units)
{
    for (const char16_t unit : units) {
        PutBig(bytes, unit, 2);
    }
    PutBig(bytes, 0, 2);
}

}  // namespace

bool WriteAct(const Palette& palette, const PaletteWriting& /*writing*/, std::string& bytes, std::string& error)
{
    const std::vector<Colour>& colours = palette.Colours;
    if (!AtMost(colours, ActColours, "an Adobe colour table", error)) {
        return false;
    }
    // The table always has its full 768 bytes; entries beyond the palette stay black, and the
    // count written below tells them from real ones.
    bytes.assign(ActTableBytes, '\0');
    for (std::size_t n = 0; n < colours.size(); ++n) {
        bytes[3 * n] = static_cast<char>(colours[n].Red);
        bytes[3 * n + 1] = static_cast<char>(colours[n].Green);
        bytes[3 * n + 2] = static_cast<char>(colours[n].Blue);
    }
    // A full palette is written without the trailer, so the file is 768 or 772 bytes long, the two
    // sizes IsAct and ParseAct accept. Three colours give 772 bytes with a count of 3, and
    // ParseAct returns just those three.
    if (colours.size() < ActColours) {
        PutBig(bytes, colours.size(), 2);
        PutBig(bytes, 0xFFFF, 2);
    }
    return true;
}

bool WriteRiff(const Palette& palette, const PaletteWriting& /*writing*/, std::string& bytes, std::string& error)
{
    const std::vector<Colour>& colours = palette.Colours;
    if (!AtMost(colours, 0xFFFF, "a RIFF palette", error)) {
        return false;
    }
    // The data chunk holds version, count and four bytes per colour. The RIFF length adds "PAL "
    // and the chunk's header but not its own first 8 bytes: 2 colours give 12, then 24, in a file
    // of 32 bytes. The chunk's length is always a multiple of 4, so no padding byte is needed.
    const std::size_t data = 4 + 4 * colours.size();
    bytes = "RIFF";
    PutLittle(bytes, 4 + 8 + data, 4);
    bytes += "PAL data";
    PutLittle(bytes, data, 4);
    PutLittle(bytes, RiffPaletteVersion, 2);
    PutLittle(bytes, colours.size(), 2);
    for (const Colour& c : colours) {
        bytes += {static_cast<char>(c.Red), static_cast<char>(c.Green), static_cast<char>(c.Blue), '\0'};
    }
    return true;
}

bool WriteAdobeSwatchExchange(const Palette& palette, const PaletteWriting& writing, std::string& bytes,
                              std::string& error)
{
    const std::vector<Colour>& colours = palette.Colours;
    if (!AtMost(colours, 0xFFFF, "an Adobe swatch exchange file", error)) {
        return false;
    }
    // Blocks are collected apart from the header because the header holds their number, and that
    // is known only at the end. Every block goes through put, which keeps count in step, group
    // starts and ends included: 3 colours in a named palette make 7 blocks.
    std::string blocks;
    std::size_t count = 0;
    const auto put = [&](std::uint16_t type, const std::string& block) {
        PutBig(blocks, type, 2);
        PutBig(blocks, block.size(), 4);
        blocks += block;
        ++count;
    };
    const auto named = [](std::string_view name) {
        const std::u16string units = Utf16Of(name);
        std::string block;
        // The length includes the closing zero that PutUtf16 adds. Without the + 1 a reader would
        // look for the colour model two bytes too early.
        PutBig(block, units.size() + 1, 2);
        PutUtf16(block, units);
        return block;
    };
    // First, where every reader meets it: an empty group, which readers show
    // as nothing or as a group that holds no colour.
    put(AseGroupStart, named(ToolMark(writing.Verb)));
    put(AseGroupEnd, "");
    if (!palette.Name.empty()) {
        put(AseGroupStart, named(palette.Name));
    }
    for (std::size_t n = 0; n < colours.size(); ++n) {
        const Colour& c = colours[n];
        const std::string_view own = ColourName(palette, n);
        std::string block = named(own.empty() ? SwatchName(c) : std::string(own));
        block += "RGB ";
        for (const std::uint8_t value : {c.Red, c.Green, c.Blue}) {
            // Stored as a fraction of full scale, the range the "RGB " row of AseModels expects:
            // 51 is written as 0.2.
            const float fraction = static_cast<float>(value) / 255.0F;
            PutBig(block, std::bit_cast<std::uint32_t>(fraction), 4);
        }
        PutBig(block, 2, 2);  // a normal swatch, neither global nor spot
        put(AseColourBlock, block);
    }
    if (!palette.Name.empty()) {
        put(AseGroupEnd, "");
    }
    // The header is 12 bytes: signature, version 1.0 as two halves, and the block count at byte 8,
    // where ParseAdobeSwatchExchange reads it.
    bytes = "ASEF";
    PutBig(bytes, 1, 2);
    PutBig(bytes, 0, 2);
    PutBig(bytes, count, 4);
    bytes += blocks;
    return true;
}

bool WritePhotoshopSwatches(const Palette& palette, const PaletteWriting& /*writing*/, std::string& bytes,
                            std::string& error)
{
    const std::vector<Colour>& colours = palette.Colours;
    if (!AtMost(colours, 0xFFFF, "a Photoshop swatches file", error)) {
        return false;
    }
    bytes.clear();
    // The same colours are written twice, first as bare records and then with names.
    // ParsePhotoshopSwatches takes the second section when it follows the first directly, so the
    // names survive a round trip.
    for (const std::uint32_t version : {1U, 2U}) {
        PutBig(bytes, version, 2);
        PutBig(bytes, colours.size(), 2);
        for (std::size_t n = 0; n < colours.size(); ++n) {
            const Colour& c = colours[n];
            PutBig(bytes, 0, 2);  // RGB
            for (const std::uint8_t value : {c.Red, c.Green, c.Blue}) {
                // 257 spreads 0 to 255 evenly over 0 to 65535: 255 becomes 65535 and 128 becomes
                // 32896. As 65535 is 255 * 257, dividing by it when reading gives exactly 128 /
                // 255 again.
                PutBig(bytes, std::uint64_t{value} * 257U, 2);
            }
            // RGB uses three of the record's four values, but the fourth must still be written to
            // keep the record at 10 bytes.
            PutBig(bytes, 0, 2);
            if (version == 2) {
                const std::string_view own = ColourName(palette, n);
                const std::u16string name = Utf16Of(own.empty() ? SwatchName(c) : std::string(own));
                // The name's length takes four bytes here, against two in a swatch exchange file,
                // and again counts the closing zero.
                PutBig(bytes, name.size() + 1, 4);
                PutUtf16(bytes, name);
            }
        }
    }
    return true;
}

bool WritePaletteImage(const Palette& palette, const PaletteWriting& writing, std::string& bytes, std::string& error)
{
    const std::vector<Colour>& colours = palette.Colours;
    std::vector<std::uint8_t> rgb;
    for (const Colour& c : colours) {
        rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
    }
    const PictureLimits limits;
    // The image is a strip one pixel high with a pixel per entry, so the number of colours is its
    // width. Checking it here gives a message in terms of colours before anything is encoded.
    if (!WithinLimits(colours.size(), 1, limits)) {
        error = "a palette image of " + Grouped(colours.size()) + " colours would be wider than the " +
                Grouped(limits.MaxSide) + " pixels a picture may be";
        return false;
    }
    // The verb's mark is what lets ParsePaletteImage recognise the strip later and keep its
    // repeated entries; without it they would be merged and the indices would shift.
    const std::vector<std::uint8_t> png = RgbPng(rgb, colours.size(), 1, writing.Verb);
    if (png.empty()) {
        error = "the palette image could not be encoded";
        return false;
    }
    bytes.assign(png.begin(), png.end());
    return true;
}

bool AdobeSwatchExchangeMarked(const std::vector<std::uint8_t>& head)
{
    // The first block: a group start of the tool's mark, of a verb that writes palettes.
    if (head.size() < 12 + 6 || !IsAdobeSwatchExchange(head) || BigEndian(head, 12, 2) != AseGroupStart) {
        return false;
    }
    // 12 bytes of file header, 6 of block header, then the stated length. The head need not be the
    // whole file, but it must contain this first block in full, or the answer is false.
    const std::size_t end = 12 + 6 + std::size_t{BigEndian(head, 14, 4)};
    if (end > head.size()) {
        return false;
    }
    // The whole name must equal a mark, not just begin like one. GroupName gives an empty string
    // for a name that does not fit its block.
    const std::string name = GroupName(head, 12, end);
    return name == ToolMark("import") || name == ToolMark("decode") || name == ToolMark("from-image");
}

bool PaletteImageMarked(const std::vector<std::uint8_t>& head)
{
    // Written by any of the verbs that write palettes, as any JASC-PAL file is theirs.
    const std::string verb = PngMarkOf(head);
    return verb == "import" || verb == "decode" || verb == "from-image";
}

}  // namespace sovrelin::tool
