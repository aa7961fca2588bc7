// JPEG pictures, baseline or progressive, in any colour space a JPEG has,
// decoded by libjpeg-turbo into 8-bit RGB, through their colour profile
// where they carry one.
#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tool/base/byte_order.h"
#include "tool/base/large_buffer.h"
#include "tool/base/parallel.h"
#include "tool/base/tool_text.h"
#include "tool/pictures/colour_profile.h"
#include "tool/pictures/decoder.h"

// jpeglib.h needs FILE and size_t declared before it, and jerror.h the
// configuration that jpeglib.h brings: its list of message codes leaves some
// out without it (the arithmetic coder's), and the codes after them would
// differ from the library's own. So the order stays as it is.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace sovrelin::tool {

namespace {

// A progressive JPEG may have any number of scans, each of which makes the
// library go over its components' blocks again; real files have a dozen or
// so, costing a few passes over the whole picture. The blocks of all scans
// together are held to a budget, about 40 passes over a 20-megapixel
// picture: more is refused before the work is done, while a small picture
// of many scans costs little and is read.
constexpr int MostScans = 1000;
constexpr std::uint64_t MostScanBlocks = 50'000'000;
constexpr int TooManyScans = -1;
constexpr int TooCostly = -2;

// libjpeg reports a fault by calling error_exit, which must not return: it
// jumps back to where the decoding began. Nothing here needs destroying, so
// that the jump skips no destructor.
struct JpegErrors {
    jpeg_error_mgr Manager{};  // first: the library's pointer to it points to this
    std::jmp_buf Back{};
    int Code = 0;
    // The data ran out, and the library went on as if an end marker came.
    bool EndedEarly = false;
    // The blocks of the scans begun so far, and the components they held.
    int ScansCounted = 0;
    std::uint64_t ScanBlocks = 0;
    unsigned ComponentsSeen = 0;
    std::array<char, JMSG_LENGTH_MAX> Message{};
};

[[noreturn]] void Fail(j_common_ptr info, int code)
{
    auto* const errors = reinterpret_cast<JpegErrors*>(info->err);
    // Whatever went wrong after the data ran out, it is because it did.
    errors->Code = errors->EndedEarly ? JWRN_JPEG_EOF : code;
    if (code != TooManyScans && code != TooCostly) {
        errors->Manager.msg_code = code;
        errors->Manager.format_message(info, errors->Message.data());
    }
    std::longjmp(errors->Back, 1);  // NOLINT(cert-err52-cpp): libjpeg's own way to give up on a file
}

[[noreturn]] void OnError(j_common_ptr info) { Fail(info, info->err->msg_code); }

// A warning is for data the library patched over: a file cut short comes out
// grey at the bottom, a corrupt one with grey blocks. Only the harmless ones
// are let pass, so that such a picture is refused, not shown patched.
//
// Running out of data is harmless where only the end marker is missing, as
// it is from some files in the wild. In a sequential Huffman-coded file
// every block needs its data, and where more was missing the decoder warns
// again; a file of one scan a component must have had a scan for each
// (checked at the end). The arithmetic decoder fills a cut scan with zeros
// without a word, and a progressive file cut between its scans looks whole
// but for its end marker: those must end as they should.
void OnMessage(j_common_ptr info, int level)
{
    const int code = info->err->msg_code;
    if (level >= 0 || code == JWRN_EXTRANEOUS_DATA || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) {
        return;
    }
    const auto* const decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (code == JWRN_JPEG_EOF && decompress->progressive_mode == 0 && decompress->arith_code == 0) {
        reinterpret_cast<JpegErrors*>(info->err)->EndedEarly = true;
        return;
    }
    Fail(info, code);
}

void CountScans(j_common_ptr info)
{
    if (info->is_decompressor == 0) {
        return;
    }
    auto* const decompress = reinterpret_cast<j_decompress_ptr>(info);
    auto* const errors = reinterpret_cast<JpegErrors*>(info->err);
    if (decompress->input_scan_number > MostScans) {
        Fail(info, TooManyScans);
    }
    if (decompress->input_scan_number != errors->ScansCounted) {
        errors->ScansCounted = decompress->input_scan_number;
        for (int c = 0; c < decompress->comps_in_scan; ++c) {
            const jpeg_component_info* const component = decompress->cur_comp_info[c];
            errors->ScanBlocks += static_cast<std::uint64_t>(component->width_in_blocks) * component->height_in_blocks;
            errors->ComponentsSeen |= 1U << static_cast<unsigned>(component->component_index);
        }
        if (errors->ScanBlocks > MostScanBlocks) {
            Fail(info, TooCostly);
        }
    }
}

std::string InWords(const JpegErrors& errors)
{
    switch (errors.Code) {
    case TooManyScans: return "it is damaged: its JPEG data has more than " + std::to_string(MostScans) + " scans";
    case TooCostly:
        return "a JPEG whose scans would decode more than " + Grouped(MostScanBlocks) +
               " blocks of 8 x 8 pixels, too costly to read";
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF:
    case JWRN_JPEG_EOF: return "it is cut short: its JPEG data ends early";
    case JERR_OUT_OF_MEMORY: return "there is not enough memory to decode it";  // replaced by the size where known
    case JERR_BAD_PRECISION: return "a JPEG variant that cannot be read (its samples are not 8-bit)";
    case JERR_ARITH_NOTIMPL: return "a JPEG variant that cannot be read (arithmetic coding)";
    default: return "it is damaged (the decoder says: " + std::string(errors.Message.data()) + ")";
    }
}

// Adobe's CMYK, as stored: each ink inverted, 255 for none. Its colour is
// each of C, M and Y darkened by K, as the stb loader also shows it.
void CmykToRgb(const std::uint8_t* cmyk, std::size_t pixels, int channels, std::uint8_t* out)
{
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint8_t* const ink = cmyk + 4 * p;
        std::uint8_t* const pixel = out + p * static_cast<std::size_t>(channels);
        for (std::size_t c = 0; c < 3; ++c) {
            pixel[c] = static_cast<std::uint8_t>((ink[c] * ink[3] + 127U) / 255U);
        }
        if (channels == 4) {
            pixel[3] = 255;
        }
    }
}

// The decoding itself, between the jump's start and its end: every variable
// that the jump may come back to is plain, or volatile where it changes.
// What needs destroying lives here, made before the jump's start, so that
// the jump skips no destructor: the profile and its transform.
struct Session {
    jpeg_decompress_struct Info{};
    JpegErrors Errors;
    jpeg_progress_mgr Progress{};
    std::vector<std::uint8_t> Profile;
    ProfileUse Use;
};

bool IsJpeg(const std::vector<std::uint8_t>& bytes)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with("\xFF\xD8\xFF");
}

// Where a JPEG's walk stands: at a marker, or in a scan's data, which runs
// to the next marker that is neither a stuffed zero nor a restart; or past
// bytes that are no marker, where the file is damaged (the decoder's to tell,
// once the whole of it is in).
enum JpegPart : int { AtMarker, InScanData, Damaged };

bool IsFrameMarker(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Marker by marker: the size from the frame header, the end past the end
// marker, and more APP and COM markers than MostMetadataBytes refused.
void ScanJpeg(const std::vector<std::uint8_t>& bytes, PictureScan& scan)
{
    if (scan.At == 0) {
        scan.At = 2;
    }
    while (scan.Part != Damaged && scan.At + 2 <= bytes.size()) {
        const std::size_t at = scan.At;
        if (scan.Part == InScanData) {
            const auto* const found =
                static_cast<const std::uint8_t*>(std::memchr(bytes.data() + at, 0xFF, bytes.size() - at));
            if (found == nullptr) {
                scan.At = bytes.size();
                return;
            }
            const auto mark = static_cast<std::size_t>(found - bytes.data());
            if (mark + 1 >= bytes.size()) {
                scan.At = mark;
                return;
            }
            const std::uint8_t next = bytes[mark + 1];
            const bool inData = next == 0 || (next >= 0xD0 && next <= 0xD7);
            scan.At = inData ? mark + 2 : mark;
            scan.Part = inData ? InScanData : AtMarker;
            continue;
        }
        if (bytes[at] != 0xFF) {
            scan.Part = Damaged;
            return;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xD9) {
            scan.End = at + 2;
            return;
        }
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            scan.At += marker == 0xFF ? 1 : 2;  // a fill byte before a marker, or a marker with no length
            continue;
        }
        if (at + 4 > bytes.size() || (IsFrameMarker(marker) && at + 9 > bytes.size())) {
            return;
        }
        const std::size_t length = BigEndian(bytes, at + 2, 2);
        if (IsFrameMarker(marker) && !scan.SizeKnown) {
            scan.Height = BigEndian(bytes, at + 5, 2);
            scan.Width = BigEndian(bytes, at + 7, 2);
            scan.SizeKnown = true;
        }
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            scan.Metadata += length;
            if (scan.Metadata > MostMetadataBytes) {
                scan.Refusal = "it holds more than " + std::to_string(MostMetadataBytes >> 20U) +
                               " MiB of APP and COM markers, more than sovrelin-tool reads";
                return;
            }
        }
        scan.At = at + 2 + length;
        scan.Part = marker == 0xDA ? InScanData : AtMarker;
    }
}

// What the markers the library kept say: the EXIF orientation, and the ICC
// profile, put together from as many APP2 markers as it takes. A profile
// that is there but cannot be put together is an empty one.
void ReadMarkers(jpeg_decompress_struct& info, Decoded& decoded, std::vector<std::uint8_t>& profile, bool& hasProfile)
{
    constexpr std::string_view exif("Exif\0\0", 6);
    constexpr std::string_view icc("ICC_PROFILE\0", 12);
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        const std::string_view data(reinterpret_cast<const char*>(marker->data), marker->data_length);
        if (marker->marker == JPEG_APP0 + 1 && data.starts_with(exif) && decoded.Orientation == 0) {
            decoded.Orientation = ExifOrientation(marker->data + exif.size(), data.size() - exif.size());
        }
        hasProfile = hasProfile || (marker->marker == JPEG_APP0 + 2 && data.starts_with(icc));
    }
    JOCTET* joined = nullptr;
    unsigned int length = 0;
    if (hasProfile && jpeg_read_icc_profile(&info, &joined, &length) != 0) {
        profile.assign(joined, joined + length);
    }
    std::free(joined);
}

bool DecodeJpeg(const std::vector<std::uint8_t>& bytes, const DecodeRequest& request, Decoded& decoded,
                std::string& reason)
{
    const PictureLimits& limits = request.Limits;
    const int channels = request.KeepAlpha ? 4 : 3;
    if (bytes.size() > ULONG_MAX) {
        reason = "the file is too large for a picture";
        return false;
    }
    Session session;
    jpeg_decompress_struct& info = session.Info;
    info.err = jpeg_std_error(&session.Errors.Manager);
    session.Errors.Manager.error_exit = OnError;
    session.Errors.Manager.emit_message = OnMessage;
    std::uint8_t* volatile block = nullptr;
    volatile std::size_t blockBytes = 0;
    std::uint8_t* volatile cmykRow = nullptr;
    volatile std::size_t width = 0;
    volatile std::size_t height = 0;
    if (setjmp(session.Errors.Back) != 0) {  // NOLINT(cert-err52-cpp): see Fail
        jpeg_destroy_decompress(&info);
        if (block != nullptr) {
            FreeLargeBuffer(block, blockBytes);
        }
        std::free(cmykRow);
        reason = session.Errors.Code == JERR_OUT_OF_MEMORY && width > 0 ? NoMemoryFor(width, height)
                                                                        : InWords(session.Errors);
        return false;
    }
    jpeg_create_decompress(&info);
    session.Progress.progress_monitor = CountScans;
    info.progress = &session.Progress;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    width = info.image_width;
    height = info.image_height;
    if (!WithinLimits(info.image_width, info.image_height, limits)) {
        jpeg_destroy_decompress(&info);
        reason = TooLarge(width, height, limits);
        return false;
    }
    bool hasProfile = false;
    ReadMarkers(info, decoded, session.Profile, hasProfile);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : channels == 4 ? JCS_EXT_RGBA : JCS_RGB;
    // Adobe's CMYK is stored inverted, and so the library gives it.
    ProfileUse& use = session.Use;
    if (hasProfile && request.ApplyProfile && !request.KeepAlpha) {
        use = UseProfile(session.Profile, info.jpeg_color_space == JCS_GRAYSCALE,
                         !cmyk                        ? StoredSamples::Rgb8
                         : info.saw_Adobe_marker != 0 ? StoredSamples::InvertedCmyk8
                                                      : StoredSamples::Cmyk8);
    }
    jpeg_start_decompress(&info);
    const std::size_t w = info.output_width;
    const std::size_t h = info.output_height;
    const std::size_t stride = w * static_cast<std::size_t>(channels);
    blockBytes = std::max<std::size_t>(1, stride * h);
    block = static_cast<std::uint8_t*>(LargeBuffer(blockBytes));
    if (cmyk) {
        cmykRow = static_cast<std::uint8_t*>(std::malloc(4 * w));
    }
    if (block == nullptr || (cmyk && cmykRow == nullptr)) {
        Fail(reinterpret_cast<j_common_ptr>(&info), JERR_OUT_OF_MEMORY);
    }
    while (info.output_scanline < h) {
        if (cmyk) {
            JSAMPROW row = cmykRow;
            const std::size_t y = info.output_scanline;
            if (jpeg_read_scanlines(&info, &row, 1) != 1) {
                Fail(reinterpret_cast<j_common_ptr>(&info), JWRN_JPEG_EOF);
            }
            if (use.Transform) {
                ApplyProfile(use, cmykRow, block + y * stride, w);
            } else {
                CmykToRgb(cmykRow, w, channels, block + y * stride);
            }
            continue;
        }
        // As many rows at once as the library gives, which saves it a copy.
        std::array<JSAMPROW, 16> rows{};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows.at(i) = block + std::min<std::size_t>(info.output_scanline + i, h - 1) * stride;
        }
        const JDIMENSION read = jpeg_read_scanlines(&info, rows.data(), static_cast<JDIMENSION>(rows.size()));
        if (read == 0) {
            Fail(reinterpret_cast<j_common_ptr>(&info), JWRN_JPEG_EOF);
        }
    }
    // The profile over every row at once, on the threads: the rows are
    // decoded one after another, but each pixel's colour is its own.
    if (!cmyk) {
        ApplyProfileToRows(use, block, w, h, stride, ThreadsFor(request.Jobs, w * h));
    }
    // Data that ran out before a scan of every component came leaves those
    // components empty, however whole the rows look.
    const unsigned allComponents = (1U << static_cast<unsigned>(info.num_components)) - 1;
    if (session.Errors.EndedEarly && (session.Errors.ComponentsSeen & allComponents) != allComponents) {
        Fail(reinterpret_cast<j_common_ptr>(&info), JWRN_JPEG_EOF);
    }
    // Every row is in: what follows the last scan, up to a missing end marker,
    // is not the picture's, so the decoding ends here without reading it.
    jpeg_destroy_decompress(&info);
    std::free(cmykRow);
    decoded.Width = w;
    decoded.Height = h;
    decoded.Samples = PixelBlock(block, FreePixels{blockBytes});
    decoded.ProfileNote = use.Note;
    return true;
}

constexpr std::string_view Extensions[] = {"jpg", "jpeg"};

}  // namespace

constinit const PictureFormatRow JpegFormat{"JPEG", Extensions, IsJpeg, ScanJpeg, DecodeJpeg};

}  // namespace sovrelin::tool
