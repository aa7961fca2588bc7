/*
 * Builds the file as one string of decimal text; an empty list still gives a complete header with
 * the count 0 and no colour lines.
 */
#include "tool/palettes/jasc_writer.h"

namespace sovrelin::tool {

std::string JascTextOf(const std::vector<Colour>& colours)
{
    std::string text = "JASC-PAL\r\n0100\r\n";
    text.append(std::to_string(colours.size())).append("\r\n");
    for (const Colour& colour : colours) {
        text.append(std::to_string(colour.Red)).append(" ").append(std::to_string(colour.Green)).append(" ");
        text.append(std::to_string(colour.Blue)).append("\r\n");
    }
    return text;
}

}  // namespace sovrelin::tool
