#include "tool/picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <zlib.h>

#include "tool/byte_order.h"
#include "tool/input_file.h"
#include "tool/tool_text.h"

// The four formats the device's pictures come in, and none of the loader's
// others; pixels from memory only, never from a file of the loader's own.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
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
    {"no SOI", "not a JPEG picture"},
    {"not GIF", "not a GIF picture"},
    {"not BMP", "not a BMP picture"},
    {"bad BMP", "a BMP variant that cannot be read"},
    {"progressive jpeg", "a JPEG variant that cannot be read"},
};

// The reasons the loader gives when a file is not of one format, which it
// tries in turn: for a file of another format that failed, they say nothing.
constexpr std::string_view NotThisFormat[] = {"no SOI", "not GIF", "not BMP", "bad png sig"};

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
    // JPEG: the markers up to the first start of frame (SOF0 to SOF15 but
    // DHT, JPG and DAC), each with its length.
    if (text.starts_with("\xFF\xD8")) {
        for (std::size_t at = 2; at + 9 <= bytes.size() && bytes[at] == 0xFF;) {
            const std::uint8_t marker = bytes[at + 1];
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                height = BigEndian(bytes, at + 5, 2);
                width = BigEndian(bytes, at + 7, 2);
                return true;
            }
            at += 2 + BigEndian(bytes, at + 2, 2);
        }
    }
    return false;
}

// The packaged loader trusts two things in a JPEG's Huffman tables that a
// corrupt file can break, and then reads or writes outside them: that the 16
// counts of a table total at most the 256 codes it has room for, and that a
// scan uses only tables defined before it. Such a file is refused before the
// loader sees it. Every marker segment is walked as the loader walks them,
// the entropy-coded data after a start of scan skipped to the next marker.
struct JpegCheck {
    std::array<std::array<bool, 4>, 2> Defined{};  // [DC, AC][table]
    bool Progressive = false;
};

bool JpegTablesOfSegment(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t end, JpegCheck& check)
{
    // As the loader reads it: 17 bytes and the codes a table, while the
    // length says more follows, reading zeros past the file's end.
    const auto byte = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : std::uint8_t{0}; };
    auto left = static_cast<std::int64_t>(end - at) - 4;
    for (std::size_t table = at + 4; left > 0;) {
        const std::uint8_t kind = byte(table);
        std::size_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) {
            codes += byte(table + i);
        }
        if (codes > 256) {
            return false;
        }
        if (kind >> 4U <= 1 && (kind & 15U) <= 3) {
            check.Defined.at(kind >> 4U).at(kind & 15U) = true;
        }
        table += 17 + codes;
        left -= static_cast<std::int64_t>(17 + codes);
    }
    return true;
}

bool JpegScanTablesDefined(const std::vector<std::uint8_t>& bytes, std::size_t at, const JpegCheck& check)
{
    const auto byte = [&](std::size_t i) { return i < bytes.size() ? bytes[i] : std::uint8_t{0}; };
    const std::size_t components = byte(at + 4);
    const std::size_t spectrum = at + 5 + 2 * components;
    const bool dcScan = byte(spectrum) == 0;
    const bool firstPass = byte(spectrum + 2) >> 4U == 0;
    for (std::size_t c = 0; c < components && c < 4; ++c) {
        const std::uint8_t tables = byte(at + 6 + 2 * c);
        const std::size_t dc = tables >> 4U;
        const std::size_t ac = tables & 15U;
        if (dc > 3 || ac > 3) {
            continue;  // refused by the loader itself
        }
        const bool needsDc = check.Progressive ? dcScan && firstPass : true;
        const bool needsAc = check.Progressive ? !dcScan : true;
        if ((needsDc && !check.Defined[0].at(dc)) || (needsAc && !check.Defined[1].at(ac))) {
            return false;
        }
    }
    return true;
}

bool JpegTablesSound(const std::vector<std::uint8_t>& bytes)
{
    // The loader takes any run of 0xFF before a marker as fill, the start of
    // image's too.
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] == 0xFF) {
        ++at;
    }
    if (at == 0 || at == bytes.size() || bytes[at] != 0xD8) {
        return true;
    }
    ++at;
    JpegCheck check;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF || marker == 0x00 || marker == 0x01 || marker == 0xD8 ||
            (marker >= 0xD0 && marker <= 0xD7)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9) {
            return true;
        }
        const std::size_t end = at + 2 + BigEndian(bytes, at + 2, 2);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            check.Progressive = marker == 0xC2;
        } else if ((marker == 0xC4 && !JpegTablesOfSegment(bytes, at, end, check)) ||
                   (marker == 0xDA && !JpegScanTablesDefined(bytes, at, check))) {
            return false;
        }
        at = end;
        if (marker == 0xDA) {
            while (at + 1 < bytes.size() &&
                   !(bytes[at] == 0xFF && bytes[at + 1] != 0 && (bytes[at + 1] < 0xD0 || bytes[at + 1] > 0xD7))) {
                ++at;
            }
        }
    }
    return true;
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
        const auto crc = static_cast<std::uint32_t>(crc32(0, bytes.data() + at + 4, static_cast<uInt>(length + 4)));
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

void FreePixels::operator()(std::uint8_t* pixels) const { std::free(pixels); }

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
    std::unique_ptr<std::uint8_t[], FreePixels> Samples;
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
    if (!JpegTablesSound(bytes)) {
        reason = "it is damaged: its JPEG data has a Huffman table that is too large or missing";
        return false;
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
    if (decoded.Wide || channels == 4) {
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
