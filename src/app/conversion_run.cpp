#include "app/conversion_run.h"

#include <string_view>

#include "app/messages.h"
#include "console/command_line.h"
#include "console/console_input.h"
#include "console/console_output.h"
#include "console/process.h"
#include "image/byte_file.h"
#include "image/firmware_image.h"
#include "io/io_status.h"
#include "palette/palette_reader.h"
#include "palette/palette_text_file.h"

namespace sovrelin {

bool ErrorFlag = false;
bool RotateFlag = false;
LineText HeaderLine;

namespace {

ByteFile TemplateFile;
PaletteTextFile PaletteFile;
ByteFile OutputFile;

void Print(const Cp866Text& message) { WriteLine({message.View()}); }

void Print(const Cp866Text& message, std::string_view value) { WriteLine({message.View(), value}); }

// The end of every path that finishes: a run that reported a failure of its
// own says so in its exit status, then the program waits for Enter.
void Finish(bool failed)
{
    if (failed) {
        ExitStatus = FailedRunStatus;
    }
    WaitForEnter();
}

// The cleanups of the stages, for a failure that leaves a stage with its file
// open. That failure is the one reported, so a close's own outcome is dropped.
void CloseTemplateIfOpen()
{
    if (TemplateFile.Open) {
        const KeepStatus keep;
        CloseByteFile(TemplateFile);
    }
}

void ClosePaletteIfOpen()
{
    if (PaletteFile.Open) {
        const KeepStatus keep;
        ClosePaletteFile(PaletteFile);
    }
}

// Also run by the interrupt key while the output is open: an image that was
// not finished is emptied and removed, never left to be flashed.
void DropOutputIfOpen() { DiscardOutput(OutputFile); }

// Guard A. False when the template cannot be opened.
bool OpenTemplateStage()
{
    try {
        TemplateFile = OpenTemplate();
    } catch (const IoFailure&) {
        Print(MsgTemplateOpen);
        return false;
    }
    return true;
}

// Guard B; the close lies outside it.
void LoadTemplateStage()
{
    const StageCleanup cleanup(CloseTemplateIfOpen);
    try {
        LoadTemplate(TemplateFile);
    } catch (const IoFailure&) {
        Print(MsgTemplateRead);
        ErrorFlag = true;
    }
    CloseByteFile(TemplateFile);
    TestStatus();
}

// Guard C.
void OpenPaletteStage()
{
    try {
        OpenPaletteFile(PaletteFile, Argument(1));
    } catch (const IoFailure&) {
        Print(MsgPaletteOpen, Argument(1));
        ErrorFlag = true;
    }
}

// Guard D. The format message is printed inside the guard, so a failure to
// print it is reported as a read failure.
void ReadPaletteStage()
{
    const StageCleanup cleanup(ClosePaletteIfOpen);
    try {
        if (ReadPalette(PaletteFile, RotateFlag, HeaderLine) == PaletteOutcome::FormatMismatch) {
            Print(MsgBadFormat, HeaderLine.View());
            ErrorFlag = true;
        }
    } catch (const IoFailure&) {
        Print(MsgPaletteRead, Argument(1));
        ErrorFlag = true;
    }
    ClosePaletteFile(PaletteFile);
    TestStatus();
}

// Guard E.
void CreateOutputStage()
{
    try {
        OutputFile = CreateOutput();
    } catch (const IoFailure&) {
        Print(MsgOutputOpen);
        ErrorFlag = true;
    }
}

// Guard F; the close lies outside it. A failed write or close leaves an image
// that cannot be trusted: it is emptied and removed, so that no short
// "vexapal.bin" is left to be flashed, even where the removal is refused.
void WriteOutputStage()
{
    try {
        WriteImage(OutputFile);
    } catch (const IoFailure&) {
        Print(MsgOutputWrite);
        ErrorFlag = true;
    }
    if (ErrorFlag) {
        const KeepStatus keep;
        EmptyOutput(OutputFile);
    }
    CloseByteFile(OutputFile);
    if (ErrorFlag || IoStatus != 0) {
        RemoveOutput();
    }
    TestStatus();
}

// Guards E and F under one cleanup, armed before the file exists, so that the
// whole time "vexapal.bin" is open is covered. False after a failure.
bool OutputStages()
{
    const StageCleanup cleanup(DropOutputIfOpen, true);
    CreateOutputStage();
    if (ErrorFlag) {
        return false;
    }
    WriteOutputStage();
    return !ErrorFlag;
}

}  // namespace

void ConversionRun()
{
    for (const Cp866Text* line : {&MsgTitle, &MsgVersion, &MsgUsage, &MsgParamHelp, &MsgRotateHelp, &MsgExample}) {
        Print(*line);
    }
    ErrorFlag = false;
    RotateFlag = false;

    if (ArgumentCount() < 1) {
        Print(MsgNoPalette);
        return Finish(true);
    }
    Print(MsgConverting, Argument(1));
    ClearImage();

    if (!OpenTemplateStage()) {
        return Finish(true);
    }
    LoadTemplateStage();
    if (ErrorFlag) {
        return Finish(true);
    }

    // Argument 2 is looked at only once the template has been read.
    RotateFlag = ArgumentCount() > 1 && AsksForRotation(Argument(2));

    OpenPaletteStage();
    if (ErrorFlag) {
        return Finish(true);
    }
    ReadPaletteStage();
    if (ErrorFlag) {
        return Finish(true);
    }

    // The output is created only after the palette has been read without a
    // failure, so an earlier failure never touches "vexapal.bin".
    if (!OutputStages()) {
        return Finish(true);
    }

    WriteText(MsgDone.View());
    Finish(false);
}

}  // namespace sovrelin
