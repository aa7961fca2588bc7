// The one EXIF tag the loader reads, the orientation, from a TIFF-structured
// block whose offsets come from the file: every read is checked against the
// block's length.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tool/base/byte_order.h"
#include "tool/pictures/decoder.h"

namespace sovrelin::tool {

namespace {

constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortType = 3;
constexpr std::size_t EntryBytes = 12;

struct Block {
    std::span<const std::uint8_t> Bytes;
    bool BigEndian;
};

// The n-byte number at offset, or nothing when it lies past the block.
bool Number(const Block& block, std::size_t offset, std::size_t n, std::uint32_t& value)
{
    if (offset > block.Bytes.size() || n > block.Bytes.size() - offset) {
        return false;
    }
    value = block.BigEndian ? BigEndian(block.Bytes, offset, n) : LittleEndian(block.Bytes, offset, n);
    return true;
}

}  // namespace

int ExifOrientation(const std::uint8_t* tiff, std::size_t length)
{
    if (length < 8) {
        return 0;
    }
    const Block block{{tiff, length}, tiff[0] == 'M'};
    std::uint32_t magic = 0;
    std::uint32_t directory = 0;
    std::uint32_t entries = 0;
    const bool ordered = (tiff[0] == 'M' && tiff[1] == 'M') || (tiff[0] == 'I' && tiff[1] == 'I');
    if (!ordered || !Number(block, 2, 2, magic) || magic != 42 || !Number(block, 4, 4, directory) ||
        !Number(block, directory, 2, entries)) {
        return 0;
    }
    for (std::uint32_t n = 0; n < entries; ++n) {
        const std::size_t entry = directory + 2 + n * EntryBytes;
        std::uint32_t tag = 0;
        std::uint32_t type = 0;
        std::uint32_t count = 0;
        std::uint32_t value = 0;
        if (!Number(block, entry, 2, tag) || !Number(block, entry + 2, 2, type) ||
            !Number(block, entry + 4, 4, count) || !Number(block, entry + 8, 2, value)) {
            return 0;
        }
        if (tag == OrientationTag) {
            return type == ShortType && count == 1 && value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
        }
    }
    return 0;
}

}  // namespace sovrelin::tool
