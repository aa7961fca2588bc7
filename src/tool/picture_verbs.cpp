// The verbs that work on pictures: preview.

#include <string>
#include <vector>

#include "tool/image_view.h"
#include "tool/indexed_png.h"
#include "tool/input_file.h"
#include "tool/output_file.h"
#include "tool/picture.h"
#include "tool/preview.h"
#include "tool/tool_text.h"
#include "tool/verb_table.h"

namespace sovrelin::tool {

// Shows what a picture would look like in the 256 colours of a device image. The first operand is
// loaded as the image and the second as the picture, already composited over the chosen
// background. Remap then turns the pixels into indices of the image's entries, and these go out as
// an indexed PNG with a note on the colour error. Each failing step returns through InputError, so
// output is written only after all others succeeded.
int RunPreview(const Arguments& arguments)
{
    const std::string& imageName = arguments.Operands[0];
    const std::string& pictureName = arguments.Operands[1];
    Image image{};
    std::string error;
    if (!LoadImage(imageName, image, error)) {
        return InputError(error);
    }
    Picture picture;
    if (!LoadPicture(pictureName, arguments.Background, picture, error)) {
        return InputError(error);
    }
    // The entries as the device shows them, in entry order.
    std::vector<Colour> palette;
    // A colour's position here is the index that Remap hands out and IndexedPng stores, so equal
    // entries must stay in place too.
    for (std::size_t n = 0; n < PaletteEntryCount; ++n) {
        palette.push_back(EntryColour(image, n, arguments.Rotated));
    }
    const Remapped remapped = Remap(picture, palette, arguments.Dither);
    const std::vector<std::uint8_t> png = IndexedPng(remapped.Indices, picture.Width, picture.Height, palette);
    // An empty result is the encoder's sign of failure; tested here, it never reaches the output
    // file.
    if (png.empty()) {
        return InputError("the preview could not be encoded as PNG");
    }
    const std::string note = Shown(pictureName) + ": " + Grouped(picture.Width) + " x " + Grouped(picture.Height) +
                             " pixels, " + Grouped(remapped.DistinctColours) +
                             (remapped.DistinctColours == 1 ? " distinct colour\n" : " distinct colours\n") +
                             "colour error through " + Shown(imageName) + (arguments.Dither ? ", dithered" : "") +
                             " (CIEDE2000): mean " + TwoDecimals(remapped.MeanError) + ", largest " +
                             TwoDecimals(remapped.LargestError) + "\nentries used: " +
                             std::to_string(remapped.EntriesUsed) + " of 256\n";
    // The view borrows png's storage, so png must outlive the write.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (!WriteOutputFile(arguments.Out, arguments.Inputs, bytes, note, error)) {
        return InputError(error);
    }
    return Success;
}

}  // namespace sovrelin::tool
