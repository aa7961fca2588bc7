// GIF pictures through giflib: the first frame as a browser composes it, but
// strict where a browser patches damage. An animation (a loop extension, or
// an image shown for a while) shows its first image first; any other GIF,
// as the standard means it, is all its images, each laid over the last by
// the last one's disposal, so a GIF of many small images with tables of
// their own is one picture.
#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <string_view>
#include <vector>

#include "tool/base/tool_text.h"
#include "tool/pictures/decoder.h"

namespace sovrelin::tool {

namespace {

// The pixels the images of the frames read may hold in all: a file of many
// large images costs what they hold to decode, however small the screen.
constexpr std::uint64_t MostFramePixels = 400'000'000;

// What the file's blocks say before any pixel is decoded, read without
// keeping a record per image: how many images it holds and how many frames
// they make (a frame is what is on screen after a delay: the images up to
// one with a delay after it, or up to the last), how many pixels the first
// frame's images and all images hold, the first LZW code size past the
// standard's 8, and where images of no size stand without the LZW data that
// giflib looks for after every image.
struct Outline {
    std::uint64_t Images = 0;
    std::uint64_t Frames = 0;
    std::uint64_t FirstFramePixels = 0;
    std::uint64_t AllPixels = 0;
    int WideCodeSize = 0;
    std::vector<std::size_t> WithoutData;
    // The walk's own: whether the next image has a delay after it, and
    // whether images were laid since the last frame ended.
    bool NextDelayed = false;
    bool FrameOpen = false;
};

// Where a GIF's walk stands: at a record (an extension, an image, the
// trailer), or in the sub-blocks of an extension or of an image's data.
enum GifPart : int { AtRecord, InExtension, InImage };

// A code size no image has: no LZW data follows, but the next record.
constexpr std::uint8_t LargestCodeSize = 11;

std::size_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | static_cast<std::size_t>(bytes[at + 1]) << 8U;
}

std::size_t TableBytes(std::uint8_t flags) { return (flags & 0x80U) != 0 ? 3 * (std::size_t{2} << (flags & 7U)) : 0; }

// Walks the blocks as far as they go, on from where it stopped: the screen's
// size, the end past the trailer or at a block of no kind GIF has (the
// decoder tells what is wrong there), extension blocks past
// MostMetadataBytes refused; into the outline, where one is given. A fault
// in the blocks is giflib's to report.
void WalkGif(const std::vector<std::uint8_t>& bytes, PictureScan& scan, Outline* outline)
{
    const std::size_t size = bytes.size();
    if (scan.At == 0) {
        if (size < 13) {
            return;
        }
        scan.Width = Word(bytes, 6);
        scan.Height = Word(bytes, 8);
        scan.SizeKnown = true;
        scan.At = 13 + TableBytes(bytes[10]);
    }
    while (scan.At < size && scan.End == 0) {
        const std::size_t at = scan.At;
        if (scan.Part != AtRecord) {
            const bool extension = scan.Part == InExtension;
            std::size_t next = at;
            while (next < size && bytes[next] != 0) {
                next += 1 + bytes[next];
            }
            scan.Metadata += extension ? next - at : 0;
            if (scan.Metadata > MostMetadataBytes) {
                scan.Refusal = "it holds more than " + std::to_string(MostMetadataBytes >> 20U) +
                               " MiB of extension blocks (comments, programs' data), more than sovrelin-tool reads";
                return;
            }
            // Past what is in, it may be: the walk goes on there with more.
            scan.At = next;
            if (next >= size) {
                return;
            }
            ++scan.At;
            scan.Part = AtRecord;
            continue;
        }
        const std::uint8_t kind = bytes[at];
        if (kind == 0x21) {
            // The label and the first sub-block, which says what the extension is.
            if (at + 2 >= size || at + 3 + bytes[at + 2] > size) {
                return;
            }
            const std::uint8_t label = bytes[at + 1];
            const std::string_view block(reinterpret_cast<const char*>(bytes.data()) + at + 3, bytes[at + 2]);
            if (outline != nullptr && label == 0xF9 && block.size() == 4) {
                outline->NextDelayed = block[1] != 0 || block[2] != 0;
            }
            scan.At = at + 2;
            scan.Part = InExtension;
        } else if (kind == 0x2C) {
            if (at + 10 > size || at + 10 + TableBytes(bytes[at + 9]) >= size) {
                return;
            }
            const std::size_t width = Word(bytes, at + 5);
            const std::size_t height = Word(bytes, at + 7);
            const std::size_t codeSize = at + 10 + TableBytes(bytes[at + 9]);
            const bool noData = (width == 0 || height == 0) && bytes[codeSize] > LargestCodeSize;
            if (outline != nullptr) {
                if (noData) {
                    outline->WithoutData.push_back(codeSize);
                } else if (bytes[codeSize] > 8 && outline->WideCodeSize == 0) {
                    outline->WideCodeSize = bytes[codeSize];
                }
                // An image that shows nothing on the screen is passed over, not decoded.
                const bool shown = Word(bytes, at + 1) < scan.Width && Word(bytes, at + 3) < scan.Height;
                const std::uint64_t area = shown ? std::uint64_t{width} * height : 0;
                outline->FirstFramePixels += outline->Frames == 0 ? area : 0;
                outline->AllPixels += area;
                ++outline->Images;
                outline->Frames += outline->NextDelayed ? 1 : 0;
                outline->FrameOpen = !outline->NextDelayed;
                outline->NextDelayed = false;
            }
            scan.At = noData ? codeSize : codeSize + 1;
            scan.Part = noData ? AtRecord : InImage;
        } else {
            scan.End = kind == 0x3B ? at + 1 : at;
        }
    }
}

void ScanGif(const std::vector<std::uint8_t>& bytes, PictureScan& scan) { WalkGif(bytes, scan, nullptr); }

Outline OutlineOf(const std::vector<std::uint8_t>& bytes)
{
    PictureScan scan;
    Outline outline;
    WalkGif(bytes, scan, &outline);
    // Images after the last delay make one more frame, which stays on screen.
    outline.Frames += outline.FrameOpen ? 1 : 0;
    return outline;
}

// The bytes as giflib reads them: an image of no size without LZW data is
// given the empty data it looks for (a code size and no sub-block).
std::vector<std::uint8_t> WithEmptyData(const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& at)
{
    std::vector<std::uint8_t> given;
    given.reserve(bytes.size() + 2 * at.size());
    std::size_t from = 0;
    for (const std::size_t place : at) {
        given.insert(given.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(place));
        given.insert(given.end(), {2, 0});
        from = place;
    }
    given.insert(given.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    return given;
}

// The file's bytes as giflib reads them, and whether it asked past their end.
struct Source {
    const std::vector<std::uint8_t>* Bytes = nullptr;
    std::size_t At = 0;
    bool RanOut = false;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* const source = static_cast<Source*>(gif->UserData);
    const std::size_t left = source->Bytes->size() - source->At;
    const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(wanted, 0)));
    if (count < static_cast<std::size_t>(std::max(wanted, 0))) {
        source->RanOut = true;
    }
    std::memcpy(out, source->Bytes->data() + source->At, count);
    source->At += count;
    return static_cast<int>(count);
}

struct CloseGif {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, CloseGif>;

std::string InWords(int code, const Source& source, std::size_t width, std::size_t height)
{
    if (source.RanOut || code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) {
        return "it is cut short: its GIF data ends early";
    }
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM) {
        return NoMemoryFor(width, height);
    }
    const char* const said = GifErrorString(code);
    return std::string("it is damaged (the decoder says: ") + (said != nullptr ? said : "unknown error") + ")";
}

// The image's rows in the order the file holds them: an interlaced image
// gives every eighth row first, then the rows between.
std::vector<std::size_t> RowOrder(std::size_t height, bool interlaced)
{
    std::vector<std::size_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (std::size_t y = 0; y < height; ++y) {
            rows.push_back(y);
        }
        return rows;
    }
    constexpr std::size_t starts[] = {0, 4, 2, 1};
    constexpr std::size_t steps[] = {8, 8, 4, 2};
    for (std::size_t pass = 0; pass < 4; ++pass) {
        for (std::size_t y = starts[pass]; y < height; y += steps[pass]) {
            rows.push_back(y);
        }
    }
    return rows;
}

// The part of an image that lies on the screen.
struct Area {
    std::size_t Left = 0;
    std::size_t Top = 0;
    std::size_t Right = 0;
    std::size_t Bottom = 0;
};

void Fill(std::uint8_t* canvas, std::size_t width, const Area& area, Colour colour)
{
    for (std::size_t y = area.Top; y < area.Bottom; ++y) {
        for (std::size_t x = area.Left; x < area.Right; ++x) {
            std::uint8_t* const pixel = canvas + 3 * (y * width + x);
            pixel[0] = colour.Red;
            pixel[1] = colour.Green;
            pixel[2] = colour.Blue;
        }
    }
}

bool IsGif(const std::vector<std::uint8_t>& bytes)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with("GIF8");
}

bool DecodeGif(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded,
               std::string& reason)
{
    if (request.KeepAlpha) {
        // Only PNG palette images are read with their transparency.
        reason = "a GIF cannot be read as a palette image";
        return false;
    }
    const Outline outline = OutlineOf(bytes);
    const std::vector<std::uint8_t> given =
        outline.WithoutData.empty() ? std::vector<std::uint8_t>() : WithEmptyData(bytes, outline.WithoutData);
    Source source{outline.WithoutData.empty() ? &bytes : &given};
    int code = 0;
    const GifFile gif(DGifOpen(&source, ReadBytes, &code));
    if (!gif) {
        reason = InWords(code, source, 0, 0);
        return false;
    }
    const auto width = static_cast<std::size_t>(std::max(0, gif->SWidth));
    const auto height = static_cast<std::size_t>(std::max(0, gif->SHeight));
    if (!WithinLimits(width, height, request.Limits)) {
        reason = TooLarge(width, height, request.Limits);
        return false;
    }
    if (width == 0 || height == 0) {
        reason = "it is damaged: its screen is " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    // The screen starts out transparent: the background shows through.
    PixelBlock canvas = PixelsFor(width, height, 3);
    if (!canvas) {
        reason = NoMemoryFor(width, height);
        return false;
    }
    Fill(canvas.get(), width, {0, 0, width, height}, request.Background);
    // Where transparency is asked for, which of the screen's pixels no image
    // covers: those the background shows through.
    const bool marking = request.AlphaThreshold > 0;
    std::vector<std::uint8_t> clear(marking ? width * height : 0, 1);
    const auto clearArea = [&](const Area& area) {
        for (std::size_t y = area.Top; marking && y < area.Bottom; ++y) {
            std::fill_n(clear.begin() + static_cast<std::ptrdiff_t>(y * width + area.Left), area.Right - area.Left, 1);
        }
    };
    if (outline.WideCodeSize > LargestCodeSize) {
        reason = "it is damaged: an image's LZW code size is " + std::to_string(outline.WideCodeSize) + " bits";
        return false;
    }
    if (outline.WideCodeSize > 8) {
        reason = "a GIF variant that cannot be read (an LZW code size of " + std::to_string(outline.WideCodeSize) +
                 " bits, above the GIF standard's 8)";
        return false;
    }
    const std::uint64_t toDecode = request.AllFrames ? outline.AllPixels : outline.FirstFramePixels;
    if (toDecode > MostFramePixels) {
        reason = "its images hold " + Grouped(toDecode) + " pixels to decode for its " +
                 (request.AllFrames ? "frames" : "first frame") + ", more than the " + Grouped(MostFramePixels) +
                 " that can be read";
        return false;
    }
    // Every frame is held at once: together they are a picture's worth at most.
    if (request.AllFrames && outline.Frames > 1 && outline.Frames * width * height > request.Limits.MaxPixels) {
        reason = "its " + Grouped(outline.Frames) + " frames of " + Grouped(width) + " x " + Grouped(height) +
                 " pixels hold " + Grouped(outline.Frames * width * height) + " in all, more than the " +
                 Grouped(request.Limits.MaxPixels) + " a picture may have";
        return false;
    }

    const auto fail = [&](int error) {
        reason = InWords(error, source, width, height);
        return false;
    };
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool frameDone = false;
    bool anyImage = false;
    // Images laid on the screen since the last frame was taken.
    bool frameOpen = false;
    // The frames taken, as the screen shows them after each delay.
    std::vector<PictureFrame> frames;
    const auto takeFrame = [&]() {
        PictureFrame frame{PixelsFor(width, height, 3), clear};
        if (!frame.Rgb) {
            return false;
        }
        std::memcpy(frame.Rgb.get(), canvas.get(), 3 * width * height);
        frames.push_back(std::move(frame));
        frameOpen = false;
        return true;
    };
    std::vector<GifPixelType> line;
    std::vector<std::uint8_t> saved;
    std::vector<std::uint8_t> savedClear;
    int disposal = DISPOSAL_UNSPECIFIED;
    Area last;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            return fail(gif->Error);
        }
        if (record == TERMINATE_RECORD_TYPE) {
            break;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int kind = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &kind, &block) == GIF_ERROR) {
                return fail(gif->Error);
            }
            if (kind == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) {
                reason = "it is damaged: a Graphic Control Extension of the wrong length";
                return false;
            }
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    return fail(gif->Error);
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            return fail(D_GIF_ERR_WRONG_RECORD);
        }
        if (frameDone) {
            // Another image after the first frame, which alone is asked for.
            break;
        }
        // The header alone: giflib keeps no record of it, however many images follow.
        if (DGifGetImageHeader(gif.get()) == GIF_ERROR) {
            return fail(gif->Error);
        }
        anyImage = true;
        const GifImageDesc& image = gif->Image;
        const ColorMapObject* const table = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
        const auto imageWidth = static_cast<std::size_t>(std::max(0, image.Width));
        const auto imageHeight = static_cast<std::size_t>(std::max(0, image.Height));
        if (!WithinLimits(imageWidth, imageHeight, request.Limits)) {
            reason = "it is damaged: one of its images is " + std::to_string(imageWidth) + " x " +
                     std::to_string(imageHeight) + " pixels, more than any picture can have";
            return false;
        }
        if (table == nullptr) {
            reason = "it is damaged: one of its images has no colour table";
            return false;
        }
        // The last image goes as its disposal says before this one is laid.
        if (disposal == DISPOSE_BACKGROUND) {
            Fill(canvas.get(), width, last, request.Background);
            clearArea(last);
        } else if (disposal == DISPOSE_PREVIOUS) {
            const std::size_t span = last.Right - last.Left;
            for (std::size_t y = last.Top; y < last.Bottom; ++y) {
                std::memcpy(canvas.get() + 3 * (y * width + last.Left), saved.data() + 3 * (y - last.Top) * span,
                            3 * span);
                if (marking) {
                    std::memcpy(clear.data() + y * width + last.Left, savedClear.data() + (y - last.Top) * span, span);
                }
            }
        }
        const auto left = static_cast<std::size_t>(std::max(0, image.Left));
        const auto top = static_cast<std::size_t>(std::max(0, image.Top));
        const Area area{std::min(left, width), std::min(top, height), std::min(left + imageWidth, width),
                        std::min(top + imageHeight, height)};
        if (control.DisposalMode == DISPOSE_PREVIOUS) {
            saved.clear();
            savedClear.clear();
            for (std::size_t y = area.Top; y < area.Bottom; ++y) {
                const std::uint8_t* const from = canvas.get() + 3 * (y * width + area.Left);
                saved.insert(saved.end(), from, from + 3 * (area.Right - area.Left));
                if (marking) {
                    const auto row = clear.begin() + static_cast<std::ptrdiff_t>(y * width + area.Left);
                    savedClear.insert(savedClear.end(), row, row + static_cast<std::ptrdiff_t>(area.Right - area.Left));
                }
            }
        }
        line.resize(std::max<std::size_t>(1, imageWidth));
        // An image with no pixel on the screen, or none at all, adds nothing:
        // its data is passed over undecoded.
        const bool shows = area.Right > area.Left && area.Bottom > area.Top;
        if (!shows) {
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) {
                return fail(gif->Error);
            }
            while (block != nullptr) {
                if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) {
                    return fail(gif->Error);
                }
            }
        }
        for (const std::size_t y : shows ? RowOrder(imageHeight, image.Interlace) : std::vector<std::size_t>{}) {
            if (imageWidth > 0 && DGifGetLine(gif.get(), line.data(), image.Width) == GIF_ERROR) {
                return fail(gif->Error);
            }
            for (std::size_t x = 0; x < imageWidth; ++x) {
                const int index = line[x];
                if (index >= table->ColorCount) {
                    reason = "it is damaged: a pixel's colour index lies past its colour table";
                    return false;
                }
                if (index == control.TransparentColor || top + y >= height || left + x >= width) {
                    continue;
                }
                const GifColorType& colour = table->Colors[index];
                std::uint8_t* const pixel = canvas.get() + 3 * ((top + y) * width + left + x);
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
                if (marking) {
                    clear[(top + y) * width + left + x] = 0;
                }
            }
        }
        // An image with a delay after it ends a frame: what the screen
        // shows then. The next image is laid over it as its disposal leaves it.
        frameOpen = true;
        if (control.DelayTime > 0) {
            if (!request.AllFrames) {
                frameDone = true;
            } else if (!takeFrame()) {
                reason = NoMemoryFor(width, height);
                return false;
            }
        }
        disposal = control.DisposalMode;
        last = area;
        // A Graphic Control Extension is for the one image that follows it.
        control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (!anyImage) {
        reason = "it holds no image";
        return false;
    }
    decoded.Width = width;
    decoded.Height = height;
    decoded.Frames = outline.Frames;
    // The images after the last delay stay on screen: the last frame.
    if (!frames.empty() && frameOpen && !takeFrame()) {
        reason = NoMemoryFor(width, height);
        return false;
    }
    if (frames.empty()) {
        decoded.Samples = std::move(canvas);
        decoded.Transparent = std::move(clear);
        return true;
    }
    decoded.Samples = std::move(frames.front().Rgb);
    decoded.Transparent = std::move(frames.front().Transparent);
    std::move(frames.begin() + 1, frames.end(), std::back_inserter(decoded.LaterFrames));
    return true;
}

constexpr std::string_view Extensions[] = {"gif"};

}  // namespace

constinit const PictureFormatRow GifFormat{"GIF", Extensions, IsGif, ScanGif, DecodeGif};

}  // namespace sovrelin::tool
