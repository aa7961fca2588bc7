// Files the tool only reads: an image, which must be exactly 1024 bytes, a
// template, a palette or a picture. They are opened read-only and never
// written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// The folder part of a path, with its last separator ("dir/" of "dir/a.pal"),
// empty for a name in the current folder.
std::string_view FolderOf(std::string_view path);

// The part of a path after its folder and before its extension: "sunset" of
// "shots/sunset.png".
std::string_view StemOf(std::string_view path);

// The ending of a path's last name after its last dot, without the dot and
// with ASCII letters in lower case: "png" of "shots/Beach.PNG"; empty for a
// name without one.
std::string ExtensionOf(std::string_view path);

// What is wrong with the folder of a path: that it does not exist or is not
// a folder; empty when nothing is.
std::string FolderProblem(const std::string& name);

// Why a name that the system does not find is missing: its folder's problem,
// or "no such file".
std::string MissingReason(const std::string& name);

// What the reading asks after every read while it goes on: whether the
// bytes read so far need more, are all that the caller needs (the rest is
// left unread), or already rule the file out (the reading stops, and the
// caller says why). So a file of no known kind costs a block, and a picture
// whose header rules it out, or that ended before the stream did, no more.
enum class ReadOn { More, Enough, RuledOut };
struct ReadCheck {
    ReadOn (*Look)(const std::vector<std::uint8_t>& bytes, void* state) = nullptr;
    void* State = nullptr;
};

// The name that stands for standard input wherever a verb reads a file.
inline constexpr std::string_view StandardInputName{"-"};

// Reads at most limit bytes of the file, or of standard input for "-"; false
// with a message naming the file and the reason when it cannot be read.
// wholeSize, when given, receives the file's whole length as the system gives
// it, 0 for a pipe, a device or standard input.
// A regular file goes into a buffer sized from its length, in large blocks
// once its first block is in.
bool ReadInputFile(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t* wholeSize = nullptr, ReadCheck check = {});

// The whole image; refused when it is missing, a directory, unreadable, not
// exactly 1024 bytes long, or has a byte 255 other than 0 (which the
// converter always writes) or a raw preview's name, with a message that
// says which. A file of
// another length leaves what was read of it in wrongLength, when given, so
// that the caller can tell what it is.
bool LoadImage(const std::string& name, Image& image, std::string& error,
               std::vector<std::uint8_t>* wrongLength = nullptr);

}  // namespace sovrelin::tool
