// What every verb shares: the parsed command line it is given, the exit
// statuses, the usage of its output, and the verbs' run functions. The
// command line's tables above make the Arguments; the verbs below read them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"
#include "tool/palettes/palette_formats.h"
#include "tool/quantise/remap.h"

namespace sovrelin::tool {

inline constexpr int Success = 0;
inline constexpr int Different = 1;
inline constexpr int Trouble = 2;

// What a verb writes to its last operand.
enum class OutputKind { None, Palette, Png };

// The forms a preview is written in: an indexed PNG, the bare entry numbers,
// or a C header of them; as --to (and from-image's --preview-to) names them,
// and as OUT's extension asks for them.
enum class PreviewForm { Png, Raw, CHeader };
struct PreviewFormRow {
    PreviewForm Form;
    std::string_view Name;       // as --to takes it: "png"
    std::string_view Extension;  // of an OUT that asks for it, and of the files written into a folder
    std::string_view Words;      // as a message names what is written: "a PNG"
};
std::span<const PreviewFormRow> PreviewFormTable();
const PreviewFormRow& PreviewFormRowOf(PreviewForm form);
// The row of a --to word, nullptr for none.
const PreviewFormRow* PreviewFormNamed(std::string_view name);

// The dithers, as --dither=MODE names them and a preview's note tells them.
struct DitherModeRow {
    DitherMode Mode;
    std::string_view Name;  // "ordered"
    std::string_view Told;  // after "colour error through vexapal.bin": ", ordered dither"
};
std::span<const DitherModeRow> DitherModeTable();
const DitherModeRow& DitherModeRowOf(DitherMode mode);
// The row of a --dither word, nullptr for none.
const DitherModeRow* DitherModeNamed(std::string_view name);

// What an operand of a verb is, as its usage line names it: IMAGE, PALETTE
// or INPUT, PICTURE, OUT, or a word such as Y|N.
enum class OperandKind { Image, Palette, Picture, Out, Word };

// What the command line asked for, parsed once: options hold their values,
// not the words they were given as.
struct Arguments {
    // The verb, and its operands as its usage line shows them, for messages.
    std::string_view Verb;
    std::string_view Usage;
    std::vector<std::string> Operands;
    // What each operand is, in the order given.
    std::vector<OperandKind> Kinds;
    // What the verb writes to OUT, and in words: "its preview". Whether OUT
    // may be a folder, each picture written into it; and, for each file
    // written there, the folder.
    OutputKind Writes = OutputKind::None;
    bool IntoFolder = false;
    std::string_view Product;
    std::string Folder;
    bool Rotated = false;
    bool Plain = false;
    bool Truncate = false;
    bool NoOrientation = false;
    bool NoColourProfile = false;
    bool Force = false;
    // How a preview dithers, and how strongly: 0 to 100.
    DitherMode Dither = DitherMode::None;
    unsigned DitherStrength = 100;
    // The entry that pixels of alpha below AlphaThreshold take, and no
    // other pixel; NoKeyEntry for none.
    std::size_t TransparentEntry = NoKeyEntry;
    unsigned AlphaThreshold = 128;
    std::string Template;                           // empty: none given
    PaletteFormat Format = PaletteFormat::Unknown;  // Unknown: recognise it
    Colour Background{0, 0, 0};
    std::size_t Colours = PaletteEntryCount;
    std::string Keep;    // empty: none given
    std::string ToName;  // --to as given, empty for none; To and Form say what it means
    // --to: the palette format a palette verb writes (Unknown: by OUT's
    // name); and the form of a preview, as preview's --to and from-image's
    // --preview-to name it.
    PaletteFormat To = PaletteFormat::Unknown;
    PreviewForm Form = PreviewForm::Png;
    // Whether the verb takes --to: then a PNG verb's OUT must name its form.
    bool TakesTo = false;
    // preview: the entries 0 to Entries - 1 that pixels may take, and
    // whether --entries said so (from-image's previews keep to the palette's
    // colours otherwise); the suffix of the files written into a folder.
    bool EntriesGiven = false;
    std::size_t Entries = PaletteEntryCount;
    std::string Suffix;
    // The picture verbs' threads; 0 for as many as the process has processors.
    std::size_t Jobs = 0;
    // from-image: the folder its previews go into, empty for none.
    std::string PreviewFolder;
    // The options given, each as the command line's table numbers them: for
    // the parser's checks of options that need another.
    unsigned Given = 0;
    // For a verb that writes a file: its name (the last operand), and every
    // file the run reads, which it must not replace.
    std::string Out;
    std::vector<std::string> Inputs;
    // Where OUT is a file the verb may not replace, but may find holding what
    // it writes already: the refusal to give should its bytes differ.
    std::string OutRefusalIfChanged;
};

// The verbs' run functions, each in the unit of its kind of work.
int RunShow(const Arguments& arguments);
int RunCheck(const Arguments& arguments);
int RunPng(const Arguments& arguments);
int RunDecode(const Arguments& arguments);
int RunImport(const Arguments& arguments);
int RunPreview(const Arguments& arguments);
int RunLint(const Arguments& arguments);
int RunFromImage(const Arguments& arguments);
// The command line's own verbs, with its tables in cli/.
int RunCompletion(const Arguments& arguments);
int RunHelp(const Arguments& arguments);

// Reports a problem of the input or the output: the message, and Trouble.
int InputError(const std::string& text);

// Writes the palette to OUT in the format --to names or OUT's name says
// (JASC-PAL by default), with the verb's note; false with the reason. A
// palette without a name of its own is named as OUT is: "sunset" for
// sunset.gpl.
bool WritePaletteOut(const Arguments& arguments, const Palette& palette, std::string_view note, std::string& error);

}  // namespace sovrelin::tool
