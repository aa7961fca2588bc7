#include "tool/pictures/png_writer.h"

// The writer's own file functions are not needed: the tool writes the bytes
// itself, under a temporary name.
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace sovrelin::tool {

namespace {

void Collect(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height)
{
    std::vector<std::uint8_t> bytes;
    const int stride = static_cast<int>(width * 3);
    if (stbi_write_png_to_func(Collect, &bytes, static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                               stride) == 0) {
        bytes.clear();
    }
    return bytes;
}

}  // namespace sovrelin::tool
