#include "tool/pictures/colour_profile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <lcms2.h>
#include <string_view>

#include "tool/base/parallel.h"
#include "tool/base/tool_text.h"

namespace sovrelin::tool {

namespace {

// The intent and flag that colour-managed viewers apply an embedded profile with.
constexpr cmsUInt32Number Intent = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number Flags = cmsFLAGS_BLACKPOINTCOMPENSATION;

struct CloseProfile {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, CloseProfile>;

// LittleCMS tells its faults to a handler; the tool says them in its own words.
void Quietly(cmsContext /*context*/, cmsUInt32Number /*code*/, const char* /*text*/) {}

// 16-bit grey or colour samples with the channels a decoder skips (the G and
// B that repeat a grey, an alpha) as extra channels.
cmsUInt32Number GreyFormat(std::size_t bytes, std::size_t extra)
{
    return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(bytes) | EXTRA_SH(extra);
}

// The formats in and out for each kind of samples; a grey picture's profile
// reads its first channel and leaves the rest to the output.
struct Formats {
    cmsUInt32Number In;
    cmsUInt32Number Out;
    cmsUInt32Number Flags;
};

Formats FormatsFor(StoredSamples samples, bool grey)
{
    switch (samples) {
    case StoredSamples::Rgb8: return {grey ? GreyFormat(1, 2) : TYPE_RGB_8, TYPE_RGB_8, 0};
    case StoredSamples::Rgba8:
        return grey ? Formats{GreyFormat(1, 3), TYPE_RGB_8 | EXTRA_SH(1), 0}
                    : Formats{TYPE_RGBA_8, TYPE_RGBA_8, cmsFLAGS_COPY_ALPHA};
    case StoredSamples::Rgbx16: return {grey ? GreyFormat(2, 3) : TYPE_RGBA_16, TYPE_RGB_8, 0};
    case StoredSamples::Rgba16:
        return grey ? Formats{GreyFormat(2, 3), TYPE_RGB_16 | EXTRA_SH(1), 0}
                    : Formats{TYPE_RGBA_16, TYPE_RGBA_16, cmsFLAGS_COPY_ALPHA};
    case StoredSamples::Cmyk8: return {TYPE_CMYK_8, TYPE_RGB_8, 0};
    case StoredSamples::InvertedCmyk8: return {TYPE_CMYK_8_REV, TYPE_RGB_8, 0};
    }
    return {TYPE_RGB_8, TYPE_RGB_8, 0};
}

// The largest colour table a profile may hold, in values: a 33^4 grid of
// three outputs (a printer's CMYK profile) is 3.6 million. Larger ones cost
// seconds and hundreds of megabytes to build a transform from.
constexpr std::uint64_t MostTableValues = 1U << 22U;

std::uint64_t Big(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < size; ++k) {
        value = value << 8U | bytes[at + k];
    }
    return value;
}

// A colour table's values, grid points to the power of its inputs times its
// outputs, at most past MostTableValues; from its grid points, one byte a
// dimension at `grid`.
std::uint64_t TableValues(const std::vector<std::uint8_t>& bytes, std::size_t grid, std::size_t inputs,
                          std::size_t outputs, bool onePointForAll)
{
    std::uint64_t values = outputs;
    for (std::size_t k = 0; k < inputs && values <= MostTableValues; ++k) {
        values *= bytes[grid + (onePointForAll ? 0 : k)];
    }
    return values;
}

// What is wrong with a profile's tables before LittleCMS builds anything of
// them: a colour table larger than any real profile has, or one, or a curve,
// that claims more bytes than its tag holds. Empty for none.
std::string TablesProblem(const std::vector<std::uint8_t>& profile)
{
    constexpr std::string_view damaged = "it cannot be read";
    constexpr std::string_view large = "its colour tables are larger than sovrelin-tool reads";
    if (profile.size() < 132) {
        return {};  // LittleCMS tells such a profile apart itself
    }
    const std::uint64_t tags = Big(profile, 128, 4);
    for (std::uint64_t n = 0; n < tags && 132 + 12 * (n + 1) <= profile.size(); ++n) {
        const std::size_t entry = 132 + 12 * n;
        const std::uint64_t at = Big(profile, entry + 4, 4);
        const std::uint64_t size = Big(profile, entry + 8, 4);
        if (at > profile.size() || size > profile.size() - at || size < 12) {
            continue;
        }
        const auto tag = static_cast<std::size_t>(at);
        const std::string_view type(reinterpret_cast<const char*>(profile.data()) + tag, 4);
        std::uint64_t values = 0;
        std::uint64_t needed = 0;
        if ((type == "mft1" || type == "mft2") && size >= 52) {
            const std::size_t inputs = profile[tag + 8];
            const std::size_t outputs = profile[tag + 9];
            values = TableValues(profile, tag + 10, inputs, outputs, true);
            const std::uint64_t width = type == "mft1" ? 1 : 2;
            const std::uint64_t curves = type == "mft1" ? 256 : Big(profile, tag + 48, 2) + Big(profile, tag + 50, 2);
            needed = values <= MostTableValues ? (values + curves * (inputs + outputs)) * width : 0;
        } else if ((type == "mAB " || type == "mBA ") && size >= 32) {
            const std::uint64_t table = Big(profile, tag + 24, 4);
            if (table != 0 && table + 20 <= size) {
                const std::size_t grid = tag + static_cast<std::size_t>(table);
                values = TableValues(profile, grid, profile[tag + 8], profile[tag + 9], false);
                needed =
                    values <= MostTableValues ? table + 20 + values * std::max<std::uint8_t>(1, profile[grid + 16]) : 0;
            }
        } else if (type == "curv") {
            needed = 12 + 2 * Big(profile, tag + 8, 4);
        }
        if (values > MostTableValues) {
            return std::string(large);
        }
        if (needed > size) {
            return std::string(damaged);
        }
    }
    return {};
}

// The bytes of one pixel of each kind of samples, in and out.
struct SampleLayout {
    std::size_t InBytes;
    std::size_t OutBytes;
    bool WideIn;
    bool WideOut;
};

SampleLayout LayoutOf(StoredSamples samples)
{
    switch (samples) {
    case StoredSamples::Rgb8: return {3, 3, false, false};
    case StoredSamples::Rgba8: return {4, 4, false, false};
    case StoredSamples::Rgbx16: return {8, 3, true, false};
    case StoredSamples::Rgba16: return {8, 8, true, true};
    case StoredSamples::Cmyk8:
    case StoredSamples::InvertedCmyk8: break;
    }
    return {4, 3, false, false};
}

// Whether the transform, as made for the picture's samples, leaves every
// 8-bit value of a 17^3 grid (17 greys) within 1 of where it was: the
// profile counts as sRGB.
bool CountsAsSrgb(cmsHTRANSFORM transform, StoredSamples samples, bool grey)
{
    constexpr int Levels = 17;
    const SampleLayout layout = LayoutOf(samples);
    std::vector<std::uint8_t> levels;
    for (int r = 0; r < Levels; ++r) {
        for (int g = 0; g < (grey ? 1 : Levels); ++g) {
            for (int b = 0; b < (grey ? 1 : Levels); ++b) {
                for (const int level : {r, grey ? r : g, grey ? r : b}) {
                    levels.push_back(static_cast<std::uint8_t>((level * 255 + (Levels - 1) / 2) / (Levels - 1)));
                }
            }
        }
    }
    const std::size_t pixels = levels.size() / 3;
    std::vector<std::uint8_t> in(pixels * layout.InBytes, 0xFF);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint8_t level = levels[3 * p + c];
            if (layout.WideIn) {
                const auto wide = static_cast<std::uint16_t>(level * 257U);
                std::memcpy(&in[p * layout.InBytes + 2 * c], &wide, 2);
            } else {
                in[p * layout.InBytes + c] = level;
            }
        }
    }
    std::vector<std::uint8_t> out(pixels * layout.OutBytes);
    cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint8_t got = out[p * layout.OutBytes + c];
            if (layout.WideOut) {
                std::uint16_t wide = 0;
                std::memcpy(&wide, &out[p * layout.OutBytes + 2 * c], 2);
                got = static_cast<std::uint8_t>((wide * 255U + 32767U) / 65535U);
            }
            if (std::abs(static_cast<int>(levels[3 * p + c]) - static_cast<int>(got)) > 1) {
                return false;
            }
        }
    }
    return true;
}

// The profile's own name for itself, as the note gives it: one line of
// printable text, whatever the profile says, its controls (C0, DEL, C1) blanks.
std::string Description(cmsHPROFILE profile)
{
    std::array<wchar_t, 256> text{};
    const cmsUInt32Number bytes = cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", text.data(),
                                                    static_cast<cmsUInt32Number>(sizeof text));
    std::string name;
    for (std::size_t k = 0; k < std::min<std::size_t>(bytes / sizeof(wchar_t), text.size()) && text.at(k) != 0; ++k) {
        auto code = static_cast<char32_t>(text.at(k));
        // Where wchar_t is 16 bits (Windows), a character past U+FFFF takes two.
        if (code >= 0xD800 && code < 0xDC00 && k + 1 < text.size()) {
            const auto low = static_cast<char32_t>(text.at(k + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10U) + (low - 0xDC00);
                ++k;
            }
        }
        AppendUtf8(name, code < 0x20 || (code >= 0x7F && code < 0xA0) ? U' ' : code);
    }
    return std::string(Trimmed(name));
}

}  // namespace

void FreeTransform::operator()(void* transform) const { cmsDeleteTransform(transform); }

ProfileUse UseProfile(const std::vector<std::uint8_t>& profile, bool grey, StoredSamples samples)
{
    cmsSetLogErrorHandler(Quietly);
    ProfileUse use;
    const std::string cost = TablesProblem(profile);
    if (!cost.empty()) {
        use.Note = "its colour profile is ignored, as " + cost + ": the colours are read as sRGB";
        return use;
    }
    const Profile opened(profile.empty()
                             ? nullptr
                             : cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    if (!opened) {
        use.Note = "its colour profile is ignored, as it cannot be read: the colours are read as sRGB";
        return use;
    }
    // The header's four bytes as a number: a profile may name a space that
    // no value of LittleCMS's enumeration stands for.
    const auto space = static_cast<cmsUInt32Number>(cmsGetColorSpace(opened.get()));
    const bool cmyk = samples == StoredSamples::Cmyk8 || samples == StoredSamples::InvertedCmyk8;
    const cmsUInt32Number wanted = cmyk ? cmsSigCmykData : grey ? cmsSigGrayData : cmsSigRgbData;
    if (space != wanted) {
        const char* const its = space == cmsSigRgbData    ? "RGB"
                                : space == cmsSigGrayData ? "grey"
                                : space == cmsSigCmykData ? "CMYK"
                                                          : "another colour space's";
        const char* const picture = wanted == cmsSigCmykData ? "CMYK" : wanted == cmsSigGrayData ? "grey" : "RGB";
        use.Note = std::string("its colour profile is ignored, as it is for ") + its +
                   " colours and the picture's are " + picture + ": the colours are read as sRGB";
        return use;
    }
    // Made once, and tried on a grid of colours before it is kept.
    const Profile srgb(cmsCreate_sRGBProfile());
    const Formats formats = FormatsFor(samples, grey);
    use.Transform = ProfileTransform(
        cmsCreateTransform(opened.get(), formats.In, srgb.get(), formats.Out, Intent, Flags | formats.Flags));
    if (!use.Transform) {
        use.Note = "its colour profile is ignored, as it cannot be applied: the colours are read as sRGB";
        return use;
    }
    if (!cmyk && CountsAsSrgb(use.Transform.get(), samples, grey)) {
        use.Transform.reset();
        return use;
    }
    const std::string name = Description(opened.get());
    use.Note = "its colour profile" + (name.empty() ? std::string() : " (" + name + ")") +
               " is applied: its colours are shown as sRGB (--no-colour-profile reads the stored numbers)";
    return use;
}

void ApplyProfileToRows(const ProfileUse& use, std::uint8_t* rows, std::size_t width, std::size_t height,
                        std::size_t stride, std::size_t threads)
{
    if (!use.Transform || width == 0) {
        return;
    }
    // Parts of so many pixels, enough for each thread to have a few.
    constexpr std::size_t PartPixels = std::size_t{1} << 16U;
    RunRanges(threads, height, std::max<std::size_t>(1, PartPixels / width),
              [&](std::size_t first, std::size_t end, std::size_t /*thread*/) {
                  ApplyProfile(use, rows + first * stride, rows + first * stride, (end - first) * width);
              });
}

void ApplyProfile(const ProfileUse& use, const void* from, void* to, std::size_t pixels)
{
    if (use.Transform && pixels > 0) {
        cmsDoTransform(use.Transform.get(), from, to, static_cast<cmsUInt32Number>(pixels));
    }
}

}  // namespace sovrelin::tool
