#include "tool/verbs/verbs.h"

#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/files/output_file.h"

namespace sovrelin::tool {

int InputError(const std::string& text)
{
    Complain(text);
    return Trouble;
}

bool WritePaletteOut(const Arguments& arguments, const Palette& palette, std::string_view note, std::string& error)
{
    const FormatRow& row = OutputFormatFor(arguments.Out, arguments.To);
    const std::string_view stem = arguments.Out == StandardInputName ? "palette" : StemOf(arguments.Out);
    std::string bytes;
    if (!row.Write(palette, {std::string(stem), arguments.Verb}, bytes, error)) {
        error = Shown(arguments.Out) + ": " + error;
        return false;
    }
    return WriteOutputFile(arguments.Out, arguments.Inputs, bytes, note, error, arguments.OutRefusalIfChanged);
}

}  // namespace sovrelin::tool
