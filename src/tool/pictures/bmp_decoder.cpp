// BMP pictures. No BMP library made for hostile input is packaged, so the
// header is checked here, strictly, and the pixels unpacked here too, a row
// at a time straight into 8-bit RGB: each channel of n bits scaled exactly
// to 8 bits, an embedded colour profile applied, the transparency composited.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tool/base/byte_order.h"
#include "tool/base/tool_text.h"
#include "tool/pictures/colour_profile.h"
#include "tool/pictures/decoder.h"

namespace sovrelin::tool {

namespace {

constexpr std::size_t FileHeaderBytes = 14;
constexpr std::uint32_t CoreHeader = 12;
constexpr std::uint32_t InfoHeader = 40;
constexpr std::uint32_t V4Header = 108;
constexpr std::uint32_t V5Header = 124;

enum Compression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, Jpeg = 4, Png = 5, AlphaBitFields = 6 };

// ReadHeader fills this as it goes, so the values can be relied on only once it has returned an
// empty string.
struct BmpHeader {
    std::uint32_t HeaderBytes = 0;
    // Width and height are signed and wider than the file's 32 bits: a negative height marks rows
    // stored top-down, and even the lowest 32-bit value can be negated.
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::uint32_t Bits = 0;
    // Kept as a plain number, since a file may hold a value that no enumerator names; ReadHeader
    // refuses those.
    std::uint32_t Compression = Rgb;
    // Zero stands for the full palette of the bit depth, 16 entries at 4 bits for example.
    std::uint32_t ColoursUsed = 0;
    // Red, green, blue and alpha, in that order; an alpha mask of zero means no alpha.
    std::array<std::uint32_t, 4> Masks{};
    std::size_t PixelOffset = 0;
    // Where the palette starts, after the header and any masks behind it.
    std::size_t PaletteStart = 0;
};

// A BMP is "BM" and a header of one of the sizes BMP has (OS/2's 16 and 64
// among them, which the decoder names as variants it does not read): a
// file that only begins with the two letters is no picture.
bool IsBmp(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    const std::uint32_t header = LittleEndian(bytes, FileHeaderBytes, 4);
    return header == CoreHeader || header == 16 || header == InfoHeader || header == 52 || header == 56 ||
           header == 64 || header == V4Header || header == V5Header;
}

// The size from the header once it is in, and the end past the pixels, and
// past the profile of a V5 header that holds one.
void ScanBmp(const std::vector<std::uint8_t>& bytes, PictureScan& scan)
{
    if (bytes.size() < 26) {
        return;
    }
    const std::uint32_t header = LittleEndian(bytes, FileHeaderBytes, 4);
    const bool core = header == CoreHeader;
    const std::uint64_t width = core ? LittleEndian(bytes, 18, 2) : LittleEndian(bytes, 18, 4);
    const auto height = static_cast<std::int32_t>(core ? LittleEndian(bytes, 20, 2) : LittleEndian(bytes, 22, 4));
    if (!core && width >= std::uint64_t{1} << 31U) {
        return;  // a negative width: the decoder's to tell
    }
    scan.Width = width;
    scan.Height = height < 0 ? -static_cast<std::int64_t>(height) : height;
    scan.SizeKnown = true;
    if (bytes.size() < 54) {
        return;
    }
    const std::uint64_t bits = core ? LittleEndian(bytes, 24, 2) : LittleEndian(bytes, 28, 2);
    std::uint64_t end = LittleEndian(bytes, 10, 4) + (width * bits + 31) / 32 * 4 * scan.Height;
    if (header == V5Header && bytes.size() >= FileHeaderBytes + V5Header) {
        end = std::max<std::uint64_t>(end, FileHeaderBytes +
                                               std::uint64_t{LittleEndian(bytes, FileHeaderBytes + 112, 4)} +
                                               LittleEndian(bytes, FileHeaderBytes + 116, 4));
    } else if (header == V5Header) {
        return;
    }
    if (end <= bytes.size()) {
        scan.End = static_cast<std::size_t>(end);
    }
}

// The header as the file holds it; empty when it is sound, else what is wrong.
std::string ReadHeader(const std::vector<std::uint8_t>& bytes, BmpHeader& header)
{
    if (bytes.size() < FileHeaderBytes + 4) {
        return "it is cut short: its BMP header ends early";
    }
    header.PixelOffset = LittleEndian(bytes, 10, 4);
    header.HeaderBytes = static_cast<std::uint32_t>(LittleEndian(bytes, 14, 4));
    const std::uint32_t size = header.HeaderBytes;
    if (size != CoreHeader && size != InfoHeader && size != 52 && size != 56 && size != V4Header && size != V5Header) {
        return "a BMP variant that cannot be read (a header of " + std::to_string(size) + " bytes)";
    }
    if (bytes.size() < FileHeaderBytes + size) {
        return "it is cut short: its BMP header ends early";
    }
    std::uint64_t planes = 0;
    if (size == CoreHeader) {
        header.Width = static_cast<std::int64_t>(LittleEndian(bytes, 18, 2));
        header.Height = static_cast<std::int64_t>(LittleEndian(bytes, 20, 2));
        planes = LittleEndian(bytes, 22, 2);
        header.Bits = static_cast<std::uint32_t>(LittleEndian(bytes, 24, 2));
    } else {
        header.Width = static_cast<std::int32_t>(LittleEndian(bytes, 18, 4));
        header.Height = static_cast<std::int32_t>(LittleEndian(bytes, 22, 4));
        planes = LittleEndian(bytes, 26, 2);
        header.Bits = static_cast<std::uint32_t>(LittleEndian(bytes, 28, 2));
        header.Compression = static_cast<std::uint32_t>(LittleEndian(bytes, 30, 4));
        header.ColoursUsed = static_cast<std::uint32_t>(LittleEndian(bytes, 46, 4));
    }
    header.PaletteStart = FileHeaderBytes + size;
    const bool fields = header.Compression == BitFields || header.Compression == AlphaBitFields;
    if (fields) {
        // A 40-byte header has its masks behind it; the longer ones hold them.
        const std::size_t count = header.Compression == AlphaBitFields ? 4 : 3;
        const std::size_t at = size == InfoHeader ? header.PaletteStart : FileHeaderBytes + InfoHeader;
        if (size == InfoHeader) {
            header.PaletteStart += 4 * count;
        }
        const std::size_t held = size == InfoHeader ? count : std::min<std::size_t>(4, (size - InfoHeader) / 4);
        if (bytes.size() < at + 4 * held) {
            return "it is cut short: its BMP header ends early";
        }
        for (std::size_t m = 0; m < held; ++m) {
            header.Masks.at(m) = static_cast<std::uint32_t>(LittleEndian(bytes, at + 4 * m, 4));
        }
    }
    if (planes != 1) {
        return "it is damaged: its BMP header says " + std::to_string(planes) + " planes";
    }
    if (header.Compression == Rle8 || header.Compression == Rle4) {
        return "a BMP variant that cannot be read (RLE compression): save it uncompressed";
    }
    if (header.Compression == Jpeg || header.Compression == Png) {
        return "a BMP variant that cannot be read (a JPEG or PNG inside): save it as a plain BMP";
    }
    if (header.Compression > AlphaBitFields) {
        return "a BMP variant that cannot be read (compression " + std::to_string(header.Compression) + ")";
    }
    const std::uint32_t bits = header.Bits;
    const bool paletted = bits == 1 || bits == 4 || bits == 8;
    if (!paletted && bits != 16 && bits != 24 && bits != 32) {
        return "it is damaged: its BMP header says " + std::to_string(bits) + " bits a pixel";
    }
    if (fields && bits != 16 && bits != 32) {
        return "it is damaged: its channel masks are for 16 or 32 bits a pixel, not " + std::to_string(bits);
    }
    if (fields && (header.Masks[0] == 0 || header.Masks[1] == 0 || header.Masks[2] == 0 ||
                   (header.Masks[0] & header.Masks[1]) != 0 || (header.Masks[1] & header.Masks[2]) != 0 ||
                   (header.Masks[0] & header.Masks[2]) != 0)) {
        return "it is damaged: its channel masks overlap or are empty";
    }
    if (header.Width <= 0 || header.Height == 0) {
        return "it is damaged: it is " + std::to_string(header.Width) + " x " + std::to_string(header.Height) +
               " pixels";
    }
    if (header.PixelOffset < header.PaletteStart) {
        return "it is damaged: its pixels would start inside its header";
    }
    return {};
}

// One channel of a pixel: where it lies and how wide it is.
struct Channel {
    unsigned Shift = 0;
    unsigned Bits = 0;
    // Scales the channel to 0..255 with rounding. For 5 bits and a value of 16, top is 31 and (16
    // * 510 + 31) / 62 gives 132. A channel without bits reads as 255, which makes a pixel without
    // alpha opaque.
    [[nodiscard]] std::uint8_t Of(std::uint32_t pixel) const
    {
        if (Bits == 0) {
            return 255;
        }
        // 64 bits, because a channel may be 32 bits wide and the shift must still be defined.
        const std::uint64_t top = (std::uint64_t{1} << Bits) - 1;
        const std::uint64_t value = (pixel >> Shift) & top;
        // round(value * 255 / top), in whole numbers.
        return static_cast<std::uint8_t>((value * 510 + top) / (2 * top));
    }
};

// A mask as a channel: one run of set bits within the pixel's bits, or none.
bool ChannelOf(std::uint32_t mask, std::uint32_t pixelBits, Channel& channel)
{
    channel = {};
    if (mask == 0) {
        return true;
    }
    unsigned shift = 0;
    while (((mask >> shift) & 1U) == 0) {
        ++shift;
    }
    const std::uint64_t run = mask >> shift;
    // Adding one to an unbroken run clears all its bits, so 0x1F & 0x20 is 0, while a gap as in
    // binary 101 leaves 101 & 110 = 100. The second half refuses bits above a 16-bit or 24-bit
    // pixel.
    if ((run & (run + 1)) != 0 || (pixelBits < 32 && (std::uint64_t{mask} >> pixelBits) != 0)) {
        return false;
    }
    channel.Shift = shift;
    while (((run >> channel.Bits) & 1U) != 0) {
        ++channel.Bits;
    }
    return true;
}

// The embedded ICC profile of a V5 header, where it says it holds one.
std::vector<std::uint8_t> EmbeddedProfile(const std::vector<std::uint8_t>& bytes, const BmpHeader& header)
{
    constexpr std::uint32_t embedded = 0x4D424544;  // 'MBED'
    if (header.HeaderBytes < V5Header || LittleEndian(bytes, FileHeaderBytes + 56, 4) != embedded) {
        return {};
    }
    const std::uint64_t at = FileHeaderBytes + std::uint64_t{LittleEndian(bytes, FileHeaderBytes + 112, 4)};
    const std::uint64_t size = LittleEndian(bytes, FileHeaderBytes + 116, 4);
    if (size == 0 || at > bytes.size() || size > bytes.size() - at) {
        // Named, but not there: a profile that cannot be read.
        return {0};
    }
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

bool DecodeBmp(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded,
               std::string& reason)
{
    BmpHeader header;
    reason = ReadHeader(bytes, header);
    if (!reason.empty()) {
        return false;
    }
    const auto width = static_cast<std::size_t>(header.Width);
    const auto height = static_cast<std::size_t>(header.Height < 0 ? -header.Height : header.Height);
    if (!WithinLimits(width, height, request.Limits)) {
        reason = TooLarge(width, height, request.Limits);
        return false;
    }
    const std::size_t stride = (width * header.Bits + 31) / 32 * 4;
    const std::size_t pixelBytes = stride * height;
    if (header.PixelOffset > bytes.size() || bytes.size() - header.PixelOffset < pixelBytes) {
        reason = "it is cut short: its pixels need " + std::to_string(pixelBytes) + " bytes after byte " +
                 std::to_string(header.PixelOffset) + ", and the file is " + std::to_string(bytes.size()) +
                 " bytes long";
        return false;
    }
    const std::uint32_t bits = header.Bits;
    const bool paletted = bits <= 8;
    const bool fields = header.Compression == BitFields || header.Compression == AlphaBitFields;

    // The palette: the entries the file holds before its pixels, as many as
    // it says it uses; the rest are black.
    std::array<Colour, 256> palette{};
    if (paletted) {
        const std::size_t entries = std::size_t{1} << bits;
        const std::size_t entryBytes = header.HeaderBytes == CoreHeader ? 3 : 4;
        const std::size_t room = (header.PixelOffset - header.PaletteStart) / entryBytes;
        const std::size_t said = header.ColoursUsed != 0 ? std::min<std::size_t>(header.ColoursUsed, entries) : entries;
        for (std::size_t n = 0; n < std::min(said, room); ++n) {
            const std::uint8_t* const entry = &bytes[header.PaletteStart + n * entryBytes];
            palette.at(n) = {entry[2], entry[1], entry[0]};
        }
    }
    // The channels: as the masks say, or the plain layouts without them. A
    // 32-bit BI_RGB pixel's fourth byte is unused, and so it is opaque.
    std::array<std::uint32_t, 4> masks = header.Masks;
    if (!fields) {
        masks = bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                           : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
    }
    std::array<Channel, 4> channels{};
    for (std::size_t c = 0; c < 4; ++c) {
        if (!paletted && !ChannelOf(masks.at(c), bits, channels.at(c))) {
            reason = "a BMP variant that cannot be read (its " + std::string(c == 3 ? "alpha" : "colour") + " mask " +
                     HexDigits(masks.at(c), 8) + " is not one run of bits within its " + std::to_string(bits) +
                     "-bit pixels)";
            return false;
        }
    }
    const bool alpha = !paletted && channels[3].Bits > 0;

    const std::size_t out = request.KeepAlpha ? 4 : 3;
    PixelBlock pixels = PixelsFor(width, height, out);
    std::vector<std::uint8_t> row;
    try {
        row.resize(4 * width);
    } catch (const std::bad_alloc&) {
        pixels.reset();
    }
    if (!pixels) {
        reason = NoMemoryFor(width, height);
        return false;
    }
    ProfileUse use;
    const std::vector<std::uint8_t> profile = EmbeddedProfile(bytes, header);
    if (!profile.empty() && request.ApplyProfile && !request.KeepAlpha) {
        use = UseProfile(profile, false, StoredSamples::Rgba8);
    }
    const std::uint8_t under[3] = {request.Background.Red, request.Background.Green, request.Background.Blue};
    if (alpha && request.AlphaThreshold > 0) {
        decoded.Transparent.assign(width * height, 0);
    }
    for (std::size_t y = 0; y < height; ++y) {
        // Bottom-up unless the height is negative.
        const std::size_t stored = header.Height < 0 ? y : height - 1 - y;
        const std::uint8_t* const from = bytes.data() + header.PixelOffset + stored * stride;
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* const pixel = row.data() + 4 * x;
            if (paletted) {
                const std::size_t bit = x * bits;
                const unsigned index = (from[bit / 8] >> (8 - bits - bit % 8)) & ((1U << bits) - 1);
                const Colour colour = palette.at(index);
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
                pixel[3] = 255;
                continue;
            }
            const std::size_t size = bits / 8;
            const std::uint32_t value =
                static_cast<std::uint32_t>(LittleEndian(std::span<const std::uint8_t>(from + x * size, size), 0, size));
            for (std::size_t c = 0; c < 4; ++c) {
                pixel[c] = channels.at(c).Of(value);
            }
        }
        ApplyProfile(use, row.data(), row.data(), width);
        std::uint8_t* const target = pixels.get() + y * width * out;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* const pixel = row.data() + 4 * x;
            for (std::size_t c = 0; c < 3; ++c) {
                target[out * x + c] = alpha && !request.KeepAlpha ? Composited(pixel[c], pixel[3], under[c]) : pixel[c];
            }
            if (request.KeepAlpha) {
                target[out * x + 3] = pixel[3];
            }
            if (!decoded.Transparent.empty()) {
                decoded.Transparent[y * width + x] = pixel[3] < request.AlphaThreshold ? 1 : 0;
            }
        }
    }
    decoded.Width = width;
    decoded.Height = height;
    decoded.Samples = std::move(pixels);
    decoded.ProfileNote = use.Note;
    return true;
}

constexpr std::string_view Extensions[] = {"bmp"};

}  // namespace

constinit const PictureFormatRow BmpFormat{"BMP", Extensions, IsBmp, ScanBmp, DecodeBmp};

}  // namespace sovrelin::tool
