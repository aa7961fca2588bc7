// The binary palette formats that paint programs and palette sites hand out:
// Adobe's colour tables (ACT), RIFF palettes, Adobe Swatch Exchange,
// Photoshop's swatches and palette images (PNG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// Each reader gives the colours in file order, or false with the reason and
// the byte offset where it lies.
bool IsAct(const std::vector<std::uint8_t>& bytes);
bool ParseAct(const std::vector<std::uint8_t>& bytes, std::vector<Colour>& colours, std::string& note,
              std::string& error);

bool IsRiff(const std::vector<std::uint8_t>& bytes);
bool ParseRiff(const std::vector<std::uint8_t>& bytes, std::vector<Colour>& colours, std::string& note,
               std::string& error);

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

}  // namespace sovrelin::tool
