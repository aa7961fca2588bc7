#include "tool/files/input_file.h"

#include <algorithm>
#include <array>
#include <new>

#include "io/error_codes.h"
#include "platform/platform.h"
#include "tool/base/tool_text.h"

namespace sovrelin::tool {

std::string_view FolderOf(std::string_view path)
{
    const std::size_t last = path.find_last_of(platform::PathSeparators());
    return last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1);
}

std::string_view StemOf(std::string_view path)
{
    path.remove_prefix(FolderOf(path).size());
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? path : path.substr(0, dot);
}

std::string ExtensionOf(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || FolderOf(path).size() > dot) {
        return {};
    }
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return extension;
}

std::string FolderProblem(const std::string& name)
{
    std::string_view folder = FolderOf(name);
    // The folder without its separator, unless that is all it is ("/", "C:").
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') && folder[folder.size() - 2] != ':') {
        folder.remove_suffix(1);
    }
    if (!folder.empty()) {
        platform::PathInfo info;
        const std::string path(folder);
        if (platform::LookUpPath(path.c_str(), info) == 0) {
            if (info.Kind == platform::PathKind::Missing) {
                return "the folder " + Shown(folder) + " does not exist";
            }
            if (info.Kind != platform::PathKind::Directory) {
                return Shown(folder) + " is not a folder";
            }
        }
    }
    return {};
}

std::string MissingReason(const std::string& name)
{
    const std::string problem = FolderProblem(name);
    return problem.empty() ? "no such file" : problem;
}

bool ReadInputFile(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t* wholeSize, ReadCheck check)
{
    platform::PathInfo info;
    platform::FileHandle handle = platform::NoFile;
    const bool standardInput = name == StandardInputName;
    int code = 0;
    if (standardInput) {
        // Standard input is read as a pipe is, whatever it is: it has no name to look up.
        info.Kind = platform::PathKind::Other;
        if (!platform::StandardInput(handle)) {
            error = "standard input is closed";
            return false;
        }
    } else {
        code = platform::LookUpPath(name.c_str(), info);
    }
    if (code == 0 && info.Kind == platform::PathKind::Missing) {
        error = Shown(name) + ": " + MissingReason(name);
        return false;
    }
    if (code == 0 && info.Kind == platform::PathKind::Directory) {
        error = Shown(name) + ": is a directory, not a file";
        return false;
    }
    if (code == 0 && !standardInput) {
        code = platform::OpenFile(name.c_str(), platform::FileAccess::ExistingReadOnly, handle);
    }
    if (code != 0) {
        error = Shown(name) + ": cannot open: " + ReasonOf(code);
        return false;
    }
    std::uint64_t size = 0;
    if (platform::FileSize(handle, size) != 0 || info.Kind != platform::PathKind::RegularFile) {
        size = 0;
    }
    // Read in blocks until the end, so that a pipe or device works as a file
    // does: a first block small enough for a look at a file's kind, then
    // larger ones, into a buffer made for the whole of a regular file.
    constexpr std::size_t FirstBlock = std::size_t{4} << 10U;
    constexpr std::size_t LaterBlock = std::size_t{1} << 20U;
    bytes.clear();
    try {
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
    } catch (const std::bad_alloc&) {
        // A length the memory cannot hold at once, of which the caller may
        // need only the start: the buffer grows as the bytes come.
    }
    std::vector<std::uint8_t> block;
    // A file that the check stopped on purpose has not ended early.
    bool stopped = false;
    while (bytes.size() < limit) {
        block.resize(std::min(bytes.empty() ? FirstBlock : LaterBlock, limit - bytes.size()));
        std::size_t delivered = 0;
        code = platform::ReadFile(handle, block.data(), block.size(), delivered);
        if (code != 0 || delivered == 0) {
            break;
        }
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(delivered));
        if (check.Look != nullptr && check.Look(bytes, check.State) != ReadOn::More) {
            stopped = true;
            break;
        }
    }
    if (!standardInput) {
        platform::CloseFile(handle);
    }
    if (code != 0) {
        error = Shown(name) + ": cannot read: " + ReasonOf(code);
        return false;
    }
    // A file that delivers less than its length ended while it was read.
    if (!stopped && size > bytes.size() && bytes.size() < limit) {
        error = Shown(name) + ": cannot read: it ended after " + std::to_string(bytes.size()) + " of its " +
                std::to_string(size) + " bytes";
        return false;
    }
    if (wholeSize != nullptr) {
        *wholeSize = size;
    }
    return true;
}

bool LoadImage(const std::string& name, Image& image, std::string& error, std::vector<std::uint8_t>* wrongLength)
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
        error = Shown(name) + ": not an image: it is " + length + " bytes long, and an image is exactly " +
                std::to_string(ImageSize) + " bytes";
        if (wrongLength != nullptr) {
            *wrongLength = std::move(bytes);
        }
        return false;
    }
    // The converter never writes the byte after the template: a file of the
    // right length with another value there is some other file of 1024 bytes.
    if (bytes[MaxTemplateBytes] != 0 || ExtensionOf(name) == "raw") {
        error = Shown(name) + ": not an image: " +
                (bytes[MaxTemplateBytes] != 0
                     ? "its byte 255 is " + std::to_string(bytes[MaxTemplateBytes]) + ", where sovrelin always writes 0"
                     : std::string("it is named as a raw preview is")) +
                "; a file of 1024 bytes may be a raw preview (preview --to raw), whose bytes are entry numbers";
        if (wrongLength != nullptr) {
            *wrongLength = std::move(bytes);
        }
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return true;
}

}  // namespace sovrelin::tool
