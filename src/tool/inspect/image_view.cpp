/*
 * Turns an image into the text shown when it is inspected: a summary, a plain listing of the
 * palette, or a coloured grid for a terminal. Palette access goes through EntryColour, which can
 * swap the channel order for the listing and the grid, while the summary reads the stored order.
 * The functions keep no state between calls and return their text to the caller. For terminals
 * without true colour, the grid maps each entry to the closest of the fixed xterm 256-colour
 * codes.
 */
#include "tool/inspect/image_view.h"

#include <array>
#include <vector>

#include "tool/base/tool_text.h"
#include "tool/colour/colour_difference.h"
#include "tool/inspect/palette_check.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t GridSide = 16;
constexpr std::size_t SummaryBytes = 16;

// Right-aligns a number. One wider than the column is returned whole, as the size test keeps the
// unsigned subtraction from wrapping round.
std::string Padded(unsigned value, std::size_t width)
{
    std::string text = std::to_string(value);
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

bool EntryIsBlack(const Image& image, std::size_t n)
{
    // The channel order makes no difference to whether all three are zero, so the stored order
    // does.
    const Colour colour = EntryColour(image, n, false);
    return colour.Red == 0 && colour.Green == 0 && colour.Blue == 0;
}

// "0-3, 7, 9-255" for the entries of one kind.
std::string Ranges(const Image& image, bool black)
{
    std::string text;
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        if (EntryIsBlack(image, n) != black) {
            continue;
        }
        std::size_t last = n;
        // The bound is tested first, so that no entry past the last is read.
        while (last + 1 < PaletteEntryCount && EntryIsBlack(image, last + 1) == black) {
            ++last;
        }
        text.append(text.empty() ? "" : ", ").append(std::to_string(n));
        if (last != n) {
            text.append("-").append(std::to_string(last));
        }
        // The loop's own increment then starts after the run: with 0 to 2 black and 3 set, "0-2"
        // is added, n becomes 2 and the search goes on at 3.
        n = last;
    }
    return text;
}

}  // namespace

Colour EntryColour(const Image& image, std::size_t n, bool rotated)
{
    const auto entry = EntryOf(image, n);
    // Rotated exchanges the first and third bytes; the middle one is green either way.
    if (rotated) {
        return {entry[2], entry[1], entry[0]};
    }
    return {entry[0], entry[1], entry[2]};
}

std::string EntryUse(const Image& image)
{
    // Each entry falls in exactly one of the two lists, so when one is empty the other covers the
    // whole palette.
    const std::string set = Ranges(image, false);
    const std::string black = Ranges(image, true);
    if (black.empty()) {
        return "entries " + set + " set";
    }
    if (set.empty()) {
        return "entries " + black + " black";
    }
    // Within a list the ranges are separated by commas, so the lists are set
    // apart by a semicolon once either holds more than one.
    const bool single = set.find(',') == std::string::npos && black.find(',') == std::string::npos;
    return "entries " + set + " set" + (single ? ", " : "; ") + black + " black";
}

std::string Summary(const Image& image)
{
    // The template's length is where only zeros follow, up to byte 254.
    std::size_t length = MaxTemplateBytes;
    // Zeros between other bytes still count: 5, 0, 7 and then only zeros gives a length of 3.
    while (length > 0 && image.at(length - 1) == 0) {
        --length;
    }
    std::string text = "Template area: ";
    if (length == 0) {
        text += "all zeros\n";
    } else {
        text += Counted(length, "byte") + " before only zeros follow\n";
        std::string hex;
        std::string ascii;
        for (std::size_t i = 0; i < std::min(length, SummaryBytes); ++i) {
            const std::uint8_t byte = image.at(i);
            hex.append(hex.empty() ? "" : " ").append(HexDigits(byte, 2));
            // Only printable ASCII is shown as it is; a dot for the rest keeps control bytes from
            // reaching the terminal.
            ascii += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
        }
        text += "  first bytes: " + hex + "  |" + ascii + "|\n";
    }
    if (IsPlaceholderTemplate(image)) {
        text += PlaceholderWarning;
    }
    text += "Byte 255: " + HexDigits(image.at(MaxTemplateBytes), 2) +
            (image.at(MaxTemplateBytes) == 0 ? "\n" : " (not 0: this image was not made by sovrelin)\n");
    text += "Palette: " + EntryUse(image) + "\n";
    return text;
}

std::string PlainListing(const Image& image, bool rotated)
{
    std::string text;
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        const Colour colour = EntryColour(image, n, rotated);
        text += Padded(static_cast<unsigned>(n), 3) + " " + Padded(colour.Red, 3) + " " + Padded(colour.Green, 3) +
                " " + Padded(colour.Blue, 3) + " " + FormatHex(colour) + "\n";
    }
    return text;
}

// Searches the 6x6x6 cube (codes 16 to 231) and the grey ramp (232 to 255). Codes 0 to 15 are left
// out, as terminals let users redefine them.
int Nearest256(Colour colour)
{
    constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
    int best = 16;
    unsigned bestDistance = ~0U;
    for (std::size_t r = 0; r < levels.size(); ++r) {
        for (std::size_t g = 0; g < levels.size(); ++g) {
            for (std::size_t b = 0; b < levels.size(); ++b) {
                const unsigned distance = SquaredRgbDistance(colour, levels.at(r), levels.at(g), levels.at(b));
                // The strict comparison keeps the earlier code on a tie, so the cube wins over an
                // equally close grey.
                if (distance < bestDistance) {
                    bestDistance = distance;
                    // Red 95, green 135, blue 255 are levels 1, 2 and 5: 16 + 36 + 12 + 5 = 69.
                    best = static_cast<int>(16 + 36 * r + 6 * g + b);
                }
            }
        }
    }
    for (int grey = 0; grey < 24; ++grey) {
        // The ramp runs from 8 to 238 in steps of 10, so a grey of 128 is step 12, code 244.
        const int level = 8 + 10 * grey;
        const unsigned distance = SquaredRgbDistance(colour, level, level, level);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = 232 + grey;
        }
    }
    return best;
}

std::string SwatchGrid(const Image& image, bool rotated, ColourDepth depth)
{
    // Rows are labelled with their first entry and columns with the last
    // hexadecimal digit, so that entry 0xA7 is at row A0, column 7.
    std::string text = "     ";
    for (std::size_t column = 0; column < GridSide; ++column) {
        // Column 10 is "0A" in two digits and loses its leading zero. With a space on each side,
        // the heading is as wide as the three-space swatch below it.
        text.append(" ").append(HexDigits(static_cast<unsigned>(column), 2).substr(1)).append(" ");
    }
    text += "\n";
    for (std::size_t row = 0; row < GridSide; ++row) {
        text.append(" ").append(HexDigits(static_cast<unsigned>(row * GridSide), 2)).append("  ");
        for (std::size_t column = 0; column < GridSide; ++column) {
            const Colour colour = EntryColour(image, row * GridSide + column, rotated);
            if (depth == ColourDepth::TrueColour) {
                text += "\x1b[48;2;" + std::to_string(colour.Red) + ";" + std::to_string(colour.Green) + ";" +
                        std::to_string(colour.Blue) + "m   ";
            } else {
                text += "\x1b[48;5;" + std::to_string(Nearest256(colour)) + "m   ";
            }
        }
        // The reset comes before the decimal label, so that the last swatch's background does not
        // run on into it or the next row.
        text += "\x1b[0m " + Padded(static_cast<unsigned>(row * GridSide), 3) + "\n";
    }
    return text;
}

}  // namespace sovrelin::tool
