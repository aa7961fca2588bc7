// Files the tool only reads: an image, which must be exactly 1024 bytes, and
// a template. They are opened read-only and never written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/firmware_image.h"

namespace sovrelin::tool {

using Image = std::array<std::uint8_t, ImageSize>;

// Reads at most limit bytes of the file; false with a message naming the file
// and the reason when it cannot be read. wholeSize, when given, receives the
// file's whole length as the system gives it, 0 for a pipe or a device.
bool ReadInputFile(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error,
                   std::uint64_t* wholeSize = nullptr);

// The whole image; refused when it is missing, a directory, unreadable, or
// not exactly 1024 bytes long, with a message that says which.
bool LoadImage(const std::string& name, Image& image, std::string& error);

}  // namespace sovrelin::tool
