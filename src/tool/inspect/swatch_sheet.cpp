/*
 * Paints the swatches into a flat RGB buffer and hands it to the PNG encoder. The buffer starts
 * out grey all over, so only cell pixels are written and the dividing lines are what is left.
 */
#include "tool/inspect/swatch_sheet.h"

#include "tool/inspect/image_view.h"
#include "tool/pictures/png_encoder.h"

namespace sovrelin::tool {

std::vector<std::uint8_t> SheetPixels(const Image& image, bool rotated)
{
    std::vector<std::uint8_t> pixels(SheetSide * SheetSide * 3, GridGrey);
    constexpr std::size_t pitch = CellSize + 1;
    for (std::size_t y = 0; y < SheetSide; ++y) {
        for (std::size_t x = 0; x < SheetSide; ++x) {
            if (x % pitch == CellSize || y % pitch == CellSize) {
                continue;  // a dividing line
            }
            // With a pitch of 17, pixel x 20, y 40 falls in column 1, row 2: entry 2 * 16 + 1 =
            // 33.
            const Colour colour = EntryColour(image, (y / pitch) * 16 + x / pitch, rotated);
            std::uint8_t* const pixel = &pixels[(y * SheetSide + x) * 3];
            pixel[0] = colour.Red;
            pixel[1] = colour.Green;
            pixel[2] = colour.Blue;
        }
    }
    return pixels;
}

std::vector<std::uint8_t> SheetPng(const Image& image, bool rotated, std::string_view verb)
{
    return RgbPng(SheetPixels(image, rotated), SheetSide, SheetSide, verb);
}

}  // namespace sovrelin::tool
