// Fuzz target: the tool's palette readers over arbitrary bytes, the binary
// ones (ACT, RIFF, Adobe swatch exchange, Photoshop swatches, palette
// images) above all: each format's reader named by the first byte, then the
// recognition that import makes. A palette a reader accepts has its colours
// and at most one name each; one it refuses has a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "require.h"
#include "tool/palettes/palette_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sovrelin::tool;
    if (size == 0) {
        return 0;
    }
    const std::vector<FormatRow>& formats = FormatTable();
    const FormatRow& named = formats[data[0] % formats.size()];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    for (const PaletteFormat format : {named.Format, RecogniseFormat(bytes)}) {
        if (format == PaletteFormat::Unknown) {
            Require(!UnknownFormatReason(bytes).empty());
            continue;
        }
        Palette palette;
        std::string error;
        std::string note;
        if (ParsePalette(format, bytes, palette, error, &note)) {
            Require(palette.Names.empty() || palette.Names.size() == palette.Colours.size());
            // What a palette read is, it writes back in its own format.
            std::string written;
            std::string refusal;
            if (FormatRowOf(format).Write(palette, {"fuzz", "import"}, written, refusal)) {
                Require(!written.empty() || palette.Colours.empty());
            } else {
                Require(!refusal.empty());
            }
        } else {
            Require(!error.empty());
        }
    }
    return 0;
}
