// Pictures as the device will show them: PNG, JPEG, BMP or GIF (its first
// frame), each through a decoder made for hostile input, in sRGB through
// any colour profile it carries, reduced to 8-bit RGB with any transparency
// composited over a background, since the device has none, and turned
// upright as their EXIF orientation says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/base/tool_types.h"

namespace sovrelin::tool {

// The eight bytes every PNG file begins with.
inline constexpr std::string_view PngSignature{"\x89PNG\r\n\x1A\n", 8};

// Checked from the picture's header, before anything is allocated for its pixels.
struct PictureLimits {
    std::size_t MaxSide = 16384;
    std::size_t MaxPixels = 100'000'000;
};

// Pixels come from a decoder's malloc, or from a large buffer of
// BufferBytes bytes.
struct FreePixels {
    std::size_t BufferBytes = 0;
    void operator()(std::uint8_t* pixels) const;
};
using PixelBlock = std::unique_ptr<std::uint8_t[], FreePixels>;

// What the loader did to a picture, or left undone, that its note tells.
struct PictureRemarks {
    // Turned upright as its EXIF orientation says.
    bool Turned = false;
    // What its colour profile did, where the user should know: applied, or
    // ignored and why; empty for none, or one that counts as sRGB.
    std::string ProfileNote;
    // An animation's frames, and whether only the first of them was read.
    std::size_t Frames = 1;
    bool FirstFrameOnly = false;
};

// One frame of an animation after its first: as the screen shows it.
struct PictureFrame {
    PixelBlock Rgb;
    std::vector<std::uint8_t> Transparent;
};

struct Picture {
    std::size_t Width = 0;
    std::size_t Height = 0;
    // Width x Height pixels of red, green and blue, row by row.
    PixelBlock Rgb;
    // One byte a pixel, 1 where its alpha lay below PictureOptions'
    // AlphaThreshold: the pixels a transparent entry shows. Empty where
    // none is (their colours are composited over the background all the same).
    std::vector<std::uint8_t> Transparent;
    PictureRemarks Remarks;
    // An animation's frames after the first, where they were asked for.
    std::vector<PictureFrame> LaterFrames;
    [[nodiscard]] bool IsTransparent(std::size_t pixel) const
    {
        return !Transparent.empty() && Transparent[pixel] != 0;
    }
    [[nodiscard]] std::size_t Pixels() const { return Width * Height; }
    [[nodiscard]] Colour At(std::size_t pixel) const
    {
        return {Rgb[3 * pixel], Rgb[3 * pixel + 1], Rgb[3 * pixel + 2]};
    }
};

// Whether a picture of this size may be read, and the reason when not.
bool WithinLimits(std::uint64_t width, std::uint64_t height, const PictureLimits& limits);
std::string TooLarge(std::uint64_t width, std::uint64_t height, const PictureLimits& limits);

// How a picture is read: the colour under its transparency, whether it is
// turned upright as its EXIF orientation says or kept as stored, whether
// its colour profile is applied or its stored numbers read as sRGB, the
// threads its work may use (--jobs; 0 for one a processor), of which a
// small picture takes one, and which pixels count as transparent.
struct PictureOptions {
    Colour Background{};
    bool Upright = true;
    bool ApplyProfile = true;
    std::size_t Jobs = 1;
    // Pixels of alpha below this are marked transparent; 0 for none.
    std::uint8_t AlphaThreshold = 0;
    // An animation's every frame; else its first alone.
    bool AllFrames = false;
};

struct DecodeRequest;
struct Decoded;

// What a walk over a picture file's bytes has found so far, carried from one
// look to the next as more of them come in, so that each byte is walked
// once however the file arrives.
struct PictureScan {
    std::size_t At = 0;  // where the walk goes on
    int Part = 0;        // the format's own: what At stands in
    // The picture's size, once the header has given it.
    bool SizeKnown = false;
    std::uint64_t Width = 0;
    std::uint64_t Height = 0;
    // What the file holds beside its pixels, counted as the walk passes it.
    std::uint64_t Metadata = 0;
    std::uint64_t Chunks = 0;
    // Where the picture ends, once that is known.
    std::size_t End = 0;
    // Why the bytes so far rule the picture out, where the walk met a reason.
    std::string Refusal;
};

// The most that a picture may hold beside its pixels (text, comments,
// markers of other programs), which the decoders would otherwise keep.
inline constexpr std::uint64_t MostMetadataBytes = std::uint64_t{64} << 20U;

// A picture format the tool reads, as its decoder's file describes it: the
// loader's list of these rows is all it knows of the formats.
struct PictureFormatRow {
    std::string_view Name;  // as messages name it: "PNG"
    // The endings of a file name that say this format, in lower case and
    // without the dot.
    std::span<const std::string_view> Extensions;
    // Whether the first bytes show this format.
    bool (*Is)(const std::vector<std::uint8_t>& bytes);
    // The walk over the bytes, on from where it stopped: the size once the
    // header is in, where the picture ends once that is, or a reason to refuse.
    void (*Scan)(const std::vector<std::uint8_t>& bytes, PictureScan& scan);
    // The pixels; false with the reason in plain words and no pixels.
    bool (*Decode)(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded,
                   std::string& reason);
};

// Every format the tool reads, in the order their first bytes are tested.
std::span<const PictureFormatRow* const> PictureFormats();

// The format whose first bytes these are, nullptr for none of them.
const PictureFormatRow* PictureFormatOf(const std::vector<std::uint8_t>& bytes);
// The format a file name's extension says, in any letter case; nullptr for none.
const PictureFormatRow* PictureFormatOfName(std::string_view name);
// The PNG row: the format the tool writes its pictures in.
const PictureFormatRow& PngPictureFormat();

// The formats as a user reads them: "PNG, JPEG, BMP or GIF", or with another
// last word: "PNG, JPEG, BMP and GIF".
std::string PictureFormatList(std::string_view last = "or");

// The common picture format these first bytes are of, of those the tool does
// not read (TIFF, WebP, HEIC, AVIF, JPEG 2000, ICO, PSD, QOI, SVG, TGA), as a
// sentence names it: "a TIFF picture"; empty for none of them.
std::string_view OtherPictureFormatOf(const std::vector<std::uint8_t>& bytes);

// An animation's later frame, 1 on, moved out of the picture as a picture
// of its own.
Picture LaterFrameOf(Picture& picture, std::size_t frame);

// Every frame of an animation, one under another, as one picture: what a
// palette is made for, each frame a share of the picture. Empty (no pixels)
// when the memory cannot be had.
Picture FramesStacked(const Picture& picture);

// The decoded picture; false with the reason in plain words.
bool DecodePicture(const std::vector<std::uint8_t>& bytes, const PictureOptions& options, const PictureLimits& limits,
                   Picture& picture, std::string& reason);

// The pixels with their transparency as 8-bit RGBA, for a caller that looks
// at it rather than have it composited; as stored, never turned.
bool DecodeWithAlpha(const std::vector<std::uint8_t>& bytes, const PictureLimits& limits, std::size_t& width,
                     std::size_t& height, std::vector<std::uint8_t>& rgba, std::string& reason);

// Reads and decodes a picture file; false with a message naming the file.
// Bytes that begin as no picture format does are refused after the first
// block, which is left in notAPicture, when given, so that the caller can
// tell what the file is. A picture is read only as far as its format needs:
// bytes past its end, an endless stream among them, cost nothing.
bool LoadPicture(const std::string& name, const PictureOptions& options, Picture& picture, std::string& error,
                 std::vector<std::uint8_t>* notAPicture = nullptr);

// The lines of a picture's note that say what its remarks are, each naming it.
std::string RemarkLines(const std::string& shownName, const PictureRemarks& remarks);

// The 16-bit sample reduced to 8 bits, rounded.
std::uint8_t EightBitsOf(std::uint16_t sample);
// A channel with its alpha over the background's channel, rounded: 8-bit, and 16-bit to 8-bit.
std::uint8_t Composited(std::uint8_t channel, std::uint8_t alpha, std::uint8_t background);
std::uint8_t Composited16(std::uint16_t channel, std::uint16_t alpha, std::uint8_t background);

}  // namespace sovrelin::tool
