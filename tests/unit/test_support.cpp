/*
 * Runs converter code over the fake platform and turns what it throws into plain values a test can
 * compare: a process exit becomes its status, an I/O failure its code. The other helpers build the
 * console text and image bytes to expect. Banner puts its lines together through Text and Line, so
 * the expected console lines share one line ending.
 */
#include "test_support.h"

#include "app/conversion_run.h"
#include "app/messages.h"
#include "console/process.h"
#include "fake/fake_platform.h"
#include "image/firmware_image.h"
#include "io/io_status.h"

namespace sovrelin::test {

int RunAsProcess(void (*body)())
{
    try {
        RunProcess(body);
    } catch (const fake::ProcessExit& exit) {
        return exit.Status;
    }
}

int RunConverter() { return RunAsProcess(ConversionRun); }

int FailureCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const IoFailure& failure) {
        return failure.Code;
    }
    return 0;
}

std::string Text(const Cp866Text& message) { return std::string(message.View()); }

std::string Line(const std::string& text) { return text + "\r\n"; }

std::string Banner()
{
    std::string banner;
    for (const Cp866Text* message : {&MsgTitle, &MsgVersion, &MsgUsage, &MsgParamHelp, &MsgRotateHelp, &MsgExample}) {
        banner += Line(Text(*message));
    }
    return banner;
}

std::string ImageBytes() { return {FirmwareImage.begin(), FirmwareImage.end()}; }

std::string ExpectedImage(const std::string& templateBytes, const std::vector<std::array<int, 3>>& entries)
{
    std::string image(ImageSize, '\0');
    // Both lengths are cut to MaxTemplateBytes, so the string keeps its ImageSize length and a
    // shorter template leaves zeros behind it.
    image.replace(0, std::min(templateBytes.size(), MaxTemplateBytes), templateBytes.substr(0, MaxTemplateBytes));
    for (std::size_t n = 0; n < entries.size(); ++n) {
        for (std::size_t k = 0; k < PaletteEntrySize; ++k) {
            // Only the low byte is kept: 256 is stored as 0 and -1 as 255.
            image[PaletteAreaOffset + PaletteEntrySize * n + k] = static_cast<char>(entries[n][k] & 0xFF);
        }
    }
    return image;
}

}  // namespace sovrelin::test
