// GIF pictures through giflib: the first frame as a browser composes it, but
// strict where a browser patches damage. The images up to the first that is
// shown for a while (a delay in its Graphic Control Extension) make up the
// frame, each laid over the last by the last one's disposal, so a GIF of
// many small images with tables of their own is one picture.
#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <vector>

#include "tool/pictures/decoder.h"

namespace sovrelin::tool {

namespace {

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

}  // namespace

bool DecodeGif(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded,
               std::string& reason)
{
    if (request.KeepAlpha) {
        // Only PNG palette images are read with their transparency.
        reason = "a GIF cannot be read as a palette image";
        return false;
    }
    Source source{&bytes};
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

    const auto fail = [&](int error) {
        reason = InWords(error, source, width, height);
        return false;
    };
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool frameDone = false;
    bool anyImage = false;
    std::vector<GifPixelType> line;
    std::vector<std::uint8_t> saved;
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
            // Another image after the first frame: only the frame is shown.
            decoded.Animated = true;
            break;
        }
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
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
        } else if (disposal == DISPOSE_PREVIOUS) {
            const std::size_t span = 3 * (last.Right - last.Left);
            for (std::size_t y = last.Top; y < last.Bottom; ++y) {
                std::memcpy(canvas.get() + 3 * (y * width + last.Left), saved.data() + (y - last.Top) * span, span);
            }
        }
        const auto left = static_cast<std::size_t>(std::max(0, image.Left));
        const auto top = static_cast<std::size_t>(std::max(0, image.Top));
        const Area area{std::min(left, width), std::min(top, height), std::min(left + imageWidth, width),
                        std::min(top + imageHeight, height)};
        if (control.DisposalMode == DISPOSE_PREVIOUS) {
            saved.clear();
            for (std::size_t y = area.Top; y < area.Bottom; ++y) {
                const std::uint8_t* const from = canvas.get() + 3 * (y * width + area.Left);
                saved.insert(saved.end(), from, from + 3 * (area.Right - area.Left));
            }
        }
        line.resize(std::max<std::size_t>(1, imageWidth));
        for (const std::size_t y : RowOrder(imageHeight, image.Interlace)) {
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
            }
        }
        // Shown for a while: the frame ends here. Otherwise the next image
        // is laid over this one as its disposal leaves it.
        frameDone = control.DelayTime > 0;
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
    decoded.Samples = std::move(canvas);
    return true;
}

}  // namespace sovrelin::tool
