// The tool's command line as two tables, one row per verb and one per
// option with how its value is taken, from which the parser, the help
// texts, the usage errors and the shell completion are all made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

enum class Option : unsigned {
    Rotated,
    Plain,
    Template,
    Format,
    Truncate,
    Dither,
    Background,
    Colours,
    Keep,
    NoOrientation,
    NoColourProfile,
    Force,
    To,
    Entries,
    Suffix,
    Jobs,
    Preview,
    PreviewTo,
    DitherStrength,
    TransparentEntry,
    AlphaThreshold
};

struct OptionRow {
    Option Id;
    std::string_view Name;   // "--template"
    std::string_view Value;  // what it takes, "FILE"; empty for a flag
    std::string_view Help;   // one line
    // A flag is set where it points; an option with a value stores it through
    // Take, false with the reason when it is not one the option takes.
    bool Arguments::*Flag;
    bool (*Take)(std::string_view value, Arguments& arguments, std::string& error);
    // For an option whose value is optional, as GNU takes one: the value it
    // means when given bare, without "=VALUE"; the word after it is then an
    // operand. Empty for any other.
    std::string_view Bare = {};
};

constexpr unsigned OptionBit(Option option) { return 1U << static_cast<unsigned>(option); }

inline constexpr std::size_t AnyNumber = ~std::size_t{0};

struct VerbRow {
    std::string_view Name;
    std::string_view Operands;  // as the usage line shows them: "IMAGE PALETTE [Y|N]"
    std::size_t MinOperands;
    std::size_t MaxOperands;   // AnyNumber for a list
    unsigned Options;          // OptionBit of each option it takes
    OutputKind Writes;         // what its last operand receives, None when it writes no file
    std::string_view Product;  // what it writes, as a refusal names it: "its preview"
    bool IntoFolder = false;   // whether OUT may be a folder, to write a file a picture into
    std::string_view Summary;  // one line, for the overall help
    std::string_view Details;  // the verb's own help, lines ending in "\n"
    int (*Run)(const Arguments& arguments);
    // The options it takes only beside --preview, for the previews it writes then.
    unsigned PreviewOnly = 0;
};

const std::vector<OptionRow>& OptionTable();
const std::vector<VerbRow>& VerbTable();
// The row of a name, nullptr for none.
const VerbRow* VerbNamed(std::string_view name);
const OptionRow* OptionNamed(std::string_view name);

// The words an option takes for a verb, where it takes one of a few: the
// palette formats' names for --format and for a palette verb's --to, the
// forms of a preview for a picture verb's --to and for --preview-to; empty
// where it takes any value.
std::vector<std::string_view> OptionWords(const OptionRow& option, const VerbRow& verb);

// The verbs' names, as a message lists them: "show, check, ...".
std::string VerbList();
// The palette formats' --format and --to names: "jasc, gpl, ...".
std::string FormatNames();
// The forms of a preview: "png, raw or c".
std::string PreviewFormNames();
// "unknown verb 'x'", with the verb it was most likely meant to be, or the list.
std::string UnknownVerb(std::string_view word);
// An option's format name that no row has: the names, and the nearest.
std::string UnknownFormatName(std::string_view option, std::string_view value);

}  // namespace sovrelin::tool
