// A byte string of any length for a line read from a file. Its storage grows in
// place where the allocator can, so a long line needs little more memory than
// its own size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace sovrelin {

struct FreeBytes {
    void operator()(char* bytes) const;
};

struct LineText {
    std::unique_ptr<char, FreeBytes> Bytes;
    std::size_t Size = 0;
    std::size_t Capacity = 0;
    [[nodiscard]] std::string_view View() const { return {Bytes.get(), Size}; }
};

// Throws std::bad_alloc when the storage cannot grow.
void AppendBytes(LineText& line, const std::uint8_t* bytes, std::size_t count);
void ClearLine(LineText& line);

}  // namespace sovrelin
