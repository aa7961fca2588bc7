/*
 * Moves the template and the image between their files and FirmwareImage. The byte operations
 * record a failure with NoteFailure and return normally; the stage functions follow them with
 * TestStatus, which turns the pending code into an IoFailure. ByteFile carries the handle between
 * the steps, and its Open flag tells DiscardOutput whether anything is left to clean up.
 */
#include "image/byte_file.h"

#include <cstdint>

#include "image/firmware_image.h"
#include "io/io_status.h"

namespace sovrelin {

namespace {

void OpenWith(ByteFile& file, const char* name, platform::FileAccess access)
{
    file.Name = name;
    // Set again only after a successful open, so DiscardOutput does nothing for a file that could
    // not be opened.
    file.Open = false;
    const int code = platform::OpenFile(name, access, file.Handle);
    if (code != 0) {
        NoteFailure(code);
        return;
    }
    file.Open = true;
}

}  // namespace

void OpenByteFile(ByteFile& file, const char* name) { OpenWith(file, name, platform::FileAccess::ExistingReadWrite); }

void CreateByteFile(ByteFile& file, const char* name) { OpenWith(file, name, platform::FileAccess::CreateReadWrite); }

bool ByteFileAtEnd(const ByteFile& file)
{
    // Both questions are asked even when the first fails; a failed one leaves
    // its value at 0.
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    NoteFailure(platform::FilePosition(file.Handle, position));
    NoteFailure(platform::FileSize(file.Handle, size));
    // A failed size query leaves size at 0 and so reads as the end, which is why LoadTemplate
    // tests the status before using the answer.
    return position >= size;
}

void ReadFileByte(const ByteFile& file, std::uint8_t& destination)
{
    std::size_t delivered = 0;
    const int code = platform::ReadFile(file.Handle, &destination, 1, delivered);
    // A successful read that delivers no byte becomes ErrorReadNothing; otherwise the caller could
    // not tell that destination was left unfilled.
    NoteFailure(code != 0 ? code : (delivered == 0 ? ErrorReadNothing : 0));
}

void WriteFileByte(const ByteFile& file, std::uint8_t source)
{
    std::size_t accepted = 0;
    const int code = platform::WriteFile(file.Handle, &source, 1, accepted);
    NoteFailure(code != 0 ? code : (accepted == 0 ? ErrorWroteNothing : 0));
}

void CloseByteFile(ByteFile& file)
{
    file.Open = false;
    NoteFailure(platform::CloseFile(file.Handle));
}

ByteFile OpenTemplate()
{
    ByteFile file;
    OpenByteFile(file, TemplateFileName);
    TestStatus();
    return file;
}

void LoadTemplate(const ByteFile& file)
{
    const auto area = TemplateArea();
    // The limit is one less than the area, so its last byte is not written here. A 300-byte file
    // gives its first 255 bytes and raises nothing.
    for (std::size_t i = 0; i < MaxTemplateBytes; ++i) {
        const bool atEnd = ByteFileAtEnd(file);
        TestStatus();
        if (atEnd) {
            return;
        }
        ReadFileByte(file, area[i]);
        TestStatus();
    }
}

ByteFile CreateOutput()
{
    ByteFile file;
    CreateByteFile(file, OutputFileName);
    TestStatus();
    return file;
}

void EmptyOutput(const ByteFile& file) { platform::TruncateFile(file.Handle); }

void DiscardOutput(ByteFile& file)
{
    if (!file.Open) {
        return;
    }
    // CloseByteFile may note a code of its own; the destructor puts the earlier status back after
    // the last step. Emptying comes first because it needs the handle still open.
    const KeepStatus keep;
    EmptyOutput(file);
    CloseByteFile(file);
    RemoveOutput();
}

void RemoveOutput() { platform::RemoveFile(OutputFileName); }

void WriteImage(const ByteFile& file)
{
    for (const std::uint8_t byte : FirmwareImage) {
        WriteFileByte(file, byte);
        TestStatus();
    }
}

}  // namespace sovrelin
