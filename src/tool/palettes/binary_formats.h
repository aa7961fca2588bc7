// The binary palette formats that paint programs and palette sites hand out:
// Adobe's colour tables (ACT), RIFF palettes, Adobe Swatch Exchange,
// Photoshop's swatches and palette images (PNG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/palettes/palette_formats.h"

namespace sovrelin::tool {

// Each reader gives the colours in file order, or false with the reason and
// the byte offset where it lies; each writer the file's bytes, or false with
// the reason where the format cannot hold the colours.
bool IsAct(const std::vector<std::uint8_t>& bytes);
bool ParseAct(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& note, std::string& error);

bool IsRiff(const std::vector<std::uint8_t>& bytes);
bool ParseRiff(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& note, std::string& error);

bool IsAdobeSwatchExchange(const std::vector<std::uint8_t>& bytes);
bool ParseAdobeSwatchExchange(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& note,
                              std::string& error);

bool IsPhotoshopSwatches(const std::vector<std::uint8_t>& bytes);
bool ParsePhotoshopSwatches(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& note,
                            std::string& error);

// A PNG whose pixels are the palette: its distinct colours in reading order,
// fully transparent pixels passed over; of a palette image the tool wrote,
// every pixel in order, as its entries repeat.
bool IsPaletteImage(const std::vector<std::uint8_t>& bytes);
bool ParsePaletteImage(const std::vector<std::uint8_t>& bytes, Palette& palette, std::string& note, std::string& error);

// 768 bytes of 256 entries, then the count and a transparent index of none
// where fewer are used, as Photoshop writes it; at most 256 colours.
bool WriteAct(const Palette& palette, const PaletteWriting& writing, std::string& bytes, std::string& error);
// A RIFF "PAL " form of one data chunk, version 0x0300; at most 65,535 colours.
bool WriteRiff(const Palette& palette, const PaletteWriting& writing, std::string& bytes, std::string& error);
// Version 1.0: the tool's mark as an empty group first, then a colour block
// a colour (its name, RGB as 32-bit floats, a normal swatch), inside a group
// of the palette's own name where it has one; at most 65,535 colours.
bool WriteAdobeSwatchExchange(const Palette& palette, const PaletteWriting& writing, std::string& bytes,
                              std::string& error);
// A version 1 section, then the same colours with names in a version 2
// section, as Photoshop writes them; at most 65,535 colours.
bool WritePhotoshopSwatches(const Palette& palette, const PaletteWriting& writing, std::string& bytes,
                            std::string& error);
// A strip of one pixel an entry, left to right, with the tool's PNG mark.
bool WritePaletteImage(const Palette& palette, const PaletteWriting& writing, std::string& bytes, std::string& error);
bool PaletteImageMarked(const std::vector<std::uint8_t>& head);
// Whether an Adobe swatch exchange file begins with the tool's mark.
bool AdobeSwatchExchangeMarked(const std::vector<std::uint8_t>& head);

}  // namespace sovrelin::tool
