/*
 * Holds the two tables that describe the command line, the functions that read option values, and
 * the lookups and messages made from the tables. An option row either points at a flag in
 * Arguments or names a Take function, which checks the value and stores it, or sets the error and
 * returns false. A verb row carries a mask of the options it accepts, its operand counts and the
 * function that runs it. Help, usage lines and completion read the same rows, so a change here
 * reaches them without further edits.
 */
#include "tool/cli/verb_table.h"

#include <algorithm>

#include "tool/base/edit_distance.h"
#include "tool/base/parallel.h"
#include "tool/base/tool_text.h"

namespace sovrelin::tool {

namespace {

// Shared by --template and --keep, with the option's name passed in for the message. Only
// emptiness is tested; whether the file exists is left to the code that opens it. On failure the
// earlier value stays as it was.
bool TakeFileName(std::string_view value, std::string& into, std::string_view option, std::string& error)
{
    if (value.empty()) {
        error = std::string(option) + " needs a file name";
        return false;
    }
    into = value;
    return true;
}

// The Take functions share this signature so that the option table can hold a pointer to each of
// them.
bool TakeTemplate(std::string_view value, Arguments& arguments, std::string& error)
{
    return TakeFileName(value, arguments.Template, "--template", error);
}

bool TakeKeep(std::string_view value, Arguments& arguments, std::string& error)
{
    return TakeFileName(value, arguments.Keep, "--keep", error);
}

// Stores the format itself, not its name, so nothing after this has to look the name up again.
// TakeTo differs: it keeps the text.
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

// ParseHexColour writes straight into the arguments; the message spells out the form because a
// colour may be typed in many ways, with a leading # for one.
bool TakeBackground(std::string_view value, Arguments& arguments, std::string& error)
{
    if (!ParseHexColour(value, arguments.Background)) {
        error = "--background needs a colour as RRGGBB in hexadecimal, such as 000000 (black) or FFFFFF (white)";
        return false;
    }
    return true;
}

// The count a value of decimal digits gives, taken as at most `most` however
// long it is; false for any other value.
bool CountOf(std::string_view value, std::size_t most, std::size_t& count)
{
    // The comparison with '0' and '9' does not depend on the locale. Signs and blanks are refused
    // too, so "+5" and " 5" are not numbers here; leading zeros are accepted, and "007" is 7.
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    count = 0;
    for (const char c : value) {
        // Capping after each digit keeps a long value from overflowing. With a cap of 257, "3000"
        // goes 3, 30, 257, 257: once at the cap, the count stays there. A caller that must refuse
        // large values therefore needs a cap above its largest valid one.
        count = std::min(count * 10 + static_cast<std::size_t>(c - '0'), most);
    }
    return true;
}

// A number from 1 to 256, as --colours and --entries take it.
bool TakeEntryCount(std::string_view value, std::size_t& into, std::string_view option, std::string& error)
{
    std::size_t number = 0;
    // The cap is one past the limit so that too large a number can be told from 256 itself. "300"
    // becomes 257 and is refused; with a cap of 256 it would pass as 256. Zero is refused by the
    // lower bound.
    if (!CountOf(value, PaletteEntryCount + 1, number) || number < 1 || number > PaletteEntryCount) {
        error = std::string(option) + " needs a number from 1 to 256";
        return false;
    }
    // Stored only after the checks, so a refused value leaves the earlier count in place.
    into = number;
    return true;
}

bool TakeColours(std::string_view value, Arguments& arguments, std::string& error)
{
    return TakeEntryCount(value, arguments.Colours, "--colours", error);
}

bool TakeEntries(std::string_view value, Arguments& arguments, std::string& error)
{
    // Records that the option was typed. The number alone cannot tell, since --entries 256 gives
    // the same count as the default the help names, and from-image keeps to its palette's colours
    // unless --entries says otherwise.
    arguments.EntriesGiven = true;
    return TakeEntryCount(value, arguments.Entries, "--entries", error);
}

// A count of threads: 1 or more, any larger count taken as the most there may be.
bool TakeJobs(std::string_view value, Arguments& arguments, std::string& error)
{
    std::size_t number = 0;
    // Unlike the other numbers, the cap is the limit itself: a larger value comes out as
    // MostThreads and passes, because asking for too many threads is not an error. Only 0 and text
    // that is not a number are refused.
    if (!CountOf(value, MostThreads, number) || number < 1) {
        error = "--jobs needs a number of threads, 1 or more";
        return false;
    }
    arguments.Jobs = number;
    return true;
}

bool TakeTo(std::string_view value, Arguments& arguments, std::string& error)
{
    // Only emptiness is refused here. What the name may be depends on the verb, a palette format
    // for decode, import and from-image but a preview form for preview, and this function is not
    // told the verb. So the text is kept for later.
    if (value.empty()) {
        error = "--to needs a format";
        return false;
    }
    arguments.ToName = value;
    return true;
}

bool TakeDither(std::string_view value, Arguments& arguments, std::string& error)
{
    const DitherModeRow* const mode = DitherModeNamed(value);
    if (mode == nullptr) {
        // The names are gathered from the table that DitherModeNamed searches, so a new mode shows
        // up in the message by itself.
        std::vector<std::string_view> names;
        for (const DitherModeRow& row : DitherModeTable()) {
            names.push_back(row.Name);
        }
        error = "--dither takes one of " + Joined(names, ", ") + " (--dither alone is diffusion)";
        return false;
    }
    arguments.Dither = mode->Mode;
    return true;
}

bool TakeDitherStrength(std::string_view value, Arguments& arguments, std::string& error)
{
    std::size_t strength = 0;
    // 101 is one past the largest strength, so "250" goes 2, 25, 101 and is refused. There is no
    // lower test because 0 is a valid strength and CountOf cannot give less.
    if (!CountOf(value, 101, strength) || strength > 100) {
        error = "--dither-strength needs a number from 0 to 100";
        return false;
    }
    arguments.DitherStrength = static_cast<unsigned>(strength);
    return true;
}

bool TakeTransparentEntry(std::string_view value, Arguments& arguments, std::string& error)
{
    std::size_t entry = 0;
    // Entries are numbered from 0, so the count of entries is already the first invalid number and
    // will do as the cap: "255" passes, while "256" and anything larger come out as 256 and are
    // refused.
    if (!CountOf(value, PaletteEntryCount, entry) || entry >= PaletteEntryCount) {
        error = "--transparent-entry needs an entry number from 0 to 255";
        return false;
    }
    arguments.TransparentEntry = entry;
    return true;
}

bool TakeAlphaThreshold(std::string_view value, Arguments& arguments, std::string& error)
{
    std::size_t alpha = 0;
    // The same pattern with 256 as the first invalid alpha: "1000" goes 1, 10, 100, 256 and is
    // refused. A threshold of 0 is accepted; as no alpha is below 0, no pixel then counts as
    // transparent.
    if (!CountOf(value, 256, alpha) || alpha > 255) {
        error = "--alpha-threshold needs an alpha from 0 to 255";
        return false;
    }
    arguments.AlphaThreshold = static_cast<unsigned>(alpha);
    return true;
}

// Takes whatever text it is given, the empty one included, so it cannot fail. The unused error
// parameter stays because the option table needs the common signature.
bool TakeSuffix(std::string_view value, Arguments& arguments, std::string& /*error*/)
{
    arguments.Suffix = value;
    return true;
}

// Tests only that a name was given; whether the folder exists or can be written to is not looked
// at here.
bool TakePreview(std::string_view value, Arguments& arguments, std::string& error)
{
    if (value.empty()) {
        error = "--preview needs a folder";
        return false;
    }
    arguments.PreviewFolder = value;
    return true;
}

bool TakePreviewTo(std::string_view value, Arguments& arguments, std::string& error)
{
    const PreviewFormRow* const form = PreviewFormNamed(value);
    // PreviewFormNames reads the preview forms from their table, so the message names the forms
    // without a list of its own to keep up.
    if (form == nullptr) {
        error = "--preview-to needs " + PreviewFormNames();
        return false;
    }
    arguments.Form = form->Form;
    return true;
}

// Shared by show, png, decode and preview. The check verb reads an image too but leaves this out,
// since its Y|N operand says whether the entries are rotated.
constexpr unsigned ImageOptions = OptionBit(Option::Rotated);
// What from-image takes for the previews it writes beside the palette.
constexpr unsigned FromImagePreviewing = OptionBit(Option::Dither) | OptionBit(Option::DitherStrength) |
                                         OptionBit(Option::Entries) | OptionBit(Option::Suffix) |
                                         OptionBit(Option::PreviewTo);

}  // namespace

// Row order is the order in which options appear in usage lines, verb help and completion. A new
// option needs a row here and its bit in the mask of each verb that takes it; without the bit,
// that verb's help and completion do not show it.
const std::vector<OptionRow>& OptionTable()
{
    // Built on the first call and constant from then on, so pointers to rows, as OptionNamed
    // returns them, stay valid. Rows with an empty value name set a bool member of Arguments; the
    // others have a Take function instead. A last field, as for --dither, is what the option means
    // without a value, and it makes the usage show the value as optional.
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
        {Option::Dither, "--dither", "MODE",
         "dither: diffusion (Floyd-Steinberg, what --dither alone is), ordered (still from frame to frame) or none",
         nullptr, TakeDither, "diffusion"},
        {Option::Background, "--background", "RRGGBB", "the colour under transparent pixels (default 000000)", nullptr,
         TakeBackground},
        {Option::Colours, "--colours", "N", "how many colours to make, 1 to 256 (default 256)", nullptr, TakeColours},
        {Option::Keep, "--keep", "PALETTE", "colours to keep unchanged as the first entries", nullptr, TakeKeep},
        {Option::Force, "--force", "", "replace OUT even when sovrelin-tool did not write it", &Arguments::Force,
         nullptr},
        {Option::NoOrientation, "--no-orientation", "", "keep pictures as stored, not turned by their EXIF orientation",
         &Arguments::NoOrientation, nullptr},
        {Option::To, "--to", "FORMAT",
         "the format of OUT: a --format name for a palette; png, raw or c for preview (default: by OUT's name)",
         nullptr, TakeTo},
        {Option::Entries, "--entries", "N", "let pixels take only entries 0 to N-1, 1 to 256 (default 256)", nullptr,
         TakeEntries},
        {Option::Suffix, "--suffix", "TEXT", "put TEXT after each picture's name, for the files written into a folder",
         nullptr, TakeSuffix},
        {Option::NoColourProfile, "--no-colour-profile", "",
         "read the stored colours as sRGB, not through the picture's colour profile", &Arguments::NoColourProfile,
         nullptr},
        {Option::Jobs, "--jobs", "N",
         "use N threads (default: one a processor, at most 64); the result is the same for any N", nullptr, TakeJobs},
        {Option::Preview, "--preview", "DIR",
         "also write each picture's preview into the folder DIR, as preview names them", nullptr, TakePreview},
        {Option::PreviewTo, "--preview-to", "FORM", "the previews' form: png, raw or c (default png)", nullptr,
         TakePreviewTo},
        {Option::DitherStrength, "--dither-strength", "P",
         "how much of its error the dither carries, or how far it mixes, 0 to 100 (default 100)", nullptr,
         TakeDitherStrength},
        {Option::TransparentEntry, "--transparent-entry", "N",
         "transparent pixels take entry N, the device's key, and no other pixel does", nullptr, TakeTransparentEntry},
        {Option::AlphaThreshold, "--alpha-threshold", "A",
         "a pixel of alpha below A is transparent, 0 to 255 (default 128)", nullptr, TakeAlphaThreshold},
    };
    return options;
}

// The order here is the order of the overall help and of the verb lists in messages. The operand
// text is for readers while the two numbers after it are the limits, so they must be changed
// together: check has "IMAGE PALETTE [Y|N]" with 2 and 3, and preview needs at least 3, for an
// image, one picture and OUT.
const std::vector<VerbRow>& VerbTable()
{
    // An output kind other than None makes Run in tool_main.cpp check OUT before the verb starts.
    // Details must end with a line end, because VerbHelp puts the "Options:" heading right after
    // it. In the from-image row the previewing options are part of the main mask and are also
    // given again as a mask of their own at the end.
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
         ImageOptions | OptionBit(Option::Dither) | OptionBit(Option::DitherStrength) | OptionBit(Option::Background) |
             OptionBit(Option::TransparentEntry) | OptionBit(Option::AlphaThreshold) |
             OptionBit(Option::NoOrientation) | OptionBit(Option::NoColourProfile) | OptionBit(Option::Entries) |
             OptionBit(Option::To) | OptionBit(Option::Suffix) | OptionBit(Option::Force) | OptionBit(Option::Jobs),
         OutputKind::Png, "its preview", true, "a picture as the device shows it through an image's palette",
         "PICTURE (PNG, JPEG, BMP or GIF) as the device shows it through the 256\n"
         "entries of IMAGE: an 8-bit indexed PNG whose palette is the entries in\n"
         "entry order and whose pixels are the entry numbers, each the entry nearest\n"
         "to the pixel's colour in CIELAB (of entries 0 to N-1 with --entries N). A\n"
         "colour profile in the picture is applied, to give sRGB; transparent pixels\n"
         "are composited over the background (or take entry N with\n"
         "--transparent-entry N), and a picture is turned upright as its EXIF\n"
         "orientation says. --to raw (or OUT.raw) writes the bare entry numbers, a\n"
         "byte a pixel, row by row; --to c (or OUT.h) a C header of them, named\n"
         "after OUT. With OUT an existing folder, each PICTURE is previewed into it\n"
         "as its name with --suffix and .png (.raw, .h), and each frame of an\n"
         "animated GIF as its name, -1, -2 and on; one that fails is named and the\n"
         "others go on. The note gives the picture's size and colours, the mean and\n"
         "largest colour error, and the entries used.\n",
         RunPreview},
        {"from-image", "PICTURE... OUT.pal", 2, AnyNumber,
         OptionBit(Option::Colours) | OptionBit(Option::Keep) | OptionBit(Option::Background) |
             OptionBit(Option::NoOrientation) | OptionBit(Option::NoColourProfile) | OptionBit(Option::To) |
             OptionBit(Option::Force) | OptionBit(Option::Jobs) | OptionBit(Option::Preview) | FromImagePreviewing |
             OptionBit(Option::TransparentEntry) | OptionBit(Option::AlphaThreshold),
         OutputKind::Palette, "the palette it makes", false,
         "a palette made for pictures, to show them best through the device",
         "One palette for all the PICTUREs, each weighing the same: N colours\n"
         "(--colours, 256 by default) as a JASC-PAL file that sovrelin reads exactly,\n"
         "chosen for the least colour error of the pictures as preview shows them.\n"
         "Pictures of no more distinct colours than the free entries keep them\n"
         "exactly. --keep PALETTE (any format import reads) puts its colours first,\n"
         "unchanged. The note gives the pixels and colours seen and the mean error\n"
         "(CIEDE2000), and with several pictures the worst one. --preview DIR also\n"
         "writes each picture's preview into DIR in the same run, each picture read\n"
         "once: what 'preview' writes through the image made of OUT, keeping to its\n"
         "colours unless --entries says otherwise.\n",
         RunFromImage, FromImagePreviewing},
        {"completion", "[bash]", 0, 1, 0, OutputKind::None, "", false, "a bash completion script for sovrelin-tool",
         "The bash completion script, for the verbs, their options, the --format\n"
         "names and file names: source <(sovrelin-tool completion bash)\n",
         RunCompletion},
        {"help", "[VERB]", 0, 1, 0, OutputKind::None, "", false, "the usage of a verb, or this text",
         "The usage of VERB: its operands and options; without one, the overall help.\n", RunHelp},
    };
    return verbs;
}

// Matches the whole name exactly, with case: "Show" and "sho" find nothing. The pointer leads into
// the static table, so callers may keep it and must not free it; nullptr means no such verb.
const VerbRow* VerbNamed(std::string_view name)
{
    for (const VerbRow& verb : VerbTable()) {
        if (verb.Name == name) {
            return &verb;
        }
    }
    return nullptr;
}

// The name includes its two dashes and nothing after it. For "--to=png" the caller has to cut the
// word at "=" first, since the whole word matches no row.
const OptionRow* OptionNamed(std::string_view name)
{
    for (const OptionRow& option : OptionTable()) {
        if (option.Name == name) {
            return &option;
        }
    }
    return nullptr;
}

// The fixed words an option takes for this verb. An empty result means there is no such list,
// either because the value is free or because the option takes none, and BashCompletion then goes
// by the value's placeholder. The verb matters for --to alone.
std::vector<std::string_view> OptionWords(const OptionRow& option, const VerbRow& verb)
{
    std::vector<std::string_view> words;
    if (option.Id == Option::Dither) {
        for (const DitherModeRow& mode : DitherModeTable()) {
            words.push_back(mode.Name);
        }
    } else if ((option.Id == Option::To && verb.Writes == OutputKind::Png) || option.Id == Option::PreviewTo) {
        // This branch has to come before the one for formats, which accepts --to for whatever verb
        // is left. So --to of preview, which writes a PNG, gives the forms, and --to of decode
        // falls through to the palette formats.
        for (const PreviewFormRow& form : PreviewFormTable()) {
            words.push_back(form.Name);
        }
    } else if (option.Id == Option::Format || option.Id == Option::To) {
        for (const FormatRow& row : FormatTable()) {
            words.push_back(row.Option);
        }
    }
    return words;
}

// Reads as a phrase, in the manner of "png, raw or c". The table needs at least one row, as back()
// of an empty vector is undefined, and two for the "or" to have something before it.
std::string PreviewFormNames()
{
    std::vector<std::string_view> names;
    for (const PreviewFormRow& form : PreviewFormTable()) {
        names.push_back(form.Name);
    }
    const std::string_view last = names.back();
    names.pop_back();
    return Joined(names, ", ") + " or " + std::string(last);
}

// Used both by the help of a verb that takes --format and by the message for an unknown format, so
// the two list the same names in the same order.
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
    // The Option member of a format row is the name a user types for the format, not a value of
    // the Option enumeration.
    std::vector<std::string_view> names;
    for (const FormatRow& format : FormatTable()) {
        names.push_back(format.Option);
    }
    // An empty suggestion means that no name is close enough. The full list is given either way
    // and the suggestion is only added to it, whereas UnknownVerb gives one or the other.
    const std::string_view near = SuggestionFor(value, names);
    return std::string(option) + " needs one of: " + FormatNames() +
           (near.empty() ? "" : "; did you mean " + std::string(near) + "?");
}

// Serves UnknownVerb when it has no suggestion to make.
std::string VerbList()
{
    std::vector<std::string_view> names;
    for (const VerbRow& verb : VerbTable()) {
        names.push_back(verb.Name);
    }
    return Joined(names, ", ");
}

// "unknown verb 'x'", and the verb it was most likely meant to be or the list.
std::string UnknownVerb(std::string_view word)
{
    std::vector<std::string_view> names;
    for (const VerbRow& verb : VerbTable()) {
        names.push_back(verb.Name);
    }
    // Compared with the verb names alone; options are not suggested for a mistyped verb.
    const std::string_view near = SuggestionFor(word, names);
    // The typed word goes through Shown before it is quoted. With a near verb the message stays
    // short and leaves out the list.
    return "unknown verb '" + Shown(word) + "'" +
           (near.empty() ? "; the verbs are: " + VerbList() : "; did you mean " + std::string(near) + "?");
}

}  // namespace sovrelin::tool
