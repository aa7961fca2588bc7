/*
 * Composes the help texts from the verb and option tables and prints them for the help verb.
 * OptionUsage gives one spelling of an option, which both the usage line and the option list use,
 * and a verb's option mask selects the rows for both. RunHelp and the --help path in tool_main.cpp
 * share OverallHelp and VerbHelp.
 */
#include "tool/cli/help_text.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tool/base/tool_text.h"
#include "tool/verbs/verbs.h"

namespace sovrelin::tool {

namespace {

// Text as wide as the column or wider still gets one blank, and the comparison keeps the unsigned
// subtraction from wrapping.
std::string Padded(std::string_view text, std::size_t width)
{
    return std::string(text) + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

std::string OptionUsage(const OptionRow& option)
{
    std::string usage(option.Name);
    // Tested first because --dither has both a bare meaning and a value: it gives --dither[=MODE],
    // while --template gives --template FILE.
    if (!option.Bare.empty()) {
        usage.append("[=").append(option.Value).append("]");
    } else if (!option.Value.empty()) {
        usage.append(" ").append(option.Value);
    }
    return usage;
}

}  // namespace

std::string UsageLine(const VerbRow& verb)
{
    std::string line = "sovrelin-tool ";
    line.append(verb.Name);
    if (!verb.Operands.empty()) {
        line.append(" ").append(verb.Operands);
    }
    for (const OptionRow& option : OptionTable()) {
        if ((verb.Options & OptionBit(option.Id)) != 0) {
            line.append(" [").append(OptionUsage(option)).append("]");
        }
    }
    return line;
}

std::string OverallHelp()
{
    std::string text =
        "Usage: sovrelin-tool VERB [OPERANDS] [OPTIONS]\n"
        "See, check and prepare a palette image (vexapal.bin) before it is flashed.\n\n";
    for (const VerbRow& verb : VerbTable()) {
        // The longest verb names, from-image and completion, have 10 letters, so 12 leaves two
        // blanks.
        text += "  " + Padded(verb.Name, 12) + std::string(verb.Summary) + "\n";
    }
    text +=
        "\n'sovrelin-tool VERB --help' or 'sovrelin-tool help VERB' shows a verb's\n"
        "operands and options. Options follow the verb, before or after the\n"
        "operands, as --name VALUE or --name=VALUE; '--' ends them. An OUT of -\n"
        "is standard output.\n\n"
        "Exit status: 0 success, 1 a check found a difference, 2 bad usage or input.\n"
        "  --help     this text\n"
        "  --version  the version\n";
    return text;
}

std::string VerbHelp(const VerbRow& verb)
{
    std::string text = "Usage: " + UsageLine(verb) + "\n" + std::string(verb.Details);
    // The usage is built on the spot and must be owned; the help text is viewed where it stands in
    // the static table.
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const OptionRow& option : OptionTable()) {
        if ((verb.Options & OptionBit(option.Id)) != 0) {
            lines.emplace_back(OptionUsage(option), option.Help);
        }
    }
    lines.emplace_back("--help", "this text");
    // The width must be known before the first line is written. For check the widest is
    // "--template FILE" with 15 characters, so --help is padded to 17 with 11 blanks.
    std::size_t width = 0;
    for (const auto& line : lines) {
        width = std::max(width, line.first.size());
    }
    text += "\nOptions:\n";
    for (const auto& line : lines) {
        text += "  " + Padded(line.first, width + 2) + std::string(line.second) + "\n";
    }
    if ((verb.Options & OptionBit(Option::Format)) != 0) {
        text += "\nThe --format names: " + FormatNames() + ".\n";
    }
    return text;
}

int RunHelp(const Arguments& arguments)
{
    if (arguments.Operands.empty()) {
        Emit(Output(), OverallHelp());
        return Success;
    }
    const std::string& name = arguments.Operands.front();
    const VerbRow* const verb = VerbNamed(name);
    if (verb == nullptr) {
        Complain("help: " + UnknownVerb(name));
        return Trouble;
    }
    Emit(Output(), VerbHelp(*verb));
    return Success;
}

}  // namespace sovrelin::tool
