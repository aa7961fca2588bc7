#include "tool/picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <string_view>

#include "tool/byte_order.h"
#include "tool/input_file.h"
#include "tool/jpeg_decoder.h"
#include "tool/large_buffer.h"
#include "tool/tool_text.h"

// The three formats of the device's pictures that are not JPEG, and none of
// the loader's others; pixels from memory only, never from a file of the loader's own.
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace sovrelin::tool {

namespace {

// Larger than any picture the limits let through, compressed or not.
constexpr std::size_t MaxPictureFileBytes = 1UL << 30U;

struct Reason {
    std::string_view Decoder;
    std::string_view Words;
};

// The loader's terse reasons in plain words; any other is "damaged".
constexpr Reason Reasons[] = {
    {"unknown image type", "not a PNG, JPEG, BMP or GIF picture"},
    {"outofmem", "there is not enough memory to decode it"},
    {"too large", "its header claims a size larger than any picture can have"},
    {"bad png sig", "not a PNG picture"},
    {"not GIF", "not a GIF picture"},
    {"not BMP", "not a BMP picture"},
    {"bad BMP", "a BMP variant that cannot be read"},
};

// The reasons the loader gives when a file is not of one format, which it
// tries in turn: for a file of another format that failed, they say nothing.
constexpr std::string_view NotThisFormat[] = {"not GIF", "not BMP", "bad png sig"};

std::string InWords(const char* decoder, bool ofKnownFormat)
{
    std::string_view said = decoder != nullptr ? decoder : "";
    if (ofKnownFormat &&
        std::find(std::begin(NotThisFormat), std::end(NotThisFormat), said) != std::end(NotThisFormat)) {
        said = {};
    }
    for (const Reason& reason : Reasons) {
        if (said == reason.Decoder && !said.empty()) {
            return std::string(reason.Words);
        }
    }
    return "it is damaged or cut short" +
           (said.empty() ? std::string() : " (the decoder says: " + std::string(said) + ")");
}

// The size a header claims, for a picture so large that the decoder will not
// even describe it; false when the bytes show none.
bool ClaimedSize(const std::vector<std::uint8_t>& bytes, std::uint64_t& width, std::uint64_t& height)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\x89PNG\r\n\x1A\n") && text.size() >= 24 && text.substr(12, 4) == "IHDR") {
        width = BigEndian(bytes, 16, 4);
        height = BigEndian(bytes, 20, 4);
        return true;
    }
    if (text.starts_with("GIF8") && text.size() >= 10) {
        width = LittleEndian(bytes, 6, 2);
        height = LittleEndian(bytes, 8, 2);
        return true;
    }
    if (text.starts_with("BM") && text.size() >= 26) {
        width = LittleEndian(bytes, 18, 4);
        const auto rows = static_cast<std::int32_t>(LittleEndian(bytes, 22, 4));
        height = static_cast<std::uint64_t>(rows < 0 ? -static_cast<std::int64_t>(rows) : rows);
        return true;
    }
    return false;
}

// The packaged loader sets aside as much memory as a PNG chunk's length says
// before it reads the chunk, so a few bytes claiming a chunk of 2 GiB make it
// ask for 2 GiB; and it does not check the chunks' CRCs. Every chunk up to
// the end must lie within the file and carry its CRC. Empty when they do,
// otherwise what is wrong.
std::string PngChunksWrong(const std::vector<std::uint8_t>& bytes)
{
    constexpr std::string_view signature = "\x89PNG\r\n\x1A\n";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with(signature)) {
        return {};
    }
    for (std::size_t at = signature.size(); at + 8 <= bytes.size();) {
        const std::uint64_t length = BigEndian(bytes, at, 4);
        const std::string type = Shown(text.substr(at + 4, 4));
        if (at + 12 + length > bytes.size()) {
            return "it is cut short: a PNG chunk runs past the end of the file";
        }
        const std::uint32_t crc = libdeflate_crc32(0, bytes.data() + at + 4, length + 4);
        if (crc != BigEndian(bytes, at + 8 + length, 4)) {
            return "it is damaged: the CRC of its " + type + " chunk at byte " + std::to_string(at) + " is wrong";
        }
        if (type == "IEND") {
            break;
        }
        at += 12 + length;
    }
    return {};
}

// PNG and GIF keep transparency where their headers do not say so (a tRNS
// colour, a GIF's transparent index), so they are always read with alpha.
bool MayBeTransparent(const std::vector<std::uint8_t>& bytes, int channels)
{
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4));
    return channels == 2 || channels == 4 || head == "\x89PNG" || head.starts_with("GIF");
}

// Packs the decoded pixels into RGB in the same buffer, compositing any
// alpha: each pixel is written at or before where it was read.
template <typename Sample>
void PackToRgb(Sample* samples, std::size_t pixels, int channels, Colour background, std::uint8_t* out)
{
    const std::uint8_t under[3] = {background.Red, background.Green, background.Blue};
    for (std::size_t p = 0; p < pixels; ++p) {
        const Sample* const pixel = samples + p * static_cast<std::size_t>(channels);
        std::uint8_t rgb[3];
        for (std::size_t c = 0; c < 3; ++c) {
            if constexpr (sizeof(Sample) == 1) {
                rgb[c] = channels == 4 ? Composited(pixel[c], pixel[3], under[c]) : pixel[c];
            } else {
                rgb[c] = channels == 4 ? Composited16(pixel[c], pixel[3], under[c]) : EightBitsOf(pixel[c]);
            }
        }
        std::memcpy(out + 3 * p, rgb, 3);
    }
}

}  // namespace

std::string TooLarge(std::uint64_t width, std::uint64_t height, const PictureLimits& limits)
{
    return "it is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
           std::to_string(limits.MaxSide) + " a side and " + std::to_string(limits.MaxPixels / 1'000'000) +
           " million pixels that can be read";
}

bool WithinLimits(std::uint64_t width, std::uint64_t height, const PictureLimits& limits)
{
    return width <= limits.MaxSide && height <= limits.MaxSide && width * height <= limits.MaxPixels;
}

void FreePixels::operator()(std::uint8_t* pixels) const
{
    if (BufferBytes != 0) {
        FreeLargeBuffer(pixels, BufferBytes);
    } else {
        std::free(pixels);
    }
}

std::uint8_t EightBitsOf(std::uint16_t sample) { return static_cast<std::uint8_t>((sample * 255U + 32767U) / 65535U); }

std::uint8_t Composited(std::uint8_t channel, std::uint8_t alpha, std::uint8_t background)
{
    return static_cast<std::uint8_t>((channel * alpha + background * (255U - alpha) + 127U) / 255U);
}

std::uint8_t Composited16(std::uint16_t channel, std::uint16_t alpha, std::uint8_t background)
{
    constexpr std::uint64_t full = 65535;
    const std::uint64_t mixed =
        static_cast<std::uint64_t>(channel) * alpha + static_cast<std::uint64_t>(background) * 257U * (full - alpha);
    constexpr std::uint64_t scale = full * full;
    return static_cast<std::uint8_t>((mixed * 255 + scale / 2) / scale);
}

namespace {

// The decoder's own output: its samples, 8 or 16 bits, with the channels asked for.
struct Decoded {
    std::size_t Width = 0;
    std::size_t Height = 0;
    int Channels = 0;
    bool Wide = false;
    PixelBlock Samples;
};

bool Decode(const std::vector<std::uint8_t>& bytes, const PictureLimits& limits, bool alwaysAlpha, Decoded& out,
            std::string& reason)
{
    if (bytes.empty()) {
        reason = "the file is empty";
        return false;
    }
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        reason = "the file is too large for a picture";
        return false;
    }
    reason = PngChunksWrong(bytes);
    if (!reason.empty()) {
        return false;
    }
    if (LooksLikeJpeg(bytes)) {
        out.Channels = alwaysAlpha ? 4 : 3;
        return DecodeJpeg(bytes, limits, out.Channels, out.Width, out.Height, out.Samples, reason);
    }
    const int size = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(bytes.data(), size, &width, &height, &channels) == 0) {
        std::uint64_t claimedWidth = 0;
        std::uint64_t claimedHeight = 0;
        const bool claimed = ClaimedSize(bytes, claimedWidth, claimedHeight);
        reason = claimed && !WithinLimits(claimedWidth, claimedHeight, limits)
                     ? TooLarge(claimedWidth, claimedHeight, limits)
                     : InWords(stbi_failure_reason(), false);
        return false;
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0 || !WithinLimits(w, h, limits)) {
        reason = TooLarge(w, h, limits);
        return false;
    }
    out.Channels = alwaysAlpha || MayBeTransparent(bytes, channels) ? 4 : 3;
    int decodedWidth = 0;
    int decodedHeight = 0;
    int inFile = 0;
    void* samples = nullptr;
    out.Wide = stbi_is_16_bit_from_memory(bytes.data(), size) != 0;
    if (out.Wide) {
        samples = stbi_load_16_from_memory(bytes.data(), size, &decodedWidth, &decodedHeight, &inFile, out.Channels);
    } else {
        samples = stbi_load_from_memory(bytes.data(), size, &decodedWidth, &decodedHeight, &inFile, out.Channels);
    }
    if (samples == nullptr) {
        // The header was read: the format is known, whatever the last test said.
        reason = InWords(stbi_failure_reason(), true);
        return false;
    }
    out.Samples.reset(static_cast<std::uint8_t*>(samples));
    if (decodedWidth != width || decodedHeight != height) {
        out = Decoded{};
        reason = "it is damaged: its size changes between its header and its pixels";
        return false;
    }
    out.Width = w;
    out.Height = h;
    return true;
}

}  // namespace

bool DecodePicture(const std::vector<std::uint8_t>& bytes, Colour background, const PictureLimits& limits,
                   Picture& picture, std::string& reason)
{
    picture = Picture{};
    Decoded decoded;
    if (!Decode(bytes, limits, false, decoded, reason)) {
        return false;
    }
    picture.Width = decoded.Width;
    picture.Height = decoded.Height;
    picture.Rgb = std::move(decoded.Samples);
    const int channels = decoded.Channels;
    std::uint8_t* const pixels = picture.Rgb.get();
    if (decoded.Wide) {
        PackToRgb(reinterpret_cast<std::uint16_t*>(pixels), picture.Pixels(), channels, background, pixels);
    } else if (channels == 4) {
        PackToRgb(pixels, picture.Pixels(), channels, background, pixels);
    }
    if ((decoded.Wide || channels == 4) && picture.Rgb.get_deleter().BufferBytes == 0) {
        // Give back what packing freed; a failed shrink keeps the larger block.
        void* const shrunk = std::realloc(pixels, std::max<std::size_t>(1, 3 * picture.Pixels()));
        if (shrunk != nullptr) {
            static_cast<void>(picture.Rgb.release());
            picture.Rgb.reset(static_cast<std::uint8_t*>(shrunk));
        }
    }
    return true;
}

bool DecodeWithAlpha(const std::vector<std::uint8_t>& bytes, const PictureLimits& limits, std::size_t& width,
                     std::size_t& height, std::vector<std::uint8_t>& rgba, std::string& reason)
{
    Decoded decoded;
    if (!Decode(bytes, limits, true, decoded, reason)) {
        return false;
    }
    width = decoded.Width;
    height = decoded.Height;
    const std::size_t samples = 4 * width * height;
    rgba.resize(samples);
    if (decoded.Wide) {
        const auto* const wide = reinterpret_cast<const std::uint16_t*>(decoded.Samples.get());
        std::transform(wide, wide + samples, rgba.begin(), EightBitsOf);
    } else {
        std::copy_n(decoded.Samples.get(), samples, rgba.begin());
    }
    return true;
}

bool LoadPicture(const std::string& name, Colour background, Picture& picture, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadInputFile(name, MaxPictureFileBytes, bytes, error)) {
        return false;
    }
    std::string reason;
    if (!DecodePicture(bytes, background, PictureLimits{}, picture, reason)) {
        error = Shown(name) + ": cannot read the picture: " + reason;
        return false;
    }
    return true;
}

}  // namespace sovrelin::tool
