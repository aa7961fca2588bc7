#include "tool/cli/command_parser.h"

#include <algorithm>

#include "platform/platform.h"
#include "tool/base/edit_distance.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/verbs/file_kind.h"

namespace sovrelin::tool {

namespace {

// What --to means for the verb: a format of the table for the palette verbs,
// png or raw for preview; false with the names it takes.
bool ResolveTo(OutputKind writes, Arguments& arguments, std::string& error)
{
    if (arguments.ToName.empty()) {
        // The form OUT's name asks for: x.raw the bare entry numbers, x.h a C header.
        if (writes == OutputKind::Png && arguments.TakesTo) {
            const std::string extension = ExtensionOf(arguments.Out);
            for (const PreviewFormRow& form : PreviewFormTable()) {
                if (form.Extension == extension) {
                    arguments.Form = form.Form;
                }
            }
        }
        return true;
    }
    if (writes == OutputKind::Png) {
        const PreviewFormRow* const form = PreviewFormNamed(arguments.ToName);
        if (form != nullptr) {
            arguments.Form = form->Form;
            return true;
        }
        error = "--to needs " + PreviewFormNames() + " for " + std::string(arguments.Verb);
        return false;
    }
    const FormatRow* const row = FormatNamed(arguments.ToName);
    if (row == nullptr) {
        error = UnknownFormatName("--to", arguments.ToName);
        return false;
    }
    arguments.To = row->Format;
    return true;
}

// The operand names of a usage, brackets and dots taken off: "IMAGE",
// "PALETTE", "Y|N".
std::vector<std::string_view> OperandNames(std::string_view operands)
{
    std::vector<std::string_view> names;
    while (!operands.empty()) {
        const std::size_t end = operands.find(' ');
        std::string_view name = operands.substr(0, end);
        operands.remove_prefix(end == std::string_view::npos ? operands.size() : end + 1);
        while (!name.empty() && (name.front() == '[')) {
            name.remove_prefix(1);
        }
        while (!name.empty() && (name.back() == ']' || name.back() == '.')) {
            name.remove_suffix(1);
        }
        names.push_back(name);
    }
    return names;
}

// What an operand of this usage name is: "IMAGE", "PALETTE" and "INPUT",
// "PICTURE", "OUT.png"; any other is a word.
OperandKind OperandKindNamed(std::string_view name)
{
    if (name == "IMAGE") {
        return OperandKind::Image;
    }
    if (name == "PALETTE" || name == "INPUT") {
        return OperandKind::Palette;
    }
    if (name == "PICTURE") {
        return OperandKind::Picture;
    }
    return name.starts_with("OUT") ? OperandKind::Out : OperandKind::Word;
}

// The kind of each of count operands given to a verb of these operands: a
// list ("PICTURE...") takes as many as are given beyond the others.
std::vector<OperandKind> OperandKinds(std::string_view operands, std::size_t count)
{
    const std::vector<std::string_view> names = OperandNames(operands);
    const std::size_t at = operands.find("...");
    const std::size_t list =
        at == std::string_view::npos ? names.size() : OperandNames(operands.substr(0, at)).size() - 1;
    const std::size_t after = list < names.size() ? names.size() - list - 1 : 0;
    std::vector<OperandKind> kinds;
    for (std::size_t n = 0; n < count && !names.empty(); ++n) {
        std::size_t name = std::min(n, names.size() - 1);
        if (list < names.size() && n >= list) {
            name = n + after >= count ? names.size() - (count - n) : list;
        }
        kinds.push_back(OperandKindNamed(names[name]));
    }
    return kinds;
}

// Whether a name says it is what the verb writes and not what an input of
// this kind is: "x.pal" for the palette verbs, where a picture goes.
bool NamedAsOut(std::string_view name, OutputKind writes, OperandKind place)
{
    const KindOfFile named = KindNamed(name);
    const bool output =
        writes == OutputKind::Png ? named.Picture == &PngPictureFormat() : named.Format == PaletteFormat::Jasc;
    const bool input = (place == OperandKind::Picture && named.Kind == FileKind::Picture) ||
                       (place == OperandKind::Image && named.Kind == FileKind::Image) ||
                       (place == OperandKind::Palette && named.Kind == FileKind::Palette);
    return output && !input;
}

bool IsHelpWord(std::string_view word) { return word == "--help" || word == "-h"; }

// The message for an option the verb does not take: one it does not know,
// with the nearest it takes, or one another verb takes.
std::string RefusedOption(const VerbRow& verb, const std::string& name, const OptionRow* option)
{
    std::vector<std::string_view> allowed;
    for (const OptionRow& row : OptionTable()) {
        if ((verb.Options & OptionBit(row.Id)) != 0) {
            allowed.push_back(row.Name);
        }
    }
    const std::string verbName(verb.Name);
    if (option != nullptr) {
        const std::string list = Joined(allowed, ", ");
        return verbName + " takes no " + name + " option" + (list.empty() ? "" : "; its options are " + list);
    }
    const std::string_view near = SuggestionFor(name, allowed);
    return "unknown option '" + Shown(name) + "' for " + verbName +
           (near.empty() ? std::string() : "; did you mean " + std::string(near) + "?");
}

// The option at words[at], with its value from the same word after "=" or
// from the next one, which at is then moved past. False with the message.
bool TakeOption(const VerbRow& verb, const std::vector<std::string>& words, std::size_t& at, Arguments& arguments,
                std::string& error)
{
    const std::string& word = words[at];
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const OptionRow* const option = OptionNamed(name);
    if (option == nullptr || (verb.Options & OptionBit(option->Id)) == 0) {
        error = RefusedOption(verb, name, option);
        return false;
    }
    arguments.Given |= OptionBit(option->Id);
    if (option->Flag != nullptr) {
        if (equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        arguments.*(option->Flag) = true;
        return true;
    }
    // An optional value comes only after "=": the next word is an operand.
    // One that is no file but a value the option takes is the likely slip.
    if (!option->Bare.empty() && equals == std::string::npos) {
        if (at + 1 < words.size()) {
            const std::string& next = words[at + 1];
            const std::vector<std::string_view> values = OptionWords(*option, verb);
            platform::PathInfo info;
            const bool missing =
                platform::LookUpPath(next.c_str(), info) != 0 || info.Kind == platform::PathKind::Missing;
            if (missing && std::find(values.begin(), values.end(), next) != values.end()) {
                error = "'" + Shown(next) + "' is no file; did you mean " + name + "=" + next + "? (a bare " + name +
                        " takes no word after it)";
                return false;
            }
        }
        return option->Take(option->Bare, arguments, error);
    }
    std::string value;
    if (equals != std::string::npos) {
        value = word.substr(equals + 1);
    } else if (at + 1 < words.size()) {
        value = words[++at];
    } else {
        error = name + " needs a value: " + name + " " + std::string(option->Value);
        return false;
    }
    return option->Take(value, arguments, error);
}

// The options, each where it stands, and the operands in their order: "-"
// is an operand, and "--" ends the options.
bool TakeWords(const VerbRow& verb, const std::vector<std::string>& words, Arguments& arguments, std::string& error)
{
    bool optionsEnded = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word == "-" || !word.starts_with("-")) {
            arguments.Operands.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (!TakeOption(verb, words, i, arguments, error)) {
            return false;
        }
    }
    return true;
}

// As many operands as the verb takes, and standard input read once at most.
bool CheckOperands(const VerbRow& verb, const Arguments& arguments, std::string& error)
{
    const std::size_t count = arguments.Operands.size();
    const std::string verbName(verb.Name);
    if (count < verb.MinOperands) {
        const std::vector<std::string_view> names = OperandNames(verb.Operands);
        std::size_t missing = std::min(count, names.size() - 1);
        // OUT given, and one input short: the input is what is missing.
        if (count > 0 && verb.Writes != OutputKind::None && missing == names.size() - 1 &&
            NamedAsOut(arguments.Operands.back(), verb.Writes, OperandKindNamed(names[count - 1]))) {
            missing = count - 1;
        }
        error =
            verbName + " needs " + std::string(verb.Operands) + ": " + std::string(names.at(missing)) + " is missing";
        return false;
    }
    if (count > verb.MaxOperands) {
        error = verbName + " takes " +
                (verb.Operands.empty() ? std::string("no operands") : std::string(verb.Operands)) + ": '" +
                Shown(arguments.Operands[verb.MaxOperands]) + "' is one operand too many";
        return false;
    }
    // Standard input holds one file's bytes: once read, it is at its end.
    std::size_t standardInputs = 0;
    for (std::size_t n = 0; n + (verb.Writes != OutputKind::None ? 1 : 0) < count; ++n) {
        standardInputs += arguments.Operands[n] == "-" ? 1 : 0;
    }
    for (const std::string* extra : {&arguments.Template, &arguments.Keep}) {
        standardInputs += *extra == "-" ? 1 : 0;
    }
    if (standardInputs > 1) {
        error = verbName + " reads standard input (-) once: give - for one of its files at most";
        return false;
    }
    return true;
}

// The options a verb takes only for the previews it writes beside its
// output, given without --preview: the first of them, named.
bool CheckPreviewOptions(const VerbRow& verb, const Arguments& arguments, std::string& error)
{
    const unsigned alone = arguments.Given & verb.PreviewOnly;
    if (alone == 0 || (arguments.Given & OptionBit(Option::Preview)) != 0) {
        return true;
    }
    for (const OptionRow& option : OptionTable()) {
        if ((alone & OptionBit(option.Id)) != 0) {
            error = std::string(option.Name) + " is for the previews " + std::string(verb.Name) +
                    " writes with --preview DIR; give --preview DIR, or use preview";
            break;
        }
    }
    return false;
}

// A strength for a dither without one.
bool CheckDitherWords(const VerbRow& verb, const Arguments& arguments, std::string& error)
{
    if ((verb.Options & OptionBit(Option::Dither)) == 0) {
        return true;
    }
    if ((arguments.Given & OptionBit(Option::DitherStrength)) != 0 && arguments.Dither == DitherMode::None) {
        error = "--dither-strength scales a dither: give --dither or --dither=ordered with it";
        return false;
    }
    return true;
}

// An alpha threshold says which pixels take the transparent entry, and
// the entry must leave the others one to take.
bool CheckTransparencyWords(const VerbRow& verb, const Arguments& arguments, std::string& error)
{
    if ((verb.Options & OptionBit(Option::TransparentEntry)) == 0) {
        return true;
    }
    const bool keyed = arguments.TransparentEntry != NoKeyEntry;
    if ((arguments.Given & OptionBit(Option::AlphaThreshold)) != 0 && !keyed) {
        error = "--alpha-threshold says which pixels take the transparent entry: give --transparent-entry N with it";
        return false;
    }
    // The entries the key must lie within: those that --entries lets the
    // pixels take, and the palette's that from-image makes.
    const bool making = (verb.Options & OptionBit(Option::Colours)) != 0;
    for (const bool palette : {false, true}) {
        if (palette ? !making : (making && !arguments.EntriesGiven)) {
            continue;
        }
        const std::size_t entries = palette ? arguments.Colours : arguments.Entries;
        if (keyed && arguments.TransparentEntry >= entries) {
            error = "--transparent-entry " + std::to_string(arguments.TransparentEntry) + " lies past the " +
                    std::to_string(entries) +
                    (palette ? " colours the palette is to hold (--colours)" : " entries pixels may take (--entries)") +
                    ": give an entry from 0 to " + std::to_string(entries - 1);
            return false;
        }
    }
    const std::size_t entries = making ? arguments.Colours : arguments.Entries;
    const std::string_view count = making ? "--colours" : "--entries";
    if (keyed && entries == 1 && arguments.TransparentEntry == 0) {
        error = "--transparent-entry 0 leaves no entry for the other pixels: " + std::string(count) +
                " 1 allows entry 0 alone";
        return false;
    }
    return true;
}

// What the verb's row says of the operands: their kinds, what the verb
// writes and where, and every file it reads.
void FillFromRow(const VerbRow& verb, Arguments& arguments)
{
    arguments.Verb = verb.Name;
    arguments.Usage = verb.Operands;
    arguments.Kinds = OperandKinds(verb.Operands, arguments.Operands.size());
    arguments.Writes = verb.Writes;
    arguments.Product = verb.Product;
    arguments.IntoFolder = verb.IntoFolder;
    arguments.TakesTo = (verb.Options & OptionBit(Option::To)) != 0;
    if (verb.Writes == OutputKind::None) {
        return;
    }
    arguments.Out = arguments.Operands.back();
    arguments.Inputs.assign(arguments.Operands.begin(), arguments.Operands.end() - 1);
    for (const std::string* extra : {&arguments.Template, &arguments.Keep}) {
        if (!extra->empty()) {
            arguments.Inputs.push_back(*extra);
        }
    }
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& words, Command& command, std::string& error,
                      const VerbRow*& usageVerb)
{
    usageVerb = nullptr;
    command = Command{};
    if (words.empty()) {
        error = "no verb given; the verbs are: " + VerbList();
        return false;
    }
    const std::string& first = words.front();
    if (IsHelpWord(first)) {
        return true;
    }
    if (first == "--version") {
        command.Act = Command::Action::Version;
        return true;
    }
    const VerbRow* const verb = VerbNamed(first);
    if (verb == nullptr) {
        error = first.starts_with("-") && OptionNamed(first.substr(0, first.find('='))) != nullptr
                    ? "options follow the verb: sovrelin-tool VERB ... " + Shown(first)
                    : UnknownVerb(first);
        return false;
    }
    usageVerb = verb;
    command.Verb = verb;
    // A request for help anywhere among the options wins over everything else.
    for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
        if (IsHelpWord(words[i])) {
            return true;
        }
    }
    Arguments& arguments = command.Parsed;
    if (!TakeWords(*verb, words, arguments, error) || !CheckDitherWords(*verb, arguments, error) ||
        !CheckTransparencyWords(*verb, arguments, error) || !CheckOperands(*verb, arguments, error) ||
        !CheckPreviewOptions(*verb, arguments, error)) {
        return false;
    }
    FillFromRow(*verb, arguments);
    if (!ResolveTo(verb->Writes, arguments, error)) {
        return false;
    }
    command.Act = Command::Action::Run;
    return true;
}

}  // namespace sovrelin::tool
