// A palette read exactly as the converter reads it, by its own reader, and
// told line by line where that reading differs from what the file appears to
// say: a count that wraps, entries beyond it or missing, CR-only line ends, a
// Ctrl-Z that ends the file early, values that wrap or come from the next line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

struct PaletteReading {
    PaletteBytes Area{};                // the palette area the converter writes
    std::size_t Entries = 0;            // how many entries it stores
    bool Accepted = false;              // false: the converter refuses the file
    std::string Refusal;                // then why, with its line
    std::string FirstLine;              // the first line's bytes, when it is not "JASC-PAL"
    std::string ReadError;              // a read past the converter's that the system failed
    std::vector<std::string> Findings;  // "line 3: ..." each
};

// Reads a palette file as the converter does. False when it cannot even be
// opened, or when a read the tool makes past the converter's last one fails,
// with a message naming the file; otherwise true, and the reading says
// whether the converter would accept it.
bool ReadPaletteFile(const std::string& name, bool rotate, PaletteReading& reading, std::string& error);
// The same for a palette's bytes in memory.
PaletteReading ReadPaletteBytes(const std::vector<std::uint8_t>& bytes, bool rotate);
// The converter turns the picture only for a second argument of exactly
// "Y"; one that looks like yes all the same ("y", "yes", "YES", "Y ")
// leaves it as it is, without a word. For such a word, the warning that
// says so; empty for any other.
std::string RotationWordWarning(std::string_view word);

// A refused reading as the tool's messages give it: the refusal, and that
// the converter would refuse the file too.
std::string RefusedReading(const PaletteReading& reading);

}  // namespace sovrelin::tool
