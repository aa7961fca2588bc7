/*
 * Writes a palette as JASC text that closes with a mark line holding a digest of its entries, and
 * tells later whether a file still carries a mark that fits them. JascTextOf and JascMarked both
 * go through EntriesDigest, so a change to the hash or its letter case leaves files already
 * written unrecognised. The mark's shape is judged apart from its digest, as the reading code
 * needs the shape alone to leave that line out of the surplus colour lines.
 */
#include "tool/palettes/jasc_writer.h"

#include <algorithm>

#include "image/firmware_image.h"
#include "tool/base/tool_text.h"
#include "tool/palettes/converter_reading.h"

namespace sovrelin::tool {

namespace {

constexpr std::string_view MarkStart = "# sovrelin-tool ";
constexpr std::size_t DigestDigits = 16;

// FNV-1a over the entries' bytes, red, green and blue in entry order: any
// change to a value, or an entry more or fewer, changes it.
std::string EntriesDigest(const std::vector<Colour>& colours)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const Colour& colour : colours) {
        for (const std::uint8_t byte : {colour.Red, colour.Green, colour.Blue}) {
            hash = (hash ^ byte) * 0x100000001B3ULL;
        }
    }
    // Lower case matters: IsJascMarkLine refuses A to F. With no colours the start value stands,
    // giving cbf29ce484222325.
    std::string digest = HexDigits(hash, DigestDigits);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
    return digest;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> WordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            break;
        }
        line.remove_prefix(start);
        // The last word has no blank after it; the find then gives npos, which the minimum turns
        // into the line's length.
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return words;
}

}  // namespace

std::string JascTextOf(const std::vector<Colour>& colours, std::string_view verb)
{
    std::string text = "JASC-PAL\r\n0100\r\n";
    text.append(std::to_string(colours.size())).append("\r\n");
    for (const Colour& colour : colours) {
        text.append(std::to_string(colour.Red)).append(" ").append(std::to_string(colour.Green)).append(" ");
        text.append(std::to_string(colour.Blue)).append("\r\n");
    }
    return text.append(MarkStart).append(verb).append(" ").append(EntriesDigest(colours)).append("\r\n");
}

// The third word, the verb, may be anything, but a verb with a blank in it would make five words
// and fail here.
bool IsJascMarkLine(std::string_view line)
{
    const std::vector<std::string_view> words = WordsOf(line);
    return words.size() == 4 && words[0] == "#" && words[1] == "sovrelin-tool" && words[3].size() == DigestDigits &&
           std::all_of(words[3].begin(), words[3].end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool JascMarked(const std::vector<std::uint8_t>& bytes)
{
    const PaletteReading reading = ReadPaletteBytes(bytes, false);
    if (!reading.Accepted) {
        return false;
    }
    std::vector<Colour> colours;
    for (std::size_t n = 0; n < reading.Entries; ++n) {
        const auto entry = AreaEntryOf(reading.Area, n);
        colours.push_back({entry[0], entry[1], entry[2]});
    }
    // The line after the entries: the marker, version and count lines, then one line an entry.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Two entries mean five line ends to pass, and the sixth line is the candidate.
    for (std::size_t line = 0; line < 3 + colours.size(); ++line) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return false;
        }
        text.remove_prefix(end + 1);
    }
    // WordsOf does not split at a CR, so one left on would make the digest 17 characters long.
    const std::string_view mark = Trimmed(text.substr(0, text.find('\n')));
    const std::vector<std::string_view> words = WordsOf(mark);
    // The shape test comes first, as it ensures that words[3] exists.
    return IsJascMarkLine(mark) && words[3] == EntriesDigest(colours);
}

}  // namespace sovrelin::tool
