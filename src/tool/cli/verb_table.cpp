#include "tool/cli/verb_table.h"

#include <algorithm>

#include "tool/base/parallel.h"
#include "tool/base/tool_text.h"
#include "tool/verbs/file_kind.h"

namespace sovrelin::tool {

namespace {

bool TakeFileName(std::string_view value, std::string& into, std::string_view option, std::string& error)
{
    if (value.empty()) {
        error = std::string(option) + " needs a file name";
        return false;
    }
    into = value;
    return true;
}

bool TakeTemplate(std::string_view value, Arguments& arguments, std::string& error)
{
    return TakeFileName(value, arguments.Template, "--template", error);
}

bool TakeKeep(std::string_view value, Arguments& arguments, std::string& error)
{
    return TakeFileName(value, arguments.Keep, "--keep", error);
}

std::string FormatNames()
{
    std::vector<std::string_view> names;
    for (const FormatRow& row : FormatTable()) {
        names.push_back(row.Option);
    }
    return Joined(names, ", ");
}

// A format name an option takes that no row has: the names, and the nearest.
std::string UnknownFormatName(std::string_view option, std::string_view value)
{
    std::vector<std::string_view> names;
    for (const FormatRow& format : FormatTable()) {
        names.push_back(format.Option);
    }
    const std::string_view near = SuggestionFor(value, names);
    return std::string(option) + " needs one of: " + FormatNames() +
           (near.empty() ? "" : "; did you mean " + std::string(near) + "?");
}

bool TakeFormat(std::string_view value, Arguments& arguments, std::string& error)
{
    const FormatRow* const row = FormatNamed(value);
    if (row == nullptr) {
        error = UnknownFormatName("--format", value);
        return false;
    }
    arguments.Format = row->Format;
    return true;
}

bool TakeBackground(std::string_view value, Arguments& arguments, std::string& error)
{
    if (!ParseHexColour(value, arguments.Background)) {
        error = "--background needs a colour as RRGGBB in hexadecimal, such as 000000 (black) or FFFFFF (white)";
        return false;
    }
    return true;
}

// A number from 1 to 256, as --colours and --entries take it.
bool TakeEntryCount(std::string_view value, std::size_t& into, std::string_view option, std::string& error)
{
    std::size_t number = 0;
    const bool digits = !value.empty() && value.size() <= 3 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    for (const char c : value) {
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!digits || number < 1 || number > PaletteEntryCount) {
        error = std::string(option) + " needs a number from 1 to 256";
        return false;
    }
    into = number;
    return true;
}

bool TakeColours(std::string_view value, Arguments& arguments, std::string& error)
{
    return TakeEntryCount(value, arguments.Colours, "--colours", error);
}

bool TakeEntries(std::string_view value, Arguments& arguments, std::string& error)
{
    return TakeEntryCount(value, arguments.Entries, "--entries", error);
}

// A count of threads: 1 or more, any larger count taken as the most there may be.
bool TakeJobs(std::string_view value, Arguments& arguments, std::string& error)
{
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::size_t number = 0;
    for (const char c : value) {
        number = std::min<std::size_t>(number * 10 + static_cast<std::size_t>(c - '0'), MostThreads);
    }
    if (!digits || number < 1) {
        error = "--jobs needs a number of threads, 1 or more";
        return false;
    }
    arguments.Jobs = number;
    return true;
}

bool TakeTo(std::string_view value, Arguments& arguments, std::string& error)
{
    if (value.empty()) {
        error = "--to needs a format";
        return false;
    }
    arguments.ToName = value;
    return true;
}

bool TakeSuffix(std::string_view value, Arguments& arguments, std::string& /*error*/)
{
    arguments.Suffix = value;
    return true;
}

// What --to means for the verb: a format of the table for the palette verbs,
// png or raw for preview; false with the names it takes.
bool ResolveTo(OutputKind writes, Arguments& arguments, std::string& error)
{
    if (arguments.ToName.empty()) {
        return true;
    }
    if (writes == OutputKind::Png) {
        if (arguments.ToName == "png" || arguments.ToName == "raw") {
            arguments.Raw = arguments.ToName == "raw";
            return true;
        }
        error = "--to needs png or raw for " + std::string(arguments.Verb);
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

constexpr unsigned ImageOptions = OptionBit(Option::Rotated);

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

std::string VerbList()
{
    std::vector<std::string_view> names;
    for (const VerbRow& verb : VerbTable()) {
        names.push_back(verb.Name);
    }
    return Joined(names, ", ");
}

std::string Padded(std::string_view text, std::size_t width)
{
    return std::string(text) + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

std::string OptionUsage(const OptionRow& option)
{
    std::string usage(option.Name);
    if (!option.Value.empty()) {
        usage.append(" ").append(option.Value);
    }
    return usage;
}

std::size_t EditDistance(std::string_view a, std::string_view b)
{
    // Optimal string alignment: insertions, deletions, substitutions and
    // swaps of two neighbours each cost one.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

bool IsHelpWord(std::string_view word) { return word == "--help" || word == "-h"; }

// "unknown verb 'x'", and the verb it was most likely meant to be or the list.
std::string UnknownVerb(std::string_view word)
{
    std::vector<std::string_view> names;
    for (const VerbRow& verb : VerbTable()) {
        names.push_back(verb.Name);
    }
    const std::string_view near = SuggestionFor(word, names);
    return "unknown verb '" + Shown(word) + "'" +
           (near.empty() ? "; the verbs are: " + VerbList() : "; did you mean " + std::string(near) + "?");
}

}  // namespace

const std::vector<OptionRow>& OptionTable()
{
    static const std::vector<OptionRow> options{
        {Option::Rotated, "--rotated", "", "read each entry as 'sovrelin ... Y' stores it (blue, green, red)",
         &Arguments::Rotated, nullptr},
        {Option::Plain, "--plain", "", "one line per entry, also on a terminal", &Arguments::Plain, nullptr},
        {Option::Template, "--template", "FILE", "also compare the template area with the first 255 bytes of FILE",
         nullptr, TakeTemplate},
        {Option::Format, "--format", "NAME", "the palette's format, where it cannot be recognised", nullptr,
         TakeFormat},
        {Option::Truncate, "--truncate", "", "take the first 256 colours of a longer palette", &Arguments::Truncate,
         nullptr},
        {Option::Dither, "--dither", "", "diffuse each pixel's error to its neighbours (Floyd-Steinberg)",
         &Arguments::Dither, nullptr},
        {Option::Background, "--background", "RRGGBB", "the colour under transparent pixels (default 000000)", nullptr,
         TakeBackground},
        {Option::Colours, "--colours", "N", "how many colours to make, 1 to 256 (default 256)", nullptr, TakeColours},
        {Option::Keep, "--keep", "PALETTE", "colours to keep unchanged as the first entries", nullptr, TakeKeep},
        {Option::Force, "--force", "", "replace OUT even when sovrelin-tool did not write it", &Arguments::Force,
         nullptr},
        {Option::NoOrientation, "--no-orientation", "", "keep pictures as stored, not turned by their EXIF orientation",
         &Arguments::NoOrientation, nullptr},
        {Option::To, "--to", "FORMAT",
         "the format of OUT: a --format name for a palette, png or raw for preview (default: by OUT's name)", nullptr,
         TakeTo},
        {Option::Entries, "--entries", "N", "let pixels take only entries 0 to N-1, 1 to 256 (default 256)", nullptr,
         TakeEntries},
        {Option::Suffix, "--suffix", "TEXT", "put TEXT after each picture's name, for the files written into a folder",
         nullptr, TakeSuffix},
        {Option::NoColourProfile, "--no-colour-profile", "",
         "read the stored colours as sRGB, not through the picture's colour profile", &Arguments::NoColourProfile,
         nullptr},
        {Option::Jobs, "--jobs", "N",
         "use N threads (default: one a processor, at most 64); the result is the same for any N", nullptr, TakeJobs},
    };
    return options;
}

const std::vector<VerbRow>& VerbTable()
{
    static const std::vector<VerbRow> verbs{
        {"show", "[IMAGE]", 0, 1, ImageOptions | OptionBit(Option::Plain), OutputKind::None, "", false,
         "a summary of an image and its 256 colours",
         "A summary of IMAGE (vexapal.bin when none is given): the template area,\n"
         "byte 255 and the entries in use; then the 256 colours. On a terminal they\n"
         "are a 16 x 16 grid of swatches: in 24-bit colour where COLORTERM is\n"
         "truecolor or 24bit, in the nearest of the terminal's 256 colours\n"
         "otherwise. With --plain, with NO_COLOR set, with TERM=dumb, or when the\n"
         "output is not a terminal, one line per entry: index, red, green, blue,\n"
         "#RRGGBB.\n",
         RunShow},
        {"check", "IMAGE PALETTE [Y|N]", 2, 3, OptionBit(Option::Template), OutputKind::None, "", false,
         "whether an image holds what sovrelin writes from a palette",
         "Whether the palette area of IMAGE is exactly what 'sovrelin PALETTE Y|N'\n"
         "writes, read by the converter's own reader; only Y rotates. A difference\n"
         "lists the first differing entries and how many differ. Exit status 1 when\n"
         "anything differs.\n",
         RunCheck},
        {"png", "IMAGE OUT.png", 2, 2, ImageOptions | OptionBit(Option::Force), OutputKind::Png, "its swatch sheet",
         false, "the image's 256 colours as a PNG sheet of swatches",
         "A sheet of 16 x 16 swatches of 16 x 16 pixels, entry 0 at the top left,\n"
         "divided by grey lines; 8-bit RGB with no gamma or colour profile.\n",
         RunPng},
        {"decode", "IMAGE OUT.pal", 2, 2, ImageOptions | OptionBit(Option::To) | OptionBit(Option::Force),
         OutputKind::Palette, "the image's palette", false, "the image's 256 entries as a palette file",
         "The 256 entries as a JASC-PAL file, which 'sovrelin OUT.pal' (with Y after\n"
         "--rotated) turns back into the same palette area; in another format where\n"
         "OUT's name or --to says so.\n",
         RunDecode},
        {"import", "INPUT OUT.pal", 2, 2,
         OptionBit(Option::Format) | OptionBit(Option::Truncate) | OptionBit(Option::To) | OptionBit(Option::Force),
         OutputKind::Palette, "the palette", false, "a palette from a paint program, in any format it reads",
         "A palette from a paint program as a JASC-PAL file that sovrelin reads\n"
         "exactly, or in another format where OUT's name (.gpl, .txt, .hex, .ase,\n"
         ".aco, .png, .act) or --to says so. The format read is recognised from the\n"
         "content, or named with --format.\n",
         RunImport},
        {"lint", "PALETTE [Y|N]", 1, 2, 0, OutputKind::None, "", false,
         "where sovrelin reads a palette differently from how it looks",
         "Reads PALETTE exactly as 'sovrelin PALETTE' does and names, line by line,\n"
         "where that reading differs from what the file appears to say: a count\n"
         "that wraps or that the entries do not match, CR-only line ends, a Ctrl-Z\n"
         "that ends the file early, values that wrap, an entry that takes values\n"
         "from the next line, text after the third value. Entries are counted from 1,\n"
         "as the file's colour lines. Exit status 1 with findings, 2 when sovrelin\n"
         "would refuse the file.\n",
         RunLint},
        {"preview", "IMAGE PICTURE... OUT.png", 3, AnyNumber,
         ImageOptions | OptionBit(Option::Dither) | OptionBit(Option::Background) | OptionBit(Option::NoOrientation) |
             OptionBit(Option::NoColourProfile) | OptionBit(Option::Entries) | OptionBit(Option::To) |
             OptionBit(Option::Suffix) | OptionBit(Option::Force) | OptionBit(Option::Jobs),
         OutputKind::Png, "its preview", true, "a picture as the device shows it through an image's palette",
         "PICTURE (PNG, JPEG, BMP or the first frame of a GIF) as the device shows\n"
         "it through the 256 entries of IMAGE: an 8-bit indexed PNG whose palette is\n"
         "the entries in entry order and whose pixels are the entry numbers, each\n"
         "the entry nearest to the pixel's colour in CIELAB (of entries 0 to N-1 with\n"
         "--entries N). A colour profile in the picture is applied, to give sRGB;\n"
         "transparent pixels are composited over the background, and a picture is\n"
         "turned upright as its EXIF orientation says. --to raw writes the bare entry\n"
         "numbers, a byte a pixel, row by row. With OUT an existing folder, each\n"
         "PICTURE is previewed into it as its name with --suffix and .png (or .raw);\n"
         "one that fails is named and the others go on. The note gives the picture's\n"
         "size and colours, the mean and largest colour error, and the entries used.\n",
         RunPreview},
        {"from-image", "PICTURE... OUT.pal", 2, AnyNumber,
         OptionBit(Option::Colours) | OptionBit(Option::Keep) | OptionBit(Option::Background) |
             OptionBit(Option::NoOrientation) | OptionBit(Option::NoColourProfile) | OptionBit(Option::To) |
             OptionBit(Option::Force) | OptionBit(Option::Jobs),
         OutputKind::Palette, "the palette it makes", false,
         "a palette made for pictures, to show them best through the device",
         "One palette for all the PICTUREs, each weighing the same: N colours\n"
         "(--colours, 256 by default) as a JASC-PAL file that sovrelin reads exactly,\n"
         "chosen for the least colour error of the pictures as preview shows them.\n"
         "Pictures of no more distinct colours than the free entries keep them\n"
         "exactly. --keep PALETTE (any format import reads) puts its colours first,\n"
         "unchanged. The note gives the pixels and colours seen and the mean error\n"
         "(CIEDE2000), and with several pictures the worst one.\n",
         RunFromImage},
        {"completion", "[bash]", 0, 1, 0, OutputKind::None, "", false, "a bash completion script for sovrelin-tool",
         "The bash completion script, for the verbs, their options, the --format\n"
         "names and file names: source <(sovrelin-tool completion bash)\n",
         RunCompletion},
        {"help", "[VERB]", 0, 1, 0, OutputKind::None, "", false, "the usage of a verb, or this text",
         "The usage of VERB: its operands and options; without one, the overall help.\n", RunHelp},
    };
    return verbs;
}

const VerbRow* VerbNamed(std::string_view name)
{
    for (const VerbRow& verb : VerbTable()) {
        if (verb.Name == name) {
            return &verb;
        }
    }
    return nullptr;
}

const OptionRow* OptionNamed(std::string_view name)
{
    for (const OptionRow& option : OptionTable()) {
        if (option.Name == name) {
            return &option;
        }
    }
    return nullptr;
}

const OptionRow& OptionRowOf(Option option)
{
    for (const OptionRow& row : OptionTable()) {
        if (row.Id == option) {
            return row;
        }
    }
    return OptionTable().front();
}

std::string_view SuggestionFor(std::string_view word, const std::vector<std::string_view>& candidates)
{
    std::string_view best;
    std::size_t bestDistance = AnyNumber;
    for (const std::string_view candidate : candidates) {
        const std::size_t distance = EditDistance(word, candidate);
        if (distance < bestDistance && distance <= std::max<std::size_t>(1, candidate.size() / 4)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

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
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const OptionRow& option : OptionTable()) {
        if ((verb.Options & OptionBit(option.Id)) != 0) {
            lines.emplace_back(OptionUsage(option), option.Help);
        }
    }
    lines.emplace_back("--help", "this text");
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
    bool optionsEnded = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word == "-" || !word.starts_with("-")) {
            arguments.Operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const OptionRow* const option = OptionNamed(name);
        if (option == nullptr || (verb->Options & OptionBit(option->Id)) == 0) {
            std::vector<std::string_view> allowed;
            for (const OptionRow& row : OptionTable()) {
                if ((verb->Options & OptionBit(row.Id)) != 0) {
                    allowed.push_back(row.Name);
                }
            }
            const std::string list = Joined(allowed, ", ");
            const std::string verbName(verb->Name);
            if (option != nullptr) {
                error = verbName;
                error.append(" takes no ").append(name).append(" option");
                if (!list.empty()) {
                    error.append("; its options are ").append(list);
                }
                return false;
            }
            error = "unknown option '" + Shown(name) + "' for " + verbName;
            const std::string_view near = SuggestionFor(name, allowed);
            if (!near.empty()) {
                error += "; did you mean " + std::string(near) + "?";
            }
            return false;
        }
        if (option->Flag != nullptr) {
            if (equals != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
            arguments.*(option->Flag) = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            value = words[++i];
        } else {
            error = name;
            error.append(" needs a value: ").append(name).append(" ").append(option->Value);
            return false;
        }
        if (!option->Take(value, arguments, error)) {
            return false;
        }
    }

    const std::size_t count = arguments.Operands.size();
    const std::string verbName(verb->Name);
    if (count < verb->MinOperands) {
        const std::vector<std::string_view> names = OperandNames(verb->Operands);
        std::size_t missing = std::min(count, names.size() - 1);
        // OUT given, and one input short: the input is what is missing.
        if (count > 0 && verb->Writes != OutputKind::None && missing == names.size() - 1 &&
            NamedAsOut(arguments.Operands.back(), verb->Writes, OperandKindNamed(names[count - 1]))) {
            missing = count - 1;
        }
        error =
            verbName + " needs " + std::string(verb->Operands) + ": " + std::string(names.at(missing)) + " is missing";
        return false;
    }
    if (count > verb->MaxOperands) {
        error = verbName + " takes " +
                (verb->Operands.empty() ? std::string("no operands") : std::string(verb->Operands)) + ": '" +
                Shown(arguments.Operands[verb->MaxOperands]) + "' is one operand too many";
        return false;
    }
    // Standard input holds one file's bytes: once read, it is at its end.
    std::size_t standardInputs = 0;
    for (std::size_t n = 0; n + (verb->Writes != OutputKind::None ? 1 : 0) < count; ++n) {
        standardInputs += arguments.Operands[n] == "-" ? 1 : 0;
    }
    for (const std::string* extra : {&arguments.Template, &arguments.Keep}) {
        standardInputs += *extra == "-" ? 1 : 0;
    }
    if (standardInputs > 1) {
        error = verbName + " reads standard input (-) once: give - for one of its files at most";
        return false;
    }
    arguments.Kinds = OperandKinds(verb->Operands, count);
    arguments.Writes = verb->Writes;
    arguments.Product = verb->Product;
    arguments.IntoFolder = verb->IntoFolder;
    arguments.Verb = verb->Name;
    if (!ResolveTo(verb->Writes, arguments, error)) {
        return false;
    }
    if (verb->Writes != OutputKind::None) {
        arguments.Out = arguments.Operands.back();
        arguments.Inputs.assign(arguments.Operands.begin(), arguments.Operands.end() - 1);
        for (const std::string* extra : {&arguments.Template, &arguments.Keep}) {
            if (!extra->empty()) {
                arguments.Inputs.push_back(*extra);
            }
        }
    }
    arguments.Verb = verb->Name;
    arguments.Usage = verb->Operands;
    command.Act = Command::Action::Run;
    return true;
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
