#include "tool/base/large_buffer.h"

#include <cstdlib>

#include "platform/platform.h"

namespace sovrelin::tool {

namespace {

// Below this the heap does as well, and a large block would waste its pages.
constexpr std::size_t LargeFrom = std::size_t{1} << 20U;

}  // namespace

void* LargeBuffer(std::size_t bytes)
{
    return bytes >= LargeFrom ? platform::LargeBlock(bytes) : std::malloc(bytes == 0 ? 1 : bytes);
}

void FreeLargeBuffer(void* buffer, std::size_t bytes)
{
    if (bytes >= LargeFrom) {
        platform::FreeLargeBlock(buffer, bytes);
    } else {
        std::free(buffer);
    }
}

}  // namespace sovrelin::tool
