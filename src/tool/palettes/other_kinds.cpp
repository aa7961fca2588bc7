/*
 * Tells from leading bytes and a few text openings which well-known kind of non-palette file the
 * bytes are, and answers with a phrase that names the kind and what to do instead. The tests run
 * one after another and the first match returns, so their order decides. UnknownFormatReason puts
 * this answer ahead of its own wording, and an empty string sends it on to its other reasons.
 */
#include "tool/palettes/other_kinds.h"

#include <array>
#include <string_view>

#include "tool/pictures/picture.h"

namespace sovrelin::tool {

std::string KnownOtherKind(const std::vector<std::uint8_t>& bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The signature follows a four-byte file size, low byte first, so 0xA5E0 stands as E0 A5 at
    // offsets 4 and 5.
    if (bytes.size() >= 6 && bytes[4] == 0xE0 && bytes[5] == 0xA5) {
        return "an Aseprite sprite, not a swatch file: save its palette from Aseprite as .gpl";
    }
    constexpr std::string_view advice =
        ", not a palette: use from-image to make a palette for it, or save the palette as a PNG strip";
    // A PNG may be a palette image; the other formats the picture loader reads are pictures.
    const PictureFormatRow* const format = PictureFormatOf(bytes);
    // Rows are told apart by address, so both functions must hand out the same row object for PNG.
    if (format != nullptr && format != &PngPictureFormat()) {
        return "a " + std::string(format->Name) + " picture" + std::string(advice);
    }
    struct Picture {
        std::string_view Magic;
        std::string_view Name;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes: as a plain C string the icon's magic would be empty and
    // would match every file.
    constexpr std::array<Picture, 4> pictures{{{"II*\0"sv, "a TIFF picture"},
                                               {"MM\0*"sv, "a TIFF picture"},
                                               {"\0\0\1\0"sv, "a Windows icon"},
                                               {"8BPS"sv, "a Photoshop document"}}};
    for (const Picture& picture : pictures) {
        if (text.starts_with(picture.Magic)) {
            return std::string(picture.Name) + std::string(advice);
        }
    }
    // RIFF palettes open with the same four letters, so the form type at offsets 8 to 11 decides.
    if (text.starts_with("RIFF") && text.size() >= 12 && text.substr(8, 4) == "WEBP") {
        return "a WebP picture, not a palette: save it as PNG and use from-image to make a palette for it";
    }
    std::string_view start = text.substr(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    while (!start.empty() &&
           (start.front() == ' ' || start.front() == '\t' || start.front() == '\r' || start.front() == '\n')) {
        start.remove_prefix(1);
    }
    // A bare bracket is not enough, as the ini-style section tested next opens with one too.
    if (start.starts_with("{") || start.starts_with("[{") || start.starts_with("[\"") || start.starts_with("[\n")) {
        return "a JSON file, which sovrelin-tool does not read: write its colours as a hex list (one RRGGBB a "
               "line) and import that";
    }
    if (start.starts_with("[Palette]") || start.starts_with("[palette]")) {
        return "an ini-style [Palette] file, which sovrelin-tool does not read: write its colours as a hex list "
               "(one RRGGBB a line) and import that";
    }
    if (start.starts_with("<?xml") && start.find("<palette") != std::string_view::npos) {
        return "a CorelDRAW XML palette, which sovrelin-tool does not read: export it from CorelDRAW as an Adobe "
               "swatch file (.ase)";
    }
    // The search starts after the opening quote, which would otherwise count as its own closing
    // one.
    if (start.starts_with("\"") && start.find('"', 1) != std::string_view::npos) {
        return "a CorelDRAW palette (\"name\" and CMYK values), which sovrelin-tool does not read: export it from "
               "CorelDRAW as an Adobe swatch file (.ase)";
    }
    if (bytes.size() >= 2 && ((bytes[0] == 0xDC && bytes[1] == 0xDC) || (bytes[0] == 0xCC && bytes[1] == 0xDC))) {
        return "a CorelDRAW palette (.cpl), which sovrelin-tool does not read: export it from CorelDRAW as an Adobe "
               "swatch file (.ase)";
    }
    return {};
}

}  // namespace sovrelin::tool
