// The binary palette formats that paint programs and palette sites hand out:
// Adobe Swatch Exchange, Photoshop's swatches and palette images (PNG); and
// the files of other kinds that people take for palettes, named so that the
// refusal can say what to do instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// Each reader gives the colours in file order, or false with the reason and
// the byte offset where it lies.
bool IsAdobeSwatchExchange(const std::vector<std::uint8_t>& bytes);
bool ParseAdobeSwatchExchange(const std::vector<std::uint8_t>& bytes, std::vector<Colour>& colours, std::string& note,
                              std::string& error);

bool IsPhotoshopSwatches(const std::vector<std::uint8_t>& bytes);
bool ParsePhotoshopSwatches(const std::vector<std::uint8_t>& bytes, std::vector<Colour>& colours, std::string& note,
                            std::string& error);

// A PNG whose pixels are the palette: its distinct colours in reading order,
// fully transparent pixels passed over.
bool IsPaletteImage(const std::vector<std::uint8_t>& bytes);
bool ParsePaletteImage(const std::vector<std::uint8_t>& bytes, std::vector<Colour>& colours, std::string& note,
                       std::string& error);

// What a file of a kind that is no palette sovrelin-tool reads is, and what
// to do with it instead; empty when the bytes show no such kind.
std::string KnownOtherKind(const std::vector<std::uint8_t>& bytes);

// The channel of a colour given as 0 to 1, as swatch files give it: clipped,
// then rounded as floor(255 v + 0.5).
std::uint8_t ChannelOf(double value);
// The conversions the swatch formats need.
Colour ColourOfCmyk(double cyan, double magenta, double yellow, double black);
Colour ColourOfHsb(double hue, double saturation, double brightness);

}  // namespace sovrelin::tool
