// Buffers of many megabytes (a picture's indices, its PNG rows) in the
// platform's large blocks, which the system fills in on first touch far
// faster than the ordinary heap's pages; small ones stay on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace sovrelin::tool {

// nullptr when the memory cannot be had.
void* LargeBuffer(std::size_t bytes);
void FreeLargeBuffer(void* buffer, std::size_t bytes);

template <typename T>
struct LargeBufferAllocator {
    using value_type = T;
    LargeBufferAllocator() = default;
    template <typename U>
    explicit LargeBufferAllocator(const LargeBufferAllocator<U>& /*other*/)
    {
    }
    T* allocate(std::size_t count)
    {
        void* const buffer = count > SIZE_MAX / sizeof(T) ? nullptr : LargeBuffer(count * sizeof(T));
        if (buffer == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(buffer);
    }
    void deallocate(T* buffer, std::size_t count) { FreeLargeBuffer(buffer, count * sizeof(T)); }
    friend bool operator==(const LargeBufferAllocator& /*a*/, const LargeBufferAllocator& /*b*/) { return true; }
};

using LargeBytes = std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>>;

}  // namespace sovrelin::tool
