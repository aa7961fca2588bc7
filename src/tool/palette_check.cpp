/*
 * Runs a palette through the converter's own reader to get the palette area it would write, then
 * compares images with that area and with a template's area. ConvertPalette and
 * ConvertPaletteBytes open their source and share ReadAsConverter, which works through the global
 * FirmwareImage and IoStatus. Each conversion therefore overwrites the image in memory, and two
 * must not run at once. The comparison functions use only their arguments and leave those globals
 * alone.
 */
#include "tool/palette_check.h"

#include <algorithm>
#include <utility>

#include "io/io_status.h"
#include "palette/line_text.h"
#include "palette/palette_reader.h"
#include "palette/palette_text_file.h"
#include "platform/platform.h"
#include "tool/input_file.h"
#include "tool/placeholder_template.h"
#include "tool/tool_text.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t ListedDifferences = 10;

std::string Triple(const std::array<std::uint8_t, PaletteEntrySize>& bytes)
{
    return std::to_string(bytes[0]) + " " + std::to_string(bytes[1]) + " " + std::to_string(bytes[2]);
}

std::string Column(const std::string& text, std::size_t width)
{
    // A value as wide as its column is followed by a single space instead of none.
    return text + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

// The converter's reader over an open file, as a run reads it: into the
// image in memory, which starts out zero. The reason names no file.
bool ReadAsConverter(PaletteTextFile& file, bool rotate, PaletteBytes& area, std::size_t& entries, std::string& error)
{
    // The copy at the end takes the full palette area, so entries the palette does not reach must
    // be zero and not left from an earlier conversion.
    ClearImage();
    LineText header;
    bool accepted = true;
    try {
        // A refusal comes in two forms: a returned FormatMismatch for a wrong first line, and a
        // thrown IoFailure for a bad value or a failed read. Both become text in error and a false
        // result.
        if (ReadPalette(file, rotate, header, &entries) == PaletteOutcome::FormatMismatch) {
            error = "not a JASC-PAL file: its first line does not hold \"JASC-PAL\" (first line: \"" +
                    Shown(header.View().substr(0, 60)) + "\")";
            accepted = false;
        }
    } catch (const IoFailure& failure) {
        error = (failure.Code == ErrorInvalidNumber ? std::string("a value is not a whole number")
                                                    : "cannot read: " + ReasonOf(failure.Code)) +
                "; sovrelin would refuse it";
        accepted = false;
    }
    // Runs after acceptance and after either refusal, so the file is closed and the global status
    // cleared before the next operation.
    ClosePaletteFile(file);
    IoStatus = 0;
    const auto palette = FirmwareImage.begin() + PaletteAreaOffset;
    // The area is filled even after a refusal, with whatever the reader had stored by then.
    // Callers must go by the returned flag.
    std::copy(palette, palette + static_cast<std::ptrdiff_t>(area.size()), area.begin());
    return accepted;
}

}  // namespace

bool ConvertPalette(const std::string& name, bool rotate, PaletteBytes& area, std::string& error, std::size_t* entries)
{
    platform::PathInfo info;
    // Only a successful lookup that finds nothing ends here. A failed lookup does not, and opening
    // the file can then give the reason.
    if (platform::LookUpPath(name.c_str(), info) == 0 && info.Kind == platform::PathKind::Missing) {
        error = Shown(name) + ": " + MissingReason(name);
        return false;
    }
    if (info.Kind == platform::PathKind::Directory) {
        error = Shown(name) + ": is a directory, not a palette file";
        return false;
    }
    PaletteTextFile file;
    // Clears any status an earlier operation left in the global before the reader starts.
    IoStatus = 0;
    try {
        OpenPaletteFile(file, name);
    } catch (const IoFailure& failure) {
        error = Shown(name) + ": cannot open: " + ReasonOf(failure.Code);
        return false;
    }
    std::size_t count = 0;
    const bool accepted = ReadAsConverter(file, rotate, area, count, error);
    if (!accepted) {
        // ReadAsConverter gives a reason without a file name, so it is added here, where the name
        // is known.
        error = Shown(name) + ": " + error;
    }
    if (entries != nullptr) {
        *entries = count;
    }
    return accepted;
}

bool ConvertPaletteBytes(const std::vector<std::uint8_t>& bytes, bool rotate, PaletteBytes& area, std::size_t& entries,
                         std::string& error)
{
    PaletteTextFile file;
    // The same reader runs over bytes in memory, so the result follows the same rules as a file's.
    // The error stays without a file name for the caller to add one.
    OpenPaletteBytes(file, "", bytes.data(), bytes.size());
    return ReadAsConverter(file, rotate, area, entries, error);
}

PaletteBytes OtherRotation(const PaletteBytes& area)
{
    PaletteBytes reversed = area;
    // The middle byte of each entry stays put: 1 2 3 becomes 3 2 1.
    for (std::size_t at = 0; at < reversed.size(); at += PaletteEntrySize) {
        std::swap(reversed.at(at), reversed.at(at + 2));
    }
    return reversed;
}

std::array<std::uint8_t, TemplateAreaSize> TemplateAreaOf(const std::vector<std::uint8_t>& templateBytes)
{
    std::array<std::uint8_t, TemplateAreaSize> area{};
    // Bytes of the template past MaxTemplateBytes are ignored, and the area beyond a shorter one
    // keeps its zeros.
    const std::size_t used = std::min(templateBytes.size(), MaxTemplateBytes);
    std::copy(templateBytes.begin(), templateBytes.begin() + static_cast<std::ptrdiff_t>(used), area.begin());
    return area;
}

std::vector<EntryDifference> DifferingEntries(const Image& image, const PaletteBytes& area)
{
    std::vector<EntryDifference> differences;
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        EntryDifference entry{n, {}, {}};
        std::ranges::copy(EntryOf(image, n), entry.InImage.begin());
        std::ranges::copy(AreaEntryOf(area, n), entry.FromPalette.begin());
        // The stored bytes are compared, not colours, so the area must have been made with the
        // same rotation as the image for a match.
        if (entry.InImage != entry.FromPalette) {
            differences.push_back(entry);
        }
    }
    return differences;
}

std::string DifferenceReport(const Image& image, const PaletteBytes& area, const PaletteBytes& otherRotation,
                             bool rotate)
{
    const std::vector<EntryDifference> differences = DifferingEntries(image, area);
    if (differences.empty()) {
        return "The palette area matches: all 256 entries are what sovrelin writes.\n";
    }
    std::string text = std::to_string(differences.size()) + " of 256 entries differ";
    text += differences.size() > ListedDifferences ? "; the first " + std::to_string(ListedDifferences) + ":\n" : ":\n";
    text += "  entry  image        palette\n";
    for (std::size_t i = 0; i < std::min(differences.size(), ListedDifferences); ++i) {
        const EntryDifference& d = differences[i];
        // The widths 7 and 13 line up with the header above: "entry" and two spaces, "image" and
        // eight.
        text +=
            "  " + Column(std::to_string(d.Index), 7) + Column(Triple(d.InImage), 13) + Triple(d.FromPalette) + "\n";
    }
    // rotate says how area was made, so a full match with otherRotation means the image was made
    // the opposite way, and the hint names that one.
    if (DifferingEntries(image, otherRotation).empty()) {
        text += rotate ? "This image was made with N (no rotation): check it without Y.\n"
                       : "This image was made with Y: check it with Y.\n";
    }
    return text;
}

std::string TemplateReport(const Image& image, const std::vector<std::uint8_t>& templateBytes,
                           std::string_view templateName, bool& same)
{
    const auto expected = TemplateAreaOf(templateBytes);
    const auto differs = std::mismatch(expected.begin(), expected.end(), image.begin());
    // Reaching the end of the expected area means no byte differed. Otherwise both iterators stand
    // on the first difference, and its offset is also its byte number in the image.
    same = differs.first == expected.end();
    if (same) {
        return "The template area matches " + Shown(templateName) + ".\n";
    }
    const auto at = static_cast<std::size_t>(differs.first - expected.begin());
    return "The template area differs from " + Shown(templateName) + " first at byte " + std::to_string(at) +
           ": the image has " + std::to_string(*differs.second) + ", the template gives " +
           std::to_string(*differs.first) + ".\n";
}

bool IsPlaceholderTemplate(const Image& image)
{
    const std::vector<std::uint8_t> placeholder(std::begin(PlaceholderTemplate), std::end(PlaceholderTemplate));
    const auto expected = TemplateAreaOf(placeholder);
    return std::equal(expected.begin(), expected.end(), image.begin());
}

}  // namespace sovrelin::tool
