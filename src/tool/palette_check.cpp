#include "tool/palette_check.h"

#include <algorithm>
#include <utility>

#include "io/io_status.h"
#include "palette/line_text.h"
#include "palette/palette_reader.h"
#include "palette/palette_text_file.h"
#include "platform/platform.h"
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
    return text + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

}  // namespace

bool ConvertPalette(const std::string& name, bool rotate, PaletteBytes& area, std::string& error, std::size_t* entries)
{
    // The converter's reader fills the palette area of the image in memory,
    // which starts out zero as it does in a run.
    ClearImage();
    platform::PathKind kind = platform::PathKind::Missing;
    if (platform::KindOfPath(name.c_str(), kind) == 0 && kind == platform::PathKind::Missing) {
        error = name + ": no such file";
        return false;
    }
    if (kind == platform::PathKind::Directory) {
        error = name + ": is a directory, not a palette file";
        return false;
    }
    PaletteTextFile file;
    LineText header;
    IoStatus = 0;
    try {
        OpenPaletteFile(file, name);
    } catch (const IoFailure& failure) {
        error = name + ": cannot open: " + ReasonOf(failure.Code);
        return false;
    }
    bool accepted = true;
    try {
        if (ReadPalette(file, rotate, header, entries) == PaletteOutcome::FormatMismatch) {
            error = name + ": not a JASC-PAL file: its first line does not hold \"JASC-PAL\" (first line: \"" +
                    std::string(header.View().substr(0, 60)) + "\")";
            accepted = false;
        }
    } catch (const IoFailure& failure) {
        error = name + ": " +
                (failure.Code == ErrorInvalidNumber ? std::string("a value is not a whole number")
                                                    : "cannot read: " + ReasonOf(failure.Code)) +
                "; sovrelin would refuse it";
        accepted = false;
    }
    ClosePaletteFile(file);
    IoStatus = 0;
    const auto palette = FirmwareImage.begin() + PaletteAreaOffset;
    std::copy(palette, palette + static_cast<std::ptrdiff_t>(area.size()), area.begin());
    return accepted;
}

PaletteBytes OtherRotation(const PaletteBytes& area)
{
    PaletteBytes reversed = area;
    for (std::size_t at = 0; at < reversed.size(); at += PaletteEntrySize) {
        std::swap(reversed.at(at), reversed.at(at + 2));
    }
    return reversed;
}

std::array<std::uint8_t, TemplateAreaSize> TemplateAreaOf(const std::vector<std::uint8_t>& templateBytes)
{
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
        for (std::size_t k = 0; k < PaletteEntrySize; ++k) {
            entry.InImage.at(k) = image.at(PaletteAreaOffset + PaletteEntrySize * n + k);
            entry.FromPalette.at(k) = area.at(PaletteEntrySize * n + k);
        }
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
        text +=
            "  " + Column(std::to_string(d.Index), 7) + Column(Triple(d.InImage), 13) + Triple(d.FromPalette) + "\n";
    }
    if (DifferingEntries(image, otherRotation).empty()) {
        text += rotate ? "This image was made with N (no rotation): check it without Y.\n"
                       : "This image was made with Y: check it with Y.\n";
    }
    return text;
}

}  // namespace sovrelin::tool
