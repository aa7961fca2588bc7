#include "tool/input_file.h"

#include <algorithm>

#include "platform/platform.h"
#include "tool/tool_text.h"

namespace sovrelin::tool {

bool ReadInputFile(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t* wholeSize)
{
    platform::PathKind kind = platform::PathKind::Missing;
    int code = platform::KindOfPath(name.c_str(), kind);
    if (code == 0 && kind == platform::PathKind::Missing) {
        error = name + ": no such file";
        return false;
    }
    if (code == 0 && kind == platform::PathKind::Directory) {
        error = name + ": is a directory, not a file";
        return false;
    }
    platform::FileHandle handle = platform::NoFile;
    if (code == 0) {
        code = platform::OpenFile(name.c_str(), platform::FileAccess::ExistingReadOnly, handle);
    }
    if (code != 0) {
        error = name + ": cannot open: " + ReasonOf(code);
        return false;
    }
    // Read in blocks until the end, so that a pipe or device works as a file does.
    bytes.clear();
    std::array<std::uint8_t, 4096> block{};
    while (bytes.size() < limit) {
        std::size_t delivered = 0;
        code = platform::ReadFile(handle, block.data(), std::min(block.size(), limit - bytes.size()), delivered);
        if (code != 0 || delivered == 0) {
            break;
        }
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(delivered));
    }
    if (wholeSize != nullptr && platform::FileSize(handle, *wholeSize) != 0) {
        *wholeSize = 0;
    }
    platform::CloseFile(handle);
    if (code != 0) {
        error = name + ": cannot read: " + ReasonOf(code);
        return false;
    }
    return true;
}

bool LoadImage(const std::string& name, Image& image, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    // One byte more than an image, to tell a longer file from one of the right size.
    if (!ReadInputFile(name, ImageSize + 1, bytes, error, &size)) {
        return false;
    }
    if (bytes.size() != ImageSize) {
        // A pipe or a device has no length of its own: then what it delivered tells.
        const bool known = size >= bytes.size() && size > 0;
        const std::string length = known                      ? std::to_string(size)
                                   : bytes.size() > ImageSize ? "more than " + std::to_string(ImageSize)
                                                              : std::to_string(bytes.size());
        error = name + ": not an image: it is " + length + " bytes long, and an image is exactly " +
                std::to_string(ImageSize) + " bytes";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return true;
}

}  // namespace sovrelin::tool
