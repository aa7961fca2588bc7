// The tool's command line as two tables, one row per verb and one per
// option, from which the parser, the help texts, the usage errors and the
// shell completion are all made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/palette_import.h"
#include "tool/tool_types.h"

namespace sovrelin::tool {

inline constexpr int Success = 0;
inline constexpr int Different = 1;
inline constexpr int Trouble = 2;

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
    Force
};

// What a verb writes to its last operand.
enum class OutputKind { None, Palette, Png };

// What the command line asked for, parsed once: options hold their values,
// not the words they were given as.
struct Arguments {
    std::vector<std::string> Operands;
    bool Rotated = false;
    bool Plain = false;
    bool Truncate = false;
    bool Dither = false;
    bool NoOrientation = false;
    bool Force = false;
    std::string Template;                           // empty: none given
    PaletteFormat Format = PaletteFormat::Unknown;  // Unknown: recognise it
    Colour Background{0, 0, 0};
    std::size_t Colours = PaletteEntryCount;
    std::string Keep;  // empty: none given
    // For a verb that writes a file: its name (the last operand), and every
    // file the run reads, which it must not replace.
    std::string Out;
    std::vector<std::string> Inputs;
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
    std::string_view Summary;  // one line, for the overall help
    std::string_view Details;  // the verb's own help, lines ending in "\n"
    int (*Run)(const Arguments& arguments);
};

const std::vector<OptionRow>& OptionTable();
const std::vector<VerbRow>& VerbTable();
const VerbRow* VerbNamed(std::string_view name);
const OptionRow& RowOf(Option option);

// What a command line asks for.
struct Command {
    enum class Action { Run, Help, Version } Act = Action::Help;
    const VerbRow* Verb = nullptr;  // for Help: nullptr is the overall help
    Arguments Parsed;
};

// The words after the program's name. False with the usage error's message,
// and usageVerb set to the verb whose usage a reader should look up.
bool ParseCommandLine(const std::vector<std::string>& words, Command& command, std::string& error,
                      const VerbRow*& usageVerb);

std::string OverallHelp();
std::string VerbHelp(const VerbRow& verb);
// "sovrelin-tool check IMAGE PALETTE [Y|N] [--template FILE]"
std::string UsageLine(const VerbRow& verb);

// The nearest of the candidates to word, when it is near enough to be a
// slip of the keyboard; empty otherwise.
std::string_view Nearest(std::string_view word, const std::vector<std::string_view>& candidates);

// The option row of a name, nullptr for none.
const OptionRow* OptionNamed(std::string_view name);

// The verbs' run functions, each in the unit of its kind of work.
int RunShow(const Arguments& arguments);
int RunCheck(const Arguments& arguments);
int RunPng(const Arguments& arguments);
int RunDecode(const Arguments& arguments);
int RunImport(const Arguments& arguments);
int RunPreview(const Arguments& arguments);
int RunLint(const Arguments& arguments);
int RunFromImage(const Arguments& arguments);
int RunCompletion(const Arguments& arguments);
int RunHelp(const Arguments& arguments);

// A palette in any format import reads, recognised unless format names it;
// false with a message naming the file. note, when given, receives what the
// reader did that the user should know, naming the file; empty for nothing.
bool ReadPaletteOfAnyFormat(const std::string& name, PaletteFormat format, std::vector<Colour>& colours,
                            PaletteFormat& found, std::string& error, std::string* note = nullptr);

// Reports a problem of the input or the output: the message, and Trouble.
int InputError(const std::string& text);

// The bash completion script for the tables.
std::string BashCompletion();

}  // namespace sovrelin::tool
