#include "test_support.h"

#include "app/conversion_run.h"
#include "app/messages.h"
#include "console/process.h"
#include "fake/fake_platform.h"
#include "image/firmware_image.h"

namespace sovrelin::test {

int RunConverter()
{
    try {
        RunProcess(ConversionRun);
    } catch (const fake::ProcessExit& exit) {
        return exit.Status;
    }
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
    image.replace(0, std::min(templateBytes.size(), MaxTemplateBytes), templateBytes.substr(0, MaxTemplateBytes));
    for (std::size_t n = 0; n < entries.size(); ++n) {
        for (std::size_t k = 0; k < PaletteEntrySize; ++k) {
            image[PaletteAreaOffset + PaletteEntrySize * n + k] = static_cast<char>(entries[n][k] & 0xFF);
        }
    }
    return image;
}

}  // namespace sovrelin::test
