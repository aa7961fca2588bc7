/*
 * Loads picture files into 8-bit RGB, going through a table of format rows that each supply a
 * first-bytes test, a scan and a decoder. LoadPicture reads the file while LookAtPicture scans the
 * bytes gathered so far, so that a wrong format, an oversized header or a found end can stop the
 * reading early. The bytes then go to DecodePicture, which runs the matching row's decoder through
 * Decode, tidies the transparency masks and turns the result by its EXIF orientation.
 * DecodeWithAlpha shares Decode but hands out RGBA as stored. Pixel memory from PixelsFor carries
 * its own size in its deleter, so a block can be moved between pictures and still be freed the
 * right way.
 */
#include "tool/pictures/picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

#include "tool/base/byte_order.h"
#include "tool/base/large_buffer.h"
#include "tool/base/tool_text.h"
#include "tool/files/input_file.h"
#include "tool/pictures/decoder.h"

namespace sovrelin::tool {

namespace {

// Larger than any picture the limits let through, compressed or not.
constexpr std::size_t MaxPictureFileBytes = 1UL << 30U;

// A view, not a copy: it holds only while the vector lives and is not resized. The cast lets byte
// values of 0x80 and up be compared with string literals.
std::string_view TextOf(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// In the order their first bytes are tested.
constexpr const PictureFormatRow* Formats[] = {&PngFormat, &JpegFormat, &BmpFormat, &GifFormat};

// The pictures the tool does not read, told by their first bytes so that
// the message names them.
bool IsIsoMedia(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::string_view> brands)
{
    const std::string_view text = TextOf(bytes);
    // The length test comes first because substr throws when its start lies past the end. Only the
    // major brand at bytes 8 to 11 is compared; the compatible brands that follow it are not
    // looked at.
    return text.size() >= 12 && text.substr(4, 4) == "ftyp" &&
           std::find(brands.begin(), brands.end(), text.substr(8, 4)) != brands.end();
}

bool IsTga(const std::vector<std::uint8_t>& b)
{
    // No magic: a header whose every field is one TGA allows, and a picture in it.
    if (b.size() < 18) {
        return false;
    }
    const bool mapped = b[1] == 1;
    const std::uint8_t type = b[2];
    const std::uint8_t entryBits = b[7];
    const std::uint8_t depth = b[16];
    // Types 1 and 9 are the colour-mapped ones, so the map flag in byte 1 must agree with them,
    // and the map's entry size counts only when there is a map. Type 2 with a flag of 1 is turned
    // down, for example. Width (bytes 12 and 13) and height (14 and 15) are little-endian pairs,
    // and OR-ing the two halves is enough to tell zero from nonzero.
    return b[1] <= 1 && (type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11) &&
           (mapped == (type == 1 || type == 9)) &&
           (!mapped || entryBits == 15 || entryBits == 16 || entryBits == 24 || entryBits == 32) &&
           (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32) && (b[12] | b[13]) != 0 &&
           (b[14] | b[15]) != 0 && (b[17] & 0xC0U) == 0;
}

struct OtherFormat {
    std::string_view Words;  // as a sentence names it
    bool (*Is)(const std::vector<std::uint8_t>& bytes);
};

// Tested from top to bottom, the first match naming the file. TGA stands last because it has no
// signature, only plausible header fields, and would otherwise claim files that a firmer test can
// name.
constexpr OtherFormat OtherFormats[] = {
    {"a TIFF picture",
     [](const std::vector<std::uint8_t>& b) {
         // The length is given because these signatures hold a NUL: built from the bare literal,
         // the view would end there, and "MM" alone would pass for a big-endian TIFF.
         return TextOf(b).starts_with(std::string_view("II*\0", 4)) ||
                TextOf(b).starts_with(std::string_view("MM\0*", 4));
     }},
    {"a WebP picture",
     [](const std::vector<std::uint8_t>& b) {
         return TextOf(b).size() >= 12 && TextOf(b).starts_with("RIFF") && TextOf(b).substr(8, 4) == "WEBP";
     }},
    {"a HEIC picture",
     [](const std::vector<std::uint8_t>& b) {
         return IsIsoMedia(b, {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"});
     }},
    {"an AVIF picture",
     [](const std::vector<std::uint8_t>& b) {
         return IsIsoMedia(b, {"avif", "avis"});
     }},
    {"a JPEG 2000 picture",
     [](const std::vector<std::uint8_t>& b) {
         return TextOf(b).starts_with(std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12)) ||
                TextOf(b).starts_with("\xFF\x4F\xFF\x51");
     }},
    {"an ICO icon",
     [](const std::vector<std::uint8_t>& b) {
         // Type 1 is an icon and 2 a cursor. A true-colour TGA may also begin 0 0 2 0, but without
         // a colour map bytes 4 and 5 are normally zero there, so asking for a nonzero image count
         // leaves such a file to the TGA row.
         return b.size() >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0 && (b[4] | b[5]) != 0;
     }},
    {"a Photoshop (PSD) document", [](const std::vector<std::uint8_t>& b) { return TextOf(b).starts_with("8BPS"); }},
    {"a QOI picture", [](const std::vector<std::uint8_t>& b) { return TextOf(b).starts_with("qoif"); }},
    {"an SVG drawing",
     [](const std::vector<std::uint8_t>& b) {
         const std::string_view text = TextOf(b).substr(0, 1024);
         // An XML declaration or a byte order mark says only that this may be XML, so the svg tag
         // must also turn up within the first 1024 bytes. A longer prologue before it leaves the
         // file unnamed.
         return (text.starts_with("<?xml") || text.starts_with("<svg") || text.starts_with("\xEF\xBB\xBF<")) &&
                text.find("<svg") != std::string_view::npos;
     }},
    {"a TGA picture", IsTga},
};

// Enough of a file to tell its format by: a BMP's header size is its last test.
constexpr std::size_t LongestMagic = 18;

// The one way to the format decoders, for DecodePicture and DecodeWithAlpha alike. On failure
// decoded comes back empty, whatever a decoder had put into it, so callers need no cleaning up.
bool Decode(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded, std::string& reason)
{
    decoded = Decoded{};
    if (bytes.empty()) {
        reason = "the file is empty";
        return false;
    }
    const PictureFormatRow* const format = PictureFormatOf(bytes);
    if (format == nullptr) {
        const std::string_view other = OtherPictureFormatOf(bytes);
        reason = other.empty() ? "not a " + PictureFormatList() + " picture"
                               : std::string(other) + ", which sovrelin-tool does not read (it reads " +
                                     PictureFormatList("and") + ")";
        return false;
    }
    bool read = false;
    try {
        read = format->Decode(bytes, request, decoded, reason);
    } catch (const std::bad_alloc&) {
        // A decoder that ran out of memory past its pixels' own check.
        reason =
            decoded.Width > 0 ? NoMemoryFor(decoded.Width, decoded.Height) : "there is not enough memory to decode it";
    }
    if (!read) {
        decoded = Decoded{};
    }
    return read;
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
    // A quarter turn clockwise. For a stored picture 3 wide and 2 high, the turned one is 2 wide
    // and 3 high: its pixel (0, 0) comes from (2 - 1 - 0) * 3 + 0 = 3, the stored bottom left, and
    // (1, 0) from index 0, the stored top left.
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
    // Orientations 5 to 8 swap rows and columns, so the sides change places; 2 to 4 keep them.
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
    // Stays empty when the picture has no mask, which keeps the rule that an empty mask means no
    // transparent pixel.
    std::vector<std::uint8_t> transparent(picture.Transparent.size());
    for (std::size_t y = 0; y < turnedHeight; ++y) {
        for (std::size_t x = 0; x < turnedWidth; ++x) {
            const std::size_t stored = StoredPixel(orientation, x, y, width, height);
            std::memcpy(to + 3 * (y * turnedWidth + x), from + 3 * stored, 3);
            if (!transparent.empty()) {
                transparent[y * turnedWidth + x] = picture.Transparent[stored];
            }
        }
    }
    // The picture is changed only from here on, once both new buffers are complete, because the
    // loop reads the old ones. The sides must change together with the pixels, or rows would be
    // read at the wrong width.
    picture.Rgb = std::move(turned);
    picture.Transparent = std::move(transparent);
    picture.Width = turnedWidth;
    picture.Height = turnedHeight;
    return true;
}

// The reading's look at a picture as its bytes come in: past the first few
// only for bytes that begin as a picture does, and no further than its
// format's end, or than its header or the walk's reason rules it out.
struct PictureReading {
    const PictureFormatRow* Format = nullptr;
    PictureScan Scan;
    PictureLimits Limits;
};

// Called with all the bytes read so far, not just the newest block; state is the PictureReading
// that LoadPicture owns. Below 18 bytes it decides nothing, so a shorter file leaves Format null
// and is judged by LoadPicture after the read.
ReadOn LookAtPicture(const std::vector<std::uint8_t>& bytes, void* state)
{
    auto& reading = *static_cast<PictureReading*>(state);
    if (reading.Format == nullptr) {
        if (bytes.size() < LongestMagic) {
            return ReadOn::More;
        }
        reading.Format = PictureFormatOf(bytes);
        if (reading.Format == nullptr) {
            // Refusal stays empty here, which is how LoadPicture tells an unknown format from a
            // picture that was refused and goes on to name what the file is.
            return ReadOn::RuledOut;
        }
    }
    PictureScan& scan = reading.Scan;
    reading.Format->Scan(bytes, scan);
    // A reason the walk found itself is kept rather than replaced by the size message. Checking
    // the size here refuses an oversized picture from its header, before the rest of the file is
    // read.
    if (scan.Refusal.empty() && scan.SizeKnown && !WithinLimits(scan.Width, scan.Height, reading.Limits)) {
        scan.Refusal = TooLarge(scan.Width, scan.Height, reading.Limits);
    }
    return !scan.Refusal.empty() ? ReadOn::RuledOut : scan.End != 0 ? ReadOn::Enough : ReadOn::More;
}

}  // namespace

std::span<const PictureFormatRow* const> PictureFormats() { return Formats; }

const PictureFormatRow* PictureFormatOf(const std::vector<std::uint8_t>& bytes)
{
    for (const PictureFormatRow* const format : Formats) {
        if (format->Is(bytes)) {
            return format;
        }
    }
    return nullptr;
}

const PictureFormatRow* PictureFormatOfName(std::string_view name)
{
    const std::string extension = ExtensionOf(name);
    for (const PictureFormatRow* const format : Formats) {
        // The comparison is exact, so it relies on ExtensionOf giving the form the rows use: lower
        // case, without the dot. A name without an extension matches no row.
        if (!extension.empty() &&
            std::find(format->Extensions.begin(), format->Extensions.end(), extension) != format->Extensions.end()) {
            return format;
        }
    }
    return nullptr;
}

const PictureFormatRow& PngPictureFormat() { return PngFormat; }

std::string_view OtherPictureFormatOf(const std::vector<std::uint8_t>& bytes)
{
    // The formats the tool does read come first, so a loose test such as the one for TGA cannot
    // claim one of their files.
    if (PictureFormatOf(bytes) != nullptr) {
        return {};
    }
    for (const OtherFormat& format : OtherFormats) {
        if (format.Is(bytes)) {
            return format.Words;
        }
    }
    return {};
}

std::string PictureFormatList(std::string_view last)
{
    std::vector<std::string_view> names;
    for (const PictureFormatRow* const format : Formats) {
        names.push_back(format->Name);
    }
    // The last name is taken off the list because it is joined by the given word instead of a
    // comma. At least one format must be in the table, since back() on an empty vector is
    // undefined.
    const std::string_view final = names.back();
    names.pop_back();
    return Joined(names, ", ") + " " + std::string(last) + " " + std::string(final);
}

std::string TooLarge(std::uint64_t width, std::uint64_t height, const PictureLimits& limits)
{
    const std::string size = "it is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than ";
    // Meant for a size WithinLimits has turned down; a side over its limit is named before the
    // pixel count. By the default limits 20000 x 100 is told of the 16384 pixels a side, while
    // 16000 x 16000, 256 million pixels, is told of the 100 million.
    return width > limits.MaxSide || height > limits.MaxSide
               ? size + "the " + std::to_string(limits.MaxSide) + " pixels a side that can be read"
               : size + "the " +
                     (limits.MaxPixels % 1'000'000 == 0 ? std::to_string(limits.MaxPixels / 1'000'000) + " million"
                                                        : Grouped(limits.MaxPixels)) +
                     " pixels that can be read";
}

bool WithinLimits(std::uint64_t width, std::uint64_t height, const PictureLimits& limits)
{
    // Both sides are tested before the product is formed, as sizes from a header can be large
    // enough to wrap it: 2^32 x 2^32 would come out as 0. Within the default MaxSide the product
    // is at most 2^28.
    return width <= limits.MaxSide && height <= limits.MaxSide && width * height <= limits.MaxPixels;
}

void FreePixels::operator()(std::uint8_t* pixels) const
{
    // Zero marks a block from malloc, anything else the size LargeBuffer was asked for. The
    // deleter moves along with its PixelBlock, so the two stay matched.
    if (BufferBytes != 0) {
        FreeLargeBuffer(pixels, BufferBytes);
    } else {
        std::free(pixels);
    }
}

PixelBlock PixelsFor(std::size_t width, std::size_t height, std::size_t channels)
{
    // At least one byte, so that an empty picture does not ask for a zero-sized buffer, and so
    // that the deleter's size is never the 0 that would send the block to free(). Callers must
    // test the result for null.
    const std::size_t bytes = std::max<std::size_t>(1, width * height * channels);
    auto* const block = static_cast<std::uint8_t*>(LargeBuffer(bytes));
    return block != nullptr ? PixelBlock(block, FreePixels{bytes}) : PixelBlock(nullptr, FreePixels{});
}

std::string NoMemoryFor(std::size_t width, std::size_t height)
{
    return "not enough memory to decode it (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
}

// Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, and 129 gives 65662 /
// 65535 = 1. The largest sum still fits 32 bits.
std::uint8_t EightBitsOf(std::uint16_t sample) { return static_cast<std::uint8_t>((sample * 255U + 32767U) / 65535U); }

std::uint8_t Composited(std::uint8_t channel, std::uint8_t alpha, std::uint8_t background)
{
    // The two weights add up to 255, so the result stays within a byte. Channel 200 at alpha 128
    // over 100 gives (25600 + 12700 + 127) / 255 = 150.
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
    if (!Decode(bytes,
                DecodeRequest{limits, options.Background, false, options.ApplyProfile, options.Jobs, options.AllFrames,
                              options.AlphaThreshold},
                decoded, reason)) {
        return false;
    }
    picture.Width = decoded.Width;
    picture.Height = decoded.Height;
    picture.Rgb = std::move(decoded.Samples);
    // A mask without a single 1 is dropped, so that an empty mask is the one sign of no
    // transparency and later code can skip the work. The later frames are treated likewise below.
    if (std::find(decoded.Transparent.begin(), decoded.Transparent.end(), 1) != decoded.Transparent.end()) {
        picture.Transparent = std::move(decoded.Transparent);
    }
    picture.Remarks.ProfileNote = decoded.ProfileNote;
    picture.Remarks.Frames = decoded.Frames;
    picture.Remarks.FirstFrameOnly = decoded.Frames > 1 && decoded.LaterFrames.empty();
    for (PictureFrame& frame : decoded.LaterFrames) {
        if (std::find(frame.Transparent.begin(), frame.Transparent.end(), 1) == frame.Transparent.end()) {
            frame.Transparent.clear();
        }
        picture.LaterFrames.push_back(std::move(frame));
    }
    // Orientation 1 and values outside 1 to 8 leave the picture as stored, without the remark.
    if (options.Upright && decoded.Orientation >= 2 && decoded.Orientation <= 8) {
        if (!TurnUpright(picture, decoded.Orientation, reason)) {
            picture = Picture{};
            return false;
        }
        picture.Remarks.Turned = true;
    }
    return true;
}

// frame counts from 1, as frame 0 is the picture itself; 0 or a number past the last makes at()
// throw. The pixels are moved out while the emptied entry stays in the list, so other frames keep
// their numbers, but asking twice for the same one gives a picture without pixels.
Picture LaterFrameOf(Picture& picture, std::size_t frame)
{
    Picture later;
    later.Width = picture.Width;
    later.Height = picture.Height;
    later.Rgb = std::move(picture.LaterFrames.at(frame - 1).Rgb);
    later.Transparent = std::move(picture.LaterFrames.at(frame - 1).Transparent);
    later.Remarks = picture.Remarks;
    return later;
}

Picture FramesStacked(const Picture& picture)
{
    const std::size_t frames = 1 + picture.LaterFrames.size();
    const std::size_t pixels = picture.Pixels();
    Picture stacked;
    stacked.Rgb = PixelsFor(picture.Width, picture.Height * frames, 3);
    if (!stacked.Rgb) {
        return Picture{};
    }
    stacked.Width = picture.Width;
    stacked.Height = picture.Height * frames;
    stacked.Remarks = picture.Remarks;
    const bool masked = !picture.Transparent.empty() ||
                        std::any_of(picture.LaterFrames.begin(), picture.LaterFrames.end(),
                                    [](const PictureFrame& frame) { return !frame.Transparent.empty(); });
    if (masked) {
        // Pixels() needs the sides set above. Every entry starts as opaque, so frames without a
        // mask of their own need no copying.
        stacked.Transparent.assign(stacked.Pixels(), 0);
    }
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::uint8_t* const rgb = frame == 0 ? picture.Rgb.get() : picture.LaterFrames[frame - 1].Rgb.get();
        // Frames lie at whole multiples of a frame's pixels: with three frames of 4 x 2, the last
        // starts at pixel 16, byte 48, of the 4 x 6 picture.
        std::memcpy(stacked.Rgb.get() + 3 * frame * pixels, rgb, 3 * pixels);
        const std::vector<std::uint8_t>& mask =
            frame == 0 ? picture.Transparent : picture.LaterFrames[frame - 1].Transparent;
        if (!mask.empty()) {
            std::copy(mask.begin(), mask.end(),
                      stacked.Transparent.begin() + static_cast<std::ptrdiff_t>(frame * pixels));
        }
    }
    return stacked;
}

bool DecodeWithAlpha(const std::vector<std::uint8_t>& bytes, const PictureLimits& limits, std::size_t& width,
                     std::size_t& height, std::vector<std::uint8_t>& rgba, std::string& reason)
{
    Decoded decoded;
    // A palette image is numbers, not a photo: its stored values, as they are.
    if (!Decode(bytes, DecodeRequest{limits, {}, true, false, 1}, decoded, reason)) {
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
    // Declared outside the try so that the message for failed memory can still say how many bytes
    // had arrived.
    std::vector<std::uint8_t> bytes;
    PictureReading reading;
    try {
        if (!ReadInputFile(name, MaxPictureFileBytes, bytes, error, nullptr, {LookAtPicture, &reading})) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        error = Shown(name) + ": cannot read the picture: there is not enough memory to read it (" +
                Grouped(bytes.size()) + " bytes read)";
        return false;
    }
    if (!reading.Scan.Refusal.empty()) {
        error = Shown(name) + ": cannot read the picture: " + reading.Scan.Refusal;
        return false;
    }
    // The format was recognised, yet the read filled the whole allowance without the walk finding
    // the picture's end, so the bytes may be cut short and are not decoded.
    if (reading.Format != nullptr && reading.Scan.End == 0 && bytes.size() == MaxPictureFileBytes) {
        error = Shown(name) + ": cannot read the picture: it is larger than the " +
                std::to_string(MaxPictureFileBytes >> 30U) + " GiB that sovrelin-tool reads of a picture";
        return false;
    }
    // Done before the refusals below, so the caller gets the bytes even though the call then
    // fails. An empty file is left out and gets its message from Decode.
    if (notAPicture != nullptr && !bytes.empty() && PictureFormatOf(bytes) == nullptr) {
        *notAPicture = bytes;
    }
    // Decode makes the same check for callers that bring their own bytes; here it comes first so
    // that the sentence can read "name is a TIFF picture".
    const std::string_view other = OtherPictureFormatOf(bytes);
    if (!other.empty()) {
        error = Shown(name) + " is " + std::string(other) + ", which sovrelin-tool does not read (it reads " +
                PictureFormatList("and") + ")";
        return false;
    }
    std::string reason;
    // The default limits are also what LookAtPicture checked against. The two must stay alike, or
    // a picture could pass the scan and fail here after being read in full.
    if (!DecodePicture(bytes, options, PictureLimits{}, picture, reason)) {
        error = Shown(name) + ": cannot read the picture: " + reason;
        return false;
    }
    return true;
}

// Each remark is a whole line with its own line end, so the result can be joined to other text as
// it is; it is empty when there is nothing to tell.
std::string RemarkLines(const std::string& shownName, const PictureRemarks& remarks)
{
    std::string lines;
    if (remarks.Turned) {
        lines += shownName + ": turned upright, as its EXIF orientation says (--no-orientation keeps it as stored)\n";
    }
    if (!remarks.ProfileNote.empty()) {
        lines += shownName + ": " + remarks.ProfileNote + "\n";
    }
    if (remarks.FirstFrameOnly) {
        lines += shownName + ": an animated GIF of " + std::to_string(remarks.Frames) +
                 " frames: only its first frame is read (preview it into a folder for every frame)\n";
    }
    return lines;
}

}  // namespace sovrelin::tool
