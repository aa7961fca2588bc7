// What the picture loader and its decoders share: the request, the decoded
// pixels and what the file said about them, and one decoder per format.
// Private to this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tool/pictures/picture.h"

namespace sovrelin::tool {

struct DecodeRequest {
    PictureLimits Limits;
    Colour Background{};
    // RGBA of 8 bits for a caller that reads the transparency itself, in
    // place of RGB composited over the background.
    bool KeepAlpha = false;
    // Whether an embedded colour profile is applied, to give sRGB; else the
    // stored numbers are read as sRGB.
    bool ApplyProfile = true;
    // The threads the work may use, as PictureOptions has them.
    std::size_t Jobs = 1;
    // Every frame of an animation, not only its first.
    bool AllFrames = false;
    // Where above 0, a pixel whose alpha lies below it is marked in
    // Decoded::Transparent (and still composited, as the others).
    std::uint8_t AlphaThreshold = 0;
};

struct Decoded {
    std::size_t Width = 0;
    std::size_t Height = 0;
    // Width x Height pixels of 3 samples, or of 4 where KeepAlpha was asked.
    PixelBlock Samples;
    // The EXIF orientation, 1 to 8 (1: as stored); 0 where the file has none.
    int Orientation = 0;
    // What its colour profile did, for the picture's note; empty for nothing
    // the user need know (no profile, or one that counts as sRGB).
    std::string ProfileNote;
    // The frames of an animation (a GIF's, as its delays make them): 1 for
    // a still picture; and past the first, where all were asked for.
    std::size_t Frames = 1;
    std::vector<PictureFrame> LaterFrames;
    // One byte a pixel, 1 where it is transparent as the request's
    // AlphaThreshold says; empty for a picture with no transparency.
    std::vector<std::uint8_t> Transparent;
};

// Each decoder's file holds its format's row: its name and extensions, the
// test of its first bytes, where its file ends, and the decoder, which is
// called only for bytes that begin as the format does.
extern const PictureFormatRow PngFormat;
extern const PictureFormatRow JpegFormat;
extern const PictureFormatRow BmpFormat;
extern const PictureFormatRow GifFormat;

// A block for Width x Height pixels of `channels` samples, from the large
// buffers; empty when the memory cannot be had.
PixelBlock PixelsFor(std::size_t width, std::size_t height, std::size_t channels);

// The reason for a failed allocation of the picture's pixels.
std::string NoMemoryFor(std::size_t width, std::size_t height);

// The EXIF orientation held in a TIFF-structured EXIF block (as a JPEG's
// APP1 holds it after "Exif\0\0", or a PNG's eXIf chunk); 0 when it holds none.
int ExifOrientation(const std::uint8_t* tiff, std::size_t length);

}  // namespace sovrelin::tool
