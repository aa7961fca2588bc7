// Fuzz target: the tool's picture loader (libspng for PNG, libjpeg-turbo for
// JPEG, giflib for GIF, the BMP check and stb's BMP loader) over arbitrary
// bytes, with and without the EXIF turn. A picture it accepts has the
// size its header gave and every pixel in its buffer; one it refuses has a
// reason and no pixels. The limit is lower than the tool's, so that a header
// claiming a large picture stays within the fuzzer's memory.
#include <cstddef>
#include <cstdint>
#include <libdeflate.h>
#include <string>
#include <vector>

#include "require.h"
#include "tool/pictures/picture.h"

namespace {

// The loader refuses a PNG whose chunks' CRCs are wrong, as nearly every
// mutated one is; made right again, the mutations reach the decoder itself.
void MendPngCrcs(std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 8 || bytes[0] != 0x89 || bytes[1] != 'P') {
        return;
    }
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = static_cast<std::size_t>(bytes[at]) << 24U |
                                   static_cast<std::size_t>(bytes[at + 1]) << 16U |
                                   static_cast<std::size_t>(bytes[at + 2]) << 8U | bytes[at + 3];
        if (at + 12 + length > bytes.size()) {
            return;
        }
        const std::uint32_t crc = libdeflate_crc32(0, bytes.data() + at + 4, length + 4);
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sovrelin::tool;
    std::vector<std::uint8_t> bytes(data, data + size);
    MendPngCrcs(bytes);
    const PictureLimits limits{4096, 4'000'000};
    Picture picture;
    std::string reason;
    const Colour background{static_cast<std::uint8_t>(size), 7, 200};
    if (DecodePicture(bytes, {background, size % 2 == 0}, limits, picture, reason)) {
        Require(picture.Width > 0 && picture.Height > 0);
        Require(picture.Width <= limits.MaxSide && picture.Height <= limits.MaxSide);
        Require(picture.Pixels() <= limits.MaxPixels);
        Require(picture.Rgb != nullptr);
        // Every byte of the buffer is there to be read.
        unsigned sum = 0;
        for (std::size_t p = 0; p < picture.Pixels(); ++p) {
            const Colour colour = picture.At(p);
            sum += colour.Red + colour.Green + colour.Blue;
        }
        Require(sum <= 765U * picture.Pixels());
    } else {
        Require(!reason.empty());
        Require(picture.Rgb == nullptr);
    }
    return 0;
}
