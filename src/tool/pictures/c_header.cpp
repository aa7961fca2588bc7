/*
 * Writes a palette picture as C source text and recognises such text again from its first bytes. A
 * file's stem first becomes a legal array name. That name, the indices and a verb then make the
 * header's text. The writer and the reader share no state, only the form of the first line: a
 * fixed opening, the verb, then a colon. A change to that form on one side must be made on the
 * other too.
 */
#include "tool/pictures/c_header.h"

#include <algorithm>
#include <array>

namespace sovrelin::tool {

namespace {

// Written at the very start of a header and looked for there. The space at its end counts, as the
// verb is read from the character right after it.
constexpr std::string_view MarkStart = "/* sovrelin-tool ";

// The words C reserves, which no array may be named (C17 and C23).
constexpr std::array<std::string_view, 59> Keywords{"alignas",
                                                    "alignof",
                                                    "auto",
                                                    "bool",
                                                    "break",
                                                    "case",
                                                    "char",
                                                    "const",
                                                    "constexpr",
                                                    "continue",
                                                    "default",
                                                    "do",
                                                    "double",
                                                    "else",
                                                    "enum",
                                                    "extern",
                                                    "false",
                                                    "float",
                                                    "for",
                                                    "goto",
                                                    "if",
                                                    "inline",
                                                    "int",
                                                    "long",
                                                    "nullptr",
                                                    "register",
                                                    "restrict",
                                                    "return",
                                                    "short",
                                                    "signed",
                                                    "sizeof",
                                                    "static",
                                                    "static_assert",
                                                    "struct",
                                                    "switch",
                                                    "thread_local",
                                                    "true",
                                                    "typedef",
                                                    "typeof",
                                                    "typeof_unqual",
                                                    "union",
                                                    "unsigned",
                                                    "void",
                                                    "volatile",
                                                    "while",
                                                    "_Alignas",
                                                    "_Alignof",
                                                    "_Atomic",
                                                    "_BitInt",
                                                    "_Bool",
                                                    "_Complex",
                                                    "_Decimal128",
                                                    "_Decimal32",
                                                    "_Decimal64",
                                                    "_Generic",
                                                    "_Imaginary",
                                                    "_Noreturn",
                                                    "_Static_assert",
                                                    "_Thread_local"};

// Plain ASCII ranges, so the answer depends on no locale, and a char with a negative value is
// simply no letter.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Changes a to z only. Digits and underscores stay, so a C identifier is still one afterwards:
// "icon_2" gives "ICON_2".
std::string UpperCase(std::string_view name)
{
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

}  // namespace

std::string CIdentifierFor(std::string_view stem)
{
    std::string name;
    for (const char c : stem) {
        // Works byte by byte: a UTF-8 letter of two bytes becomes two underscores. Different stems
        // can give one name, as "a-b" and "a_b" do.
        name += IsLetter(c) || IsDigit(c) ? c : '_';
    }
    // Must come before the tests below, which read the first character.
    if (name.empty()) {
        return "picture";
    }
    if (IsDigit(name.front())) {
        name = "picture_" + name;
    }
    // A leading underscore is the implementation's at file scope.
    if (name.front() == '_') {
        // The name brings its own underscore, so "-logo" becomes "_logo" and then "picture_logo".
        name = "picture" + name;
    }
    // The comparison heeds case: "int" becomes "int_picture", while "Int" is left alone.
    if (std::find(Keywords.begin(), Keywords.end(), name) != Keywords.end()) {
        name += "_picture";
    }
    return name;
}

// Needs at least width * height indices, row after row, and a name that is already a C identifier,
// as it goes into the text unchanged. The verb must be lower-case letters and hyphens, or
// CHeaderMarkOf will not give it back.
std::string CHeaderOf(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
                      const std::string& name, std::string_view verb, std::string_view what)
{
    const std::string upper = UpperCase(name);
    std::string text;
    // An index takes at most six characters ("0x2f, ") and a row eight more for its indent,
    // braces, comma and line end. The 128 is an estimate for the rest; a longer text just makes
    // the string grow.
    text.reserve(128 + indices.size() * 6 + height * 8);
    // What the mark tells of the picture may hold anything but the comment's end.
    std::string told(what);
    for (std::size_t at = told.find("*/"); at != std::string::npos; at = told.find("*/", at)) {
        told.replace(at, 2, "*\\/");
    }
    text.append(MarkStart).append(verb).append(": ").append(told).append(" */\n");
    text.append("#ifndef ").append(upper).append("_H\n#define ").append(upper).append("_H\n\n");
    text.append("#define ").append(upper).append("_WIDTH ").append(std::to_string(width)).append("\n");
    text.append("#define ").append(upper).append("_HEIGHT ").append(std::to_string(height)).append("\n\n");
    text.append("static const unsigned char ")
        .append(name)
        .append("[")
        .append(upper)
        .append("_HEIGHT][")
        .append(upper)
        .append("_WIDTH] = {\n");
    constexpr std::string_view Digits = "0123456789abcdef";
    for (std::size_t y = 0; y < height; ++y) {
        text.append("    {");
        for (std::size_t x = 0; x < width; ++x) {
            // Rows follow each other without padding: at width 3, x = 1 and y = 2 read index 7.
            const std::uint8_t index = indices[y * width + x];
            text.append(x == 0 ? "0x" : ", 0x");
            // The high four bits come first, so 47 is written as 0x2f.
            text += Digits[index >> 4U];
            text += Digits[index & 15U];
        }
        text.append("},\n");
    }
    text.append("};\n\n#endif\n");
    return text;
}

// The bytes may be just the start of a file, but must reach the colon after the verb; with fewer
// the result is empty.
std::string CHeaderMarkOf(const std::vector<std::uint8_t>& head)
{
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (!text.starts_with(MarkStart)) {
        return {};
    }
    const std::string_view rest = text.substr(MarkStart.size());
    const std::size_t end = rest.find(':');
    // The order matters: without a colon, the range below would run past the text. An empty verb
    // needs its own test, as all_of is true for an empty range. The letters test also rejects a
    // colon found further on, since a space or line end before it fails.
    if (end == std::string_view::npos || end == 0 ||
        !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; })) {
        return {};
    }
    // Copied into a string of its own, as the view points into the caller's bytes.
    return std::string(rest.substr(0, end));
}

}  // namespace sovrelin::tool
