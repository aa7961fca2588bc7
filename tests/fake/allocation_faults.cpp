// The test binary's operator new and realloc, which fail the chosen
// allocation. Kept in a unit of its own, apart from any code that allocates.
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

// A line's storage grows by realloc, which the test binary is linked to
// reach through this wrapper (ld's --wrap), so that it can fail as well.
extern "C" void* __real_realloc(void* memory, std::size_t size);  // NOLINT(bugprone-reserved-identifier): ld's name

extern "C" void* __wrap_realloc(void* memory, std::size_t size)  // NOLINT(bugprone-reserved-identifier): ld's name
{
    if (sovrelin::fake::FailThisAllocation()) {
        return nullptr;
    }
    return __real_realloc(memory, size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
