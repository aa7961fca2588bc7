/*
 * Compares an image with what a palette and a template should have produced, and words the outcome
 * for the user. The caller brings the expected palette area; DifferingEntries compares it entry by
 * entry, and DifferenceReport turns the result into text, trying the opposite rotation to explain
 * a mismatch. The template side first shapes the template's bytes into the stored area with
 * TemplateAreaOf, then compares that with the start of the image. Nothing here reads files or
 * keeps state between calls.
 */
#include "tool/inspect/palette_check.h"

#include <algorithm>
#include <utility>

#include "tool/base/tool_text.h"
#include "tool/placeholder_template.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t ListedDifferences = 10;

std::string Triple(const std::array<std::uint8_t, PaletteEntrySize>& bytes)
{
    return std::to_string(bytes[0]) + " " + std::to_string(bytes[1]) + " " + std::to_string(bytes[2]);
}

std::string Column(const std::string& text, std::size_t width)
{
    // Text that already fills the column still gets one space, so neighbouring columns never run
    // together.
    return text + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

}  // namespace

PaletteBytes OtherRotation(const PaletteBytes& area)
{
    PaletteBytes reversed = area;
    for (std::size_t at = 0; at < reversed.size(); at += PaletteEntrySize) {
        // Swapping the outer two bytes reverses an entry, as 10 20 30 becomes 30 20 10. Doing it
        // twice gives the original area back.
        std::swap(reversed.at(at), reversed.at(at + 2));
    }
    return reversed;
}

std::array<std::uint8_t, TemplateAreaSize> TemplateAreaOf(const std::vector<std::uint8_t>& templateBytes)
{
    // The braces zero the whole area, so the bytes past a short template need no separate padding.
    std::array<std::uint8_t, TemplateAreaSize> area{};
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
    // The list stops at ListedDifferences, while the count above it covers the full set: 40
    // differences give "40 of 256" and ten rows.
    for (std::size_t i = 0; i < std::min(differences.size(), ListedDifferences); ++i) {
        const EntryDifference& d = differences[i];
        text +=
            "  " + Column(std::to_string(d.Index), 7) + Column(Triple(d.InImage), 13) + Triple(d.FromPalette) + "\n";
    }
    // Tried only after a mismatch. The hint needs all 256 entries to fit the opposite rotation, so
    // one edited entry is enough to leave it out.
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
    // The image must hold at least TemplateAreaSize bytes, since only the expected area bounds the
    // comparison. The iterators are dereferenced below only when a difference was found.
    const auto differs = std::mismatch(expected.begin(), expected.end(), image.begin());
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
