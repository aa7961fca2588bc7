// The test binary's operator new, which fails the chosen allocation. Kept in
// a unit of its own, apart from any code that allocates.
#include <cstdlib>
#include <new>

#include "fake/fake_platform.h"

namespace sovrelin::fake {

namespace {

bool Armed = false;
std::size_t Number = 0;
std::size_t Failing = 0;

}  // namespace

void ArmAllocationFault(std::size_t number)
{
    Number = 0;
    Failing = number;
    Armed = true;
}

void CountAllocations() { ArmAllocationFault(0); }

void DisarmAllocations() { Armed = false; }

std::size_t AllocationsCounted() { return Number; }

// Whether this allocation is the one to fail.
bool FailThisAllocation()
{
    if (!Armed || AllocationsPaused) {
        return false;
    }
    ++Number;
    return Number == Failing;
}

}  // namespace sovrelin::fake

void* operator new(std::size_t size)
{
    if (sovrelin::fake::FailThisAllocation()) {
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
