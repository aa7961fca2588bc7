// Fuzz target: the tool's picture loader (the stb image loader limited to
// PNG, JPEG, BMP and GIF) over arbitrary bytes. A picture it accepts has the
// size its header gave and every pixel in its buffer; one it refuses has a
// reason and no pixels. The limit is lower than the tool's, so that a header
// claiming a large picture stays within the fuzzer's memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "require.h"
#include "tool/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sovrelin::tool;
    const std::vector<std::uint8_t> bytes(data, data + size);
    const PictureLimits limits{4096, 4'000'000};
    Picture picture;
    std::string reason;
    const Colour background{static_cast<std::uint8_t>(size), 7, 200};
    if (DecodePicture(bytes, background, limits, picture, reason)) {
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
