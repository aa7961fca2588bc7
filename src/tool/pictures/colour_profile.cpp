#include "tool/pictures/colour_profile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <lcms2.h>

#include "tool/base/parallel.h"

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

// Whether the transform leaves every 8-bit value of a 17^3 grid (17 greys)
// within 1 of where it was.
bool CountsAsSrgb(cmsHPROFILE profile, cmsHPROFILE srgb, bool grey)
{
    constexpr int Levels = 17;
    std::vector<std::uint8_t> in;
    for (int r = 0; r < Levels; ++r) {
        for (int g = 0; g < (grey ? 1 : Levels); ++g) {
            for (int b = 0; b < (grey ? 1 : Levels); ++b) {
                for (const int level : {r, grey ? r : g, grey ? r : b}) {
                    in.push_back(static_cast<std::uint8_t>((level * 255 + (Levels - 1) / 2) / (Levels - 1)));
                }
            }
        }
    }
    const std::size_t pixels = in.size() / 3;
    cmsHTRANSFORM check =
        cmsCreateTransform(profile, grey ? GreyFormat(1, 2) : TYPE_RGB_8, srgb, TYPE_RGB_8, Intent, Flags);
    if (check == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> out(in.size());
    cmsDoTransform(check, in.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDeleteTransform(check);
    for (std::size_t n = 0; n < in.size(); ++n) {
        if (std::abs(static_cast<int>(in[n]) - static_cast<int>(out[n])) > 1) {
            return false;
        }
    }
    return true;
}

// The profile's own name for itself, as the note gives it.
std::string Description(cmsHPROFILE profile)
{
    std::array<char, 256> text{};
    const cmsUInt32Number size = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(),
                                                        static_cast<cmsUInt32Number>(text.size()));
    std::string name(text.data(), std::min<std::size_t>(size, text.size()));
    name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
    // The note is one line of printable text, whatever the profile says.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    return name;
}

}  // namespace

void FreeTransform::operator()(void* transform) const { cmsDeleteTransform(transform); }

ProfileUse UseProfile(const std::vector<std::uint8_t>& profile, bool grey, StoredSamples samples)
{
    cmsSetLogErrorHandler(Quietly);
    ProfileUse use;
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
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!cmyk && CountsAsSrgb(opened.get(), srgb.get(), grey)) {
        return use;
    }
    const Formats formats = FormatsFor(samples, grey);
    use.Transform = ProfileTransform(
        cmsCreateTransform(opened.get(), formats.In, srgb.get(), formats.Out, Intent, Flags | formats.Flags));
    if (!use.Transform) {
        use.Note = "its colour profile is ignored, as it cannot be applied: the colours are read as sRGB";
        return use;
    }
    const std::string name = Description(opened.get());
    use.Note = "its colour profile" + (name.empty() ? std::string() : " (" + name + ")") +
               " is applied: its colours are shown as sRGB (--no-colour-profile reads the stored numbers)";
    return use;
}

void ApplyProfileToRows(const ProfileUse& use, std::uint8_t* rows, std::size_t width, std::size_t height,
                        std::size_t stride)
{
    if (!use.Transform || width == 0) {
        return;
    }
    // Parts of at least so many pixels: a small picture stays on one thread.
    constexpr std::size_t PartPixels = std::size_t{1} << 18U;
    RunRanges(height, std::max<std::size_t>(1, PartPixels / width),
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
