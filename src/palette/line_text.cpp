#include "palette/line_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sovrelin {

namespace {

// Geometric growth while the line is short; past that, steps of a fixed size,
// so that the spare room never exceeds one step. Large blocks are remapped by
// realloc rather than copied, so the steps cost no copying.
constexpr std::size_t GrowthStep = std::size_t{1} << 20U;

std::size_t GrownCapacity(std::size_t capacity, std::size_t required)
{
    const std::size_t grown = std::max<std::size_t>(64, capacity + std::min(capacity, GrowthStep));
    return std::max(grown, required);
}

}  // namespace

void FreeBytes::operator()(char* bytes) const { std::free(bytes); }

void AppendBytes(LineText& line, const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0) {
        return;
    }
    if (count > line.Capacity - line.Size) {
        if (count > SIZE_MAX - line.Size) {
            throw std::bad_alloc();
        }
        const std::size_t capacity = GrownCapacity(line.Capacity, line.Size + count);
        auto* grown = static_cast<char*>(std::realloc(line.Bytes.get(), capacity));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        static_cast<void>(line.Bytes.release());
        line.Bytes.reset(grown);
        line.Capacity = capacity;
    }
    std::memcpy(line.Bytes.get() + line.Size, bytes, count);
    line.Size += count;
}

void ClearLine(LineText& line) { line.Size = 0; }

}  // namespace sovrelin
