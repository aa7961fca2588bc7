/*
 * Keeps the fixed rows that tie preview forms and dither modes to their words, finds them by value
 * or by word, and writes a finished palette to OUT. A look-up by value falls back to the first
 * row, while one by word answers nullptr, so a caller can report an unknown word. WritePaletteOut
 * has the format's row build the bytes in memory first, and reaches WriteOutputFile only if that
 * succeeds.
 */
#include "tool/verbs/verbs.h"

#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/files/output_file.h"

namespace sovrelin::tool {

namespace {

// Png stays first, because PreviewFormRowOf falls back to the first row.
constexpr PreviewFormRow PreviewForms[] = {
    {PreviewForm::Png, "png", "png", "a PNG"},
    {PreviewForm::Raw, "raw", "raw", "bare entry numbers"},
    {PreviewForm::CHeader, "c", "h", "a C header"},
};

constexpr DitherModeRow DitherModes[] = {
    {DitherMode::None, "none", ""},
    {DitherMode::Diffusion, "diffusion", ", dithered"},
    {DitherMode::Ordered, "ordered", ", ordered dither"},
};

}  // namespace

std::span<const DitherModeRow> DitherModeTable() { return DitherModes; }

const DitherModeRow& DitherModeRowOf(DitherMode mode)
{
    for (const DitherModeRow& row : DitherModes) {
        if (row.Mode == mode) {
            return row;
        }
    }
    return DitherModes[0];
}

const DitherModeRow* DitherModeNamed(std::string_view name)
{
    for (const DitherModeRow& row : DitherModes) {
        if (row.Name == name) {
            return &row;
        }
    }
    return nullptr;
}

std::span<const PreviewFormRow> PreviewFormTable() { return PreviewForms; }

const PreviewFormRow& PreviewFormRowOf(PreviewForm form)
{
    for (const PreviewFormRow& row : PreviewForms) {
        if (row.Form == form) {
            return row;
        }
    }
    return PreviewForms[0];
}

const PreviewFormRow* PreviewFormNamed(std::string_view name)
{
    for (const PreviewFormRow& row : PreviewForms) {
        if (row.Name == name) {
            return &row;
        }
    }
    return nullptr;
}

int InputError(const std::string& text)
{
    Complain(text);
    return Trouble;
}

bool WritePaletteOut(const Arguments& arguments, const Palette& palette, std::string_view note, std::string& error)
{
    const FormatRow& row = OutputFormatFor(arguments.Out, arguments.To);
    // The name for standard streams gives no stem worth showing, so such a palette is called
    // "palette".
    const std::string_view stem = arguments.Out == StandardInputName ? "palette" : StemOf(arguments.Out);
    std::string bytes;
    if (!row.Write(palette, {std::string(stem), arguments.Verb}, bytes, error)) {
        error = Shown(arguments.Out) + ": " + error;
        return false;
    }
    // A non-empty OutRefusalIfChanged goes along, so the write can refuse an OUT whose bytes
    // differ.
    return WriteOutputFile(arguments.Out, arguments.Inputs, bytes, note, error, arguments.OutRefusalIfChanged);
}

}  // namespace sovrelin::tool
