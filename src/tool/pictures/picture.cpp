#include "tool/pictures/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tool/base/large_buffer.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/pictures/decoder.h"

namespace sovrelin::tool {

namespace {

// Larger than any picture the limits let through, compressed or not.
constexpr std::size_t MaxPictureFileBytes = 1UL << 30U;

// A new picture format is one row: its name, its first bytes, its decoder.
struct PictureFormat {
    std::string_view Name;
    std::string_view Magic;
    DecodeFunction Decode;
};

using namespace std::string_view_literals;
constexpr PictureFormat PictureFormats[] = {
    {"PNG", PngSignature, DecodePng},
    {"JPEG", "\xFF\xD8\xFF"sv, DecodeJpeg},
    {"BMP", "BM"sv, DecodeBmp},
    {"GIF", "GIF8"sv, DecodeGif},
};

// Enough of a file to tell its format by.
constexpr std::size_t LongestMagic = 8;

const PictureFormat* FormatOf(const std::vector<std::uint8_t>& bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const PictureFormat& format : PictureFormats) {
        if (text.starts_with(format.Magic)) {
            return &format;
        }
    }
    return nullptr;
}

bool Decode(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded, std::string& reason)
{
    decoded = Decoded{};
    if (bytes.empty()) {
        reason = "the file is empty";
        return false;
    }
    const PictureFormat* const format = FormatOf(bytes);
    if (format == nullptr) {
        reason = "not a " + PictureFormatList() + " picture";
        return false;
    }
    if (!format->Decode(bytes, request, decoded, reason)) {
        decoded = Decoded{};
        return false;
    }
    return true;
}

// Where the pixel at (x, y) of the turned picture comes from in the stored
// one, for each EXIF orientation: 2 to 8 are the mirrorings and turns.
std::size_t StoredPixel(int orientation, std::size_t x, std::size_t y, std::size_t width, std::size_t height)
{
    // width and height are the stored picture's.
    switch (orientation) {
    case 2: return y * width + (width - 1 - x);
    case 3: return (height - 1 - y) * width + (width - 1 - x);
    case 4: return (height - 1 - y) * width + x;
    case 5: return x * width + y;
    case 6: return (height - 1 - x) * width + y;
    case 7: return (height - 1 - x) * width + (width - 1 - y);
    case 8: return x * width + (width - 1 - y);
    default: return y * width + x;
    }
}

// The picture turned upright; false when the memory for it cannot be had.
bool TurnUpright(Picture& picture, int orientation, std::string& reason)
{
    const std::size_t width = picture.Width;
    const std::size_t height = picture.Height;
    const bool across = orientation >= 5;
    const std::size_t turnedWidth = across ? height : width;
    const std::size_t turnedHeight = across ? width : height;
    PixelBlock turned = PixelsFor(turnedWidth, turnedHeight, 3);
    if (!turned) {
        reason = NoMemoryFor(width, height);
        return false;
    }
    const std::uint8_t* const from = picture.Rgb.get();
    std::uint8_t* const to = turned.get();
    for (std::size_t y = 0; y < turnedHeight; ++y) {
        for (std::size_t x = 0; x < turnedWidth; ++x) {
            std::memcpy(to + 3 * (y * turnedWidth + x), from + 3 * StoredPixel(orientation, x, y, width, height), 3);
        }
    }
    picture.Rgb = std::move(turned);
    picture.Width = turnedWidth;
    picture.Height = turnedHeight;
    return true;
}

// Reads on past the first block only for bytes that begin as a picture does.
bool BeginsAsAPicture(const std::vector<std::uint8_t>& head) { return FormatOf(head) != nullptr; }

}  // namespace

std::string_view PictureFormatOf(const std::vector<std::uint8_t>& bytes)
{
    const PictureFormat* const format = FormatOf(bytes);
    return format != nullptr ? format->Name : std::string_view();
}

std::string PictureFormatList()
{
    std::vector<std::string_view> names;
    for (const PictureFormat& format : PictureFormats) {
        names.push_back(format.Name);
    }
    const std::string_view last = names.back();
    names.pop_back();
    return Joined(names, ", ") + " or " + std::string(last);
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

void FreePixels::operator()(std::uint8_t* pixels) const
{
    if (BufferBytes != 0) {
        FreeLargeBuffer(pixels, BufferBytes);
    } else {
        std::free(pixels);
    }
}

PixelBlock PixelsFor(std::size_t width, std::size_t height, std::size_t channels)
{
    const std::size_t bytes = std::max<std::size_t>(1, width * height * channels);
    auto* const block = static_cast<std::uint8_t*>(LargeBuffer(bytes));
    return block != nullptr ? PixelBlock(block, FreePixels{bytes}) : PixelBlock(nullptr, FreePixels{});
}

std::string NoMemoryFor(std::size_t width, std::size_t height)
{
    return "not enough memory to decode it (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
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

bool DecodePicture(const std::vector<std::uint8_t>& bytes, const PictureOptions& options, const PictureLimits& limits,
                   Picture& picture, std::string& reason)
{
    picture = Picture{};
    Decoded decoded;
    if (!Decode(bytes, DecodeRequest{limits, options.Background, false, options.ApplyProfile}, decoded, reason)) {
        return false;
    }
    picture.Width = decoded.Width;
    picture.Height = decoded.Height;
    picture.Rgb = std::move(decoded.Samples);
    picture.Remarks.ProfileNote = decoded.ProfileNote;
    picture.Remarks.Animated = decoded.Animated;
    if (options.Upright && decoded.Orientation >= 2 && decoded.Orientation <= 8) {
        if (!TurnUpright(picture, decoded.Orientation, reason)) {
            picture = Picture{};
            return false;
        }
        picture.Remarks.Turned = true;
    }
    return true;
}

bool DecodeWithAlpha(const std::vector<std::uint8_t>& bytes, const PictureLimits& limits, std::size_t& width,
                     std::size_t& height, std::vector<std::uint8_t>& rgba, std::string& reason)
{
    Decoded decoded;
    // A palette image is numbers, not a photo: its stored values, as they are.
    if (!Decode(bytes, DecodeRequest{limits, {}, true, false}, decoded, reason)) {
        return false;
    }
    width = decoded.Width;
    height = decoded.Height;
    rgba.assign(decoded.Samples.get(), decoded.Samples.get() + 4 * width * height);
    return true;
}

bool LoadPicture(const std::string& name, const PictureOptions& options, Picture& picture, std::string& error,
                 std::vector<std::uint8_t>* notAPicture)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadInputFile(name, MaxPictureFileBytes, bytes, error, nullptr, {LongestMagic, BeginsAsAPicture})) {
        return false;
    }
    if (notAPicture != nullptr && !bytes.empty() && FormatOf(bytes) == nullptr) {
        *notAPicture = bytes;
    }
    std::string reason;
    if (!DecodePicture(bytes, options, PictureLimits{}, picture, reason)) {
        error = Shown(name) + ": cannot read the picture: " + reason;
        return false;
    }
    return true;
}

std::string RemarkLines(const std::string& shownName, const PictureRemarks& remarks)
{
    std::string lines;
    if (remarks.Turned) {
        lines += shownName + ": turned upright, as its EXIF orientation says (--no-orientation keeps it as stored)\n";
    }
    if (!remarks.ProfileNote.empty()) {
        lines += shownName + ": " + remarks.ProfileNote + "\n";
    }
    if (remarks.Animated) {
        lines += shownName + ": an animated GIF: only its first frame is read\n";
    }
    return lines;
}

}  // namespace sovrelin::tool
