// PNG pictures through libspng, which checks every chunk's length and CRC
// itself, decoded row by row straight into 8-bit RGB: a colour profile is
// applied and the transparency composited a row at a time, so no second
// picture-sized buffer is needed.
#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <spng.h>
#include <string_view>
#include <vector>

#include "tool/base/byte_order.h"
#include "tool/base/tool_text.h"
#include "tool/pictures/colour_profile.h"
#include "tool/pictures/decoder.h"

namespace sovrelin::tool {

namespace {

// What libspng keeps of the chunks beside the pixels (text, sPLT, EXIF,
// the profile), at most: a thousand of them is its own count limit.
constexpr std::size_t MostAncillaryBytes = 64UL << 20U;
constexpr std::uint64_t MostAncillaryChunks = 1000;

struct FreeContext {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, FreeContext>;

// The decoder reads a chunk's data before it reaches the chunk's CRC, so a
// damaged image chunk shows first as a bad data stream: then the CRC that
// is wrong is the better reason. Empty when every CRC is right.
std::string WrongCrc(const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t at = PngSignature.size(); at + 12 <= bytes.size();) {
        const std::uint64_t length = BigEndian(bytes, at, 4);
        if (length > bytes.size() - at - 12) {
            break;
        }
        const std::uint32_t crc = libdeflate_crc32(0, bytes.data() + at + 4, length + 4);
        if (crc != BigEndian(bytes, at + 8 + length, 4)) {
            const std::string_view type(reinterpret_cast<const char*>(bytes.data()) + at + 4, 4);
            return "it is damaged: the CRC of its " + Shown(type) + " chunk at byte " + std::to_string(at) +
                   " is wrong";
        }
        at += 12 + length;
    }
    return {};
}

// Whether the file's chunks run past its end before IEND: a chunk cut short,
// which libspng may report as a chunk too large for its limits.
bool ChunksCutShort(const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t at = PngSignature.size(); at + 8 <= bytes.size();) {
        const std::uint64_t length = BigEndian(bytes, at, 4);
        if (length + 12 > bytes.size() - at) {
            return true;
        }
        if (std::string_view(reinterpret_cast<const char*>(bytes.data()) + at + 4, 4) == "IEND") {
            return false;
        }
        at += 12 + length;
    }
    return true;
}

std::string ChunkLimits()
{
    return "it holds more text, sPLT or EXIF chunks than sovrelin-tool reads (" + std::to_string(MostAncillaryChunks) +
           " of them, or " + std::to_string(MostAncillaryBytes >> 20U) + " MiB)";
}

std::string InWords(int code, const std::vector<std::uint8_t>& bytes, std::size_t width, std::size_t height)
{
    if (code == SPNG_ECHUNK_LIMITS && ChunksCutShort(bytes)) {
        code = SPNG_EOF;
    }
    switch (code) {
    case SPNG_IO_EOF:
    case SPNG_EOF: return "it is cut short: its PNG data ends early";
    case SPNG_EIDAT_TOO_SHORT: return "it is cut short: its image data ends before its last row";
    case SPNG_EMEM: return NoMemoryFor(width, height);
    case SPNG_ECHUNK_CRC: return "it is damaged: the CRC of one of its chunks is wrong";
    case SPNG_ECHUNK_LIMITS: return ChunkLimits();
    default: return std::string("it is damaged (the decoder says: ") + spng_strerror(code) + ")";
    }
}

// One row of the decoder's samples into 8-bit RGB, or RGBA where the caller
// keeps the transparency; the row's transparent pixels marked in
// transparent, where given.
void PackRow(const std::uint8_t* row, std::size_t width, bool wide, bool alpha, const DecodeRequest& request,
             std::uint8_t* out, std::uint8_t* transparent)
{
    const std::uint8_t under[3] = {request.Background.Red, request.Background.Green, request.Background.Blue};
    const std::size_t channels = request.KeepAlpha ? 4 : 3;
    for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t* const pixel = out + x * channels;
        if (wide) {
            std::uint16_t samples[4];
            std::memcpy(samples, row + 8 * x, sizeof samples);
            for (std::size_t c = 0; c < 3; ++c) {
                pixel[c] = request.KeepAlpha || !alpha ? EightBitsOf(samples[c])
                                                       : Composited16(samples[c], samples[3], under[c]);
            }
            if (request.KeepAlpha) {
                pixel[3] = EightBitsOf(samples[3]);
            }
            if (transparent != nullptr) {
                transparent[x] = EightBitsOf(samples[3]) < request.AlphaThreshold ? 1 : 0;
            }
        } else {
            const std::uint8_t* const samples = row + 4 * x;
            for (std::size_t c = 0; c < 3; ++c) {
                pixel[c] = request.KeepAlpha || !alpha ? samples[c] : Composited(samples[c], samples[3], under[c]);
            }
            if (request.KeepAlpha) {
                pixel[3] = samples[3];
            }
            if (transparent != nullptr) {
                transparent[x] = samples[3] < request.AlphaThreshold ? 1 : 0;
            }
        }
    }
}

// Whether a chunk of the type comes before the image data.
bool HasChunk(const std::vector<std::uint8_t>& bytes, std::string_view type)
{
    for (std::size_t at = PngSignature.size(); at + 8 <= bytes.size();) {
        const std::string_view here(reinterpret_cast<const char*>(bytes.data()) + at + 4, 4);
        if (here == type) {
            return true;
        }
        if (here == "IDAT") {
            return false;
        }
        at += 12 + static_cast<std::size_t>(BigEndian(bytes, at, 4));
    }
    return false;
}

bool IsPng(const std::vector<std::uint8_t>& bytes)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with(PngSignature);
}

// The text and sPLT chunks that libspng keeps, of which it takes MostAncillaryChunks.
bool KeptChunk(std::string_view type) { return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "sPLT"; }

// Chunk by chunk, At at the next chunk's start: the size from IHDR, the end
// past IEND, and more kept chunks than libspng takes refused on the way.
void ScanPng(const std::vector<std::uint8_t>& bytes, PictureScan& scan)
{
    if (scan.At == 0) {
        if (bytes.size() < 24) {
            return;
        }
        scan.Width = BigEndian(bytes, 16, 4);
        scan.Height = BigEndian(bytes, 20, 4);
        scan.SizeKnown = std::string_view(reinterpret_cast<const char*>(bytes.data()) + 12, 4) == "IHDR";
        scan.At = PngSignature.size();
    }
    while (scan.At + 8 <= bytes.size()) {
        const std::uint64_t length = BigEndian(bytes, scan.At, 4);
        const std::string_view type(reinterpret_cast<const char*>(bytes.data()) + scan.At + 4, 4);
        if (type == "IEND") {
            if (scan.At + 12 + length <= bytes.size()) {
                scan.End = static_cast<std::size_t>(scan.At + 12 + length);
            }
            return;
        }
        if (KeptChunk(type) && ++scan.Chunks > MostAncillaryChunks) {
            scan.Refusal = ChunkLimits();
            return;
        }
        scan.At += static_cast<std::size_t>(12 + length);
    }
}

// One decoding of the file; failure holds libspng's code where the fault is its.
bool DecodePngOnce(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded,
                   std::string& reason, int& failure)
{
    const Context context(spng_ctx_new(0));
    if (!context) {
        reason = "there is not enough memory to decode it";
        return false;
    }
    spng_ctx* const png = context.get();
    // Every chunk's CRC is checked, the ancillary ones' too. What libspng
    // keeps of the ancillary chunks, inflated and with its own records,
    // counts against its limits, so they are their own, not the file's size:
    // a small file of a few text chunks, or of a profile that packs well, is
    // as good as any.
    spng_set_crc_action(png, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_chunk_limits(png, std::max(bytes.size(), MostAncillaryBytes), MostAncillaryBytes);
    spng_set_option(png, SPNG_CHUNK_COUNT_LIMIT, MostAncillaryChunks);
    spng_set_png_buffer(png, bytes.data(), bytes.size());
    spng_ihdr header{};
    int code = spng_get_ihdr(png, &header);
    if (code != 0) {
        failure = code;
        reason = InWords(code, bytes, 0, 0);
        return false;
    }
    const std::size_t width = header.width;
    const std::size_t height = header.height;
    if (!WithinLimits(width, height, request.Limits)) {
        reason = TooLarge(width, height, request.Limits);
        return false;
    }
    // A chunk that is there, or is not: anything else from libspng is the
    // first fault in the file, and the one to report.
    const auto absent = [&](int got) {
        if (got != 0 && got != SPNG_ECHUNKAVAIL && code == 0) {
            code = got;
        }
        return got != 0;
    };
    spng_trns transparency{};
    const bool hasTransparency = !absent(spng_get_trns(png, &transparency));
    spng_iccp profile{};
    bool hasProfile = !absent(spng_get_iccp(png, &profile));
    // libspng keeps no profile it cannot inflate to anything: one that is
    // there and empty is a profile that cannot be read, as in any format.
    const bool emptyProfile = !hasProfile && HasChunk(bytes, "iCCP");
    hasProfile = hasProfile || emptyProfile;
    if (code != 0) {
        failure = code;
        reason = InWords(code, bytes, width, height);
        return false;
    }
    const bool alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || hasTransparency;
    const bool grey =
        header.color_type == SPNG_COLOR_TYPE_GRAYSCALE || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const bool wide = header.bit_depth == 16;
    // Opaque 8-bit pictures come out of the decoder as RGB, into place.
    const bool direct = !request.KeepAlpha && !alpha && !wide;
    ProfileUse use;
    if (hasProfile && request.ApplyProfile && !request.KeepAlpha) {
        const auto* const data = reinterpret_cast<const std::uint8_t*>(profile.profile);
        use = UseProfile(
            emptyProfile ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(data, data + profile.profile_len),
            grey,
            direct ? StoredSamples::Rgb8
            : wide ? (alpha ? StoredSamples::Rgba16 : StoredSamples::Rgbx16)
                   : StoredSamples::Rgba8);
    }
    // A row of the decoder's samples into the picture: through the profile,
    // then packed into RGB; an opaque wide row goes through the profile
    // straight into 8-bit RGB.
    if (alpha && request.AlphaThreshold > 0) {
        decoded.Transparent.assign(width * height, 0);
    }
    const auto finish = [&](std::uint8_t* row, std::size_t y, std::uint8_t* out) {
        if (use.Transform && wide && !alpha) {
            ApplyProfile(use, row, out, width);
            return;
        }
        ApplyProfile(use, row, row, width);
        PackRow(row, width, wide, alpha, request, out,
                decoded.Transparent.empty() ? nullptr : decoded.Transparent.data() + y * width);
    };
    const int format = direct ? SPNG_FMT_RGB8 : wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const std::size_t channels = request.KeepAlpha ? 4 : 3;
    const std::size_t sampleBytes = direct ? 3 : wide ? 8 : 4;
    PixelBlock pixels = PixelsFor(width, height, channels);
    if (!pixels) {
        reason = NoMemoryFor(width, height);
        return false;
    }
    code = spng_decode_image(png, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    // An interlaced picture fills each row over seven passes: its samples are
    // held whole, then packed; any other is packed a row at a time.
    const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
    const std::size_t rowBytes = width * sampleBytes;
    PixelBlock held(nullptr, FreePixels{});
    std::vector<std::uint8_t> row;
    if (code == 0 && !direct) {
        if (interlaced) {
            held = PixelsFor(width, height, sampleBytes);
        } else {
            row.resize(std::max<std::size_t>(1, rowBytes));
        }
        if (interlaced && !held) {
            reason = NoMemoryFor(width, height);
            return false;
        }
    }
    while (code == 0) {
        spng_row_info info{};
        code = spng_get_row_info(png, &info);
        if (code != 0) {
            break;
        }
        const std::size_t y = info.row_num;
        std::uint8_t* const target = direct       ? pixels.get() + y * rowBytes
                                     : interlaced ? held.get() + y * rowBytes
                                                  : row.data();
        code = spng_decode_row(png, target, rowBytes);
        if ((code == 0 || code == SPNG_EOI) && !direct && !interlaced) {
            finish(target, y, pixels.get() + y * width * channels);
        }
    }
    if (code == SPNG_EOI) {
        // The chunks after the pixels, up to the end: a file cut after its
        // image data is cut short all the same.
        code = spng_decode_chunks(png);
    }
    if (code != 0) {
        reason = code == SPNG_EIDAT_STREAM || code == SPNG_EZLIB || code == SPNG_EFILTER ? WrongCrc(bytes) : "";
        if (reason.empty()) {
            reason = InWords(code, bytes, width, height);
        }
        return false;
    }
    // The decoder stops at the end chunk's name: its CRC must be there too.
    constexpr std::string_view end("IEND\xAE\x42\x60\x82", 8);
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).rfind(end) ==
        std::string_view::npos) {
        reason = InWords(SPNG_EOF, bytes, width, height);
        return false;
    }
    if (interlaced && !direct) {
        for (std::size_t y = 0; y < height; ++y) {
            finish(held.get() + y * rowBytes, y, pixels.get() + y * width * channels);
        }
    }
    if (direct) {
        ApplyProfile(use, pixels.get(), pixels.get(), width * height);
    }
    spng_exif exif{};
    if (!absent(spng_get_exif(png, &exif))) {
        decoded.Orientation = ExifOrientation(reinterpret_cast<const std::uint8_t*>(exif.data), exif.length);
    }
    if (code != 0) {
        reason = InWords(code, bytes, width, height);
        return false;
    }
    decoded.ProfileNote = use.Note;
    decoded.Width = width;
    decoded.Height = height;
    decoded.Samples = std::move(pixels);
    return true;
}

// The file without its chunks of a type, each whole.
std::vector<std::uint8_t> WithoutChunks(const std::vector<std::uint8_t>& bytes, std::string_view type)
{
    std::vector<std::uint8_t> kept(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(PngSignature.size()));
    for (std::size_t at = PngSignature.size(); at < bytes.size();) {
        const std::size_t end = at + 12 <= bytes.size()
                                    ? std::min<std::size_t>(bytes.size(), at + 12 + BigEndian(bytes, at, 4))
                                    : bytes.size();
        if (at + 8 > bytes.size() ||
            std::string_view(reinterpret_cast<const char*>(bytes.data()) + at + 4, 4) != type) {
            kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = end;
    }
    return kept;
}

bool DecodePng(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded,
               std::string& reason)
{
    int failure = 0;
    if (DecodePngOnce(bytes, request, decoded, reason, failure)) {
        return true;
    }
    // A profile that inflates past what libspng keeps is ignored, not the
    // picture: the picture is read again without it.
    if (failure != SPNG_ECHUNK_LIMITS || !HasChunk(bytes, "iCCP")) {
        return false;
    }
    decoded = Decoded{};
    if (!DecodePngOnce(WithoutChunks(bytes, "iCCP"), request, decoded, reason, failure)) {
        return false;
    }
    if (request.ApplyProfile && !request.KeepAlpha) {
        decoded.ProfileNote = "its colour profile is ignored, as it inflates to more than " +
                              std::to_string(MostAncillaryBytes >> 20U) +
                              " MiB, which sovrelin-tool does not read: the colours are read as sRGB";
    }
    return true;
}

constexpr std::string_view Extensions[] = {"png"};

}  // namespace

constinit const PictureFormatRow PngFormat{"PNG", Extensions, IsPng, ScanPng, DecodePng};

}  // namespace sovrelin::tool
