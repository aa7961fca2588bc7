#include "tool/colour/colour_table.h"

#include <new>

#include "platform/platform.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t TableBytes = ColourSlots * sizeof(std::uint32_t);

}  // namespace

void TableRelease::operator()(std::uint32_t* table) const { platform::FreeLargeBlock(table, TableBytes); }

ColourTable ZeroedColourTable()
{
    auto* const table = static_cast<std::uint32_t*>(platform::LargeBlock(TableBytes));
    if (table == nullptr) {
        throw std::bad_alloc();
    }
    return ColourTable(table);
}

}  // namespace sovrelin::tool
