// Message texts written in the source as UTF-8 and stored as code page 866
// bytes, converted at compile time.
#pragma once

#include <cstddef>
#include <string_view>

namespace sovrelin {

struct Cp866Text {
    char Bytes[128];
    std::size_t Size;
    [[nodiscard]] constexpr std::string_view View() const { return {Bytes, Size}; }
};

// ASCII and the Cyrillic letters of code page 866. Any other character, or a
// text too long to store, stops the build.
consteval Cp866Text ToCp866(std::u8string_view text)
{
    Cp866Text result{};
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned>(text[at]);
        unsigned codePoint = lead;
        std::size_t length = 1;
        if (lead >= 0x80) {
            if ((lead & 0xE0U) != 0xC0U || at + 1 >= text.size()) {
                throw "only ASCII and Cyrillic letters are stored";
            }
            codePoint = ((lead & 0x1FU) << 6U) | (static_cast<unsigned>(text[at + 1]) & 0x3FU);
            length = 2;
        }
        unsigned byte = 0;
        if (codePoint < 0x80) {
            byte = codePoint;
        } else if (codePoint >= 0x410 && codePoint <= 0x43F) {
            byte = codePoint - 0x410 + 0x80;  // А..Я, а..п
        } else if (codePoint >= 0x440 && codePoint <= 0x44F) {
            byte = codePoint - 0x440 + 0xE0;  // р..я
        } else if (codePoint == 0x401) {
            byte = 0xF0;  // Ё
        } else if (codePoint == 0x451) {
            byte = 0xF1;  // ё
        } else {
            throw "character without a code page 866 byte";
        }
        if (result.Size == sizeof result.Bytes) {
            throw "message too long";
        }
        result.Bytes[result.Size++] = static_cast<char>(byte);
        at += length;
    }
    return result;
}

}  // namespace sovrelin
