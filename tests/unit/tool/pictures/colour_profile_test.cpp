// Colour profiles as LittleCMS applies them: a profile made here that moves
// every colour far, embedded in PNG (8 and 16 bits, opaque and not, colour
// and grey), JPEG (in one APP2 marker and in two) and BMP (V5), decoded by
// the tool and held against LittleCMS's own transform of the stored pixels;
// an sRGB profile and --no-colour-profile leave the stored numbers.
#include "tool/pictures/colour_profile.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "tool/base/parallel.h"
#include "tool/pictures/picture.h"
#include "tool/support/picture_files.h"

namespace sovrelin::tool {
namespace {

struct CloseProfile {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, CloseProfile>;

std::vector<std::uint8_t> Saved(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(profile, nullptr, &size) == 0 || size == 0) {
        ADD_FAILURE() << "LittleCMS could not save the profile made here";
    }
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// Red and blue primaries swapped, and a tone curve far from sRGB's: a
// profile not applied cannot pass for one applied.
std::vector<std::uint8_t> FarRgbProfile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.15, 0.06, 1.0}, {0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}};
    cmsToneCurve* const curve = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* const curves[3] = {curve, curve, curve};
    const Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return Saved(profile.get());
}

std::vector<std::uint8_t> FarGreyProfile()
{
    cmsToneCurve* const curve = cmsBuildGamma(nullptr, 3.0);
    const Profile profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return Saved(profile.get());
}

// LittleCMS's own transform of the stored samples, as viewers apply it.
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& profile, cmsUInt32Number in, const void* samples,
                                   std::size_t pixels)
{
    const Profile source(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    const Profile srgb(cmsCreate_sRGBProfile());
    cmsHTRANSFORM const transform = cmsCreateTransform(source.get(), in, srgb.get(), TYPE_RGB_8,
                                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    std::vector<std::uint8_t> out(3 * pixels);
    cmsDoTransform(transform, samples, out.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDeleteTransform(transform);
    return out;
}

void PutBig(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> static_cast<unsigned>(shift)));
    }
}

// A PNG with an iCCP chunk of the profile straight after IHDR.
std::vector<std::uint8_t> WithIccp(std::vector<std::uint8_t> png, const std::vector<std::uint8_t>& profile)
{
    uLongf size = compressBound(profile.size());
    std::vector<std::uint8_t> packed(size);
    compress(packed.data(), &size, profile.data(), profile.size());
    // Length, "iCCP", the name "icc", its end and the method, the profile, the CRC.
    const std::string head("iCCPicc\0\0", 9);
    std::vector<std::uint8_t> chunk(4 + head.size() + size + 4);
    for (std::size_t b = 0; b < 4; ++b) {
        chunk[b] = static_cast<std::uint8_t>((5 + size) >> (24 - 8 * b));
    }
    std::copy(head.begin(), head.end(), chunk.begin() + 4);
    std::copy(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size), chunk.begin() + 4 + 9);
    const std::uint32_t crc = Crc(chunk.data() + 4, head.size() + size);
    for (std::size_t b = 0; b < 4; ++b) {
        chunk[chunk.size() - 4 + b] = static_cast<std::uint8_t>(crc >> (24 - 8 * b));
    }
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// A 16-bit RGB PNG of the samples, each stored big-endian as PNG has it.
std::vector<std::uint8_t> Png16Of(const std::vector<std::uint16_t>& samples, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        for (std::uint32_t i = 0; i < 3 * width; ++i) {
            const std::uint16_t v = samples[y * 3 * width + i];
            rows.insert(rows.end(), {static_cast<std::uint8_t>(v >> 8U), static_cast<std::uint8_t>(v)});
        }
    }
    uLongf size = compressBound(rows.size());
    std::vector<std::uint8_t> packed(size);
    compress(packed.data(), &size, rows.data(), rows.size());
    std::vector<std::uint8_t> png(PngSignature.begin(), PngSignature.end());
    const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        PutBig(png, static_cast<std::uint32_t>(data.size()));
        const std::size_t at = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        PutBig(png, Crc(png.data() + at, data.size() + 4));
    };
    std::vector<std::uint8_t> header;
    PutBig(header, width);
    PutBig(header, height);
    header.insert(header.end(), {16, 2, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", std::vector<std::uint8_t>(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size)));
    chunk("IEND", {});
    return png;
}

// A JPEG with the profile in APP2 markers straight after SOI, split in parts.
std::vector<std::uint8_t> WithApp2(std::vector<std::uint8_t> jpeg, const std::vector<std::uint8_t>& profile,
                                   std::size_t parts)
{
    std::vector<std::uint8_t> markers;
    const std::size_t part = (profile.size() + parts - 1) / parts;
    for (std::size_t n = 0; n < parts; ++n) {
        const std::size_t from = n * part;
        const std::size_t to = std::min(profile.size(), from + part);
        const std::size_t length = 2 + 14 + (to - from);
        markers.insert(markers.end(),
                       {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8U), static_cast<std::uint8_t>(length)});
        const std::string name("ICC_PROFILE", 12);
        markers.insert(markers.end(), name.begin(), name.end());
        markers.insert(markers.end(), {static_cast<std::uint8_t>(n + 1), static_cast<std::uint8_t>(parts)});
        markers.insert(markers.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                       profile.begin() + static_cast<std::ptrdiff_t>(to));
    }
    jpeg.insert(jpeg.begin() + 2, markers.begin(), markers.end());
    return jpeg;
}

// A V5 BMP of 24-bit pixels (RGB, row by row from the top), its profile
// embedded after the pixels.
std::vector<std::uint8_t> BmpV5Of(const std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height,
                                  const std::vector<std::uint8_t>& profile)
{
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    const std::size_t pixelsAt = 14 + 124;
    std::vector<std::uint8_t> bytes{'B', 'M'};
    PutLittle(bytes, pixelsAt + stride * height + profile.size(), 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, pixelsAt, 4);
    PutLittle(bytes, 124, 4);
    PutLittle(bytes, width, 4);
    PutLittle(bytes, height, 4);
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, 24, 2);
    bytes.resize(14 + 124, 0);
    // bV5CSType 'MBED', then where the profile lies from the header's start, and its size.
    const std::size_t profileAt = pixelsAt + stride * height;
    std::vector<std::uint8_t> field;
    PutLittle(field, 0x4D424544, 4);
    std::copy(field.begin(), field.end(), bytes.begin() + 14 + 56);
    field.clear();
    PutLittle(field, profileAt - 14, 4);
    PutLittle(field, profile.size(), 4);
    std::copy(field.begin(), field.end(), bytes.begin() + 14 + 112);
    for (std::size_t y = height; y-- > 0;) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* const pixel = &rgb[3 * (y * width + x)];
            bytes.insert(bytes.end(), {pixel[2], pixel[1], pixel[0]});
        }
        bytes.resize(bytes.size() + stride - width * 3);
    }
    bytes.insert(bytes.end(), profile.begin(), profile.end());
    return bytes;
}

std::vector<std::uint8_t> Samples(const Picture& picture)
{
    return {picture.Rgb.get(), picture.Rgb.get() + 3 * picture.Pixels()};
}

Picture Decoded(const std::vector<std::uint8_t>& bytes, bool applyProfile = true, Colour background = {0, 0, 0},
                std::size_t jobs = 1)
{
    Picture picture;
    std::string reason;
    EXPECT_TRUE(DecodePicture(bytes, {background, true, applyProfile, jobs}, PictureLimits{}, picture, reason))
        << reason;
    return picture;
}

std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

TEST(ColourProfileTest, EachFormatGoesThroughItsProfileAsLittleCmsTakesIt)
{
    const std::vector<std::uint8_t> far = FarRgbProfile();
    constexpr int width = 24;
    constexpr int height = 10;
    const std::vector<std::uint8_t> rgb = RandomBytes(3 * width * height, 5);
    const std::vector<std::uint8_t> expected = Expected(far, TYPE_RGB_8, rgb.data(), width * height);
    ASSERT_NE(expected, rgb) << "the profile moves colours";
    const struct {
        const char* What;
        std::vector<std::uint8_t> File;
    } cases[] = {
        {"PNG", WithIccp(PngOf(rgb, width, height, 3), far)},
        {"BMP V5", BmpV5Of(rgb, width, height, far)},
    };
    for (const auto& c : cases) {
        const Picture picture = Decoded(c.File);
        EXPECT_EQ(Samples(picture), expected) << c.What;
        EXPECT_NE(picture.Remarks.ProfileNote.find("is applied"), std::string::npos) << c.What;
        EXPECT_EQ(Samples(Decoded(c.File, false)), rgb) << c.What << ": the stored numbers when asked";
        EXPECT_EQ(Decoded(c.File, false).Remarks.ProfileNote, "") << c.What;
    }
    // A JPEG: its stored pixels as the decoder gives them, through the
    // profile, whether the profile takes one marker or two.
    const std::vector<std::uint8_t> jpeg = JpegOf(rgb, width, height, false);
    const std::vector<std::uint8_t> stored = Samples(Decoded(jpeg));
    for (const std::size_t parts : {1U, 2U}) {
        const std::vector<std::uint8_t> file = WithApp2(jpeg, far, parts);
        EXPECT_EQ(Samples(Decoded(file)), Expected(far, TYPE_RGB_8, stored.data(), width * height)) << parts;
        EXPECT_EQ(Samples(Decoded(file, false)), stored) << parts;
    }
}

TEST(ColourProfileTest, AJpegsProfileOnThreadsGivesWhatOnePassGives)
{
    // Large enough for the rows to go through the profile in several parts.
    const std::vector<std::uint8_t> far = FarRgbProfile();
    constexpr int width = 1024;
    constexpr int height = 600;
    const std::vector<std::uint8_t> jpeg = JpegOf(RandomBytes(3 * width * height, 17), width, height, false);
    const std::vector<std::uint8_t> stored = Samples(Decoded(jpeg));
    const std::vector<std::uint8_t> expected = Expected(far, TYPE_RGB_8, stored.data(), width * height);
    for (const std::size_t threads : {1U, 4U}) {
        const std::vector<std::uint8_t> shown = Samples(Decoded(WithApp2(jpeg, far, 1), true, {0, 0, 0}, threads));
        EXPECT_EQ(shown, expected) << threads << " threads";
    }
}

TEST(ColourProfileTest, TransparencyAndSixteenBitsGoThroughTheProfileFirst)
{
    const std::vector<std::uint8_t> far = FarRgbProfile();
    // 8-bit RGBA: the colour through the profile, then over the background.
    const std::vector<std::uint8_t> rgba = RandomBytes(4 * 16 * 4, 9);
    const Colour under{30, 200, 90};
    const Picture picture = Decoded(WithIccp(PngOf(rgba, 16, 4, 4), far), true, under);
    const std::vector<std::uint8_t> colours = Expected(far, TYPE_RGBA_8, rgba.data(), 16 * 4);
    for (std::size_t p = 0; p < 16 * 4; ++p) {
        const std::uint8_t alpha = rgba[4 * p + 3];
        EXPECT_EQ(picture.At(p), (Colour{Composited(colours[3 * p], alpha, under.Red),
                                         Composited(colours[3 * p + 1], alpha, under.Green),
                                         Composited(colours[3 * p + 2], alpha, under.Blue)}))
            << p;
    }
    // 16-bit RGB: its 16-bit samples through the profile straight to 8 bits.
    std::mt19937 random(11);
    std::vector<std::uint16_t> wide(3 * 20 * 6);
    for (auto& sample : wide) {
        sample = static_cast<std::uint16_t>(random());
    }
    EXPECT_EQ(Samples(Decoded(WithIccp(Png16Of(wide, 20, 6), far))), Expected(far, TYPE_RGB_16, wide.data(), 20 * 6));
}

TEST(ColourProfileTest, AGreyProfileOnAGreyPicture)
{
    const std::vector<std::uint8_t> grey = FarGreyProfile();
    std::vector<std::uint8_t> levels(64);
    for (std::size_t n = 0; n < levels.size(); ++n) {
        levels[n] = static_cast<std::uint8_t>(n * 4);
    }
    const Picture picture = Decoded(WithIccp(PngOf(levels, 8, 8, 1), grey));
    EXPECT_EQ(Samples(picture), Expected(grey, TYPE_GRAY_8, levels.data(), levels.size()));
    EXPECT_NE(Samples(picture), Samples(Decoded(PngOf(levels, 8, 8, 1))));
}

TEST(ColourProfileTest, SrgbAndProfilesThatCannotBeUsedLeaveTheStoredNumbers)
{
    const std::vector<std::uint8_t> rgb = RandomBytes(3 * 12 * 5, 13);
    const Profile srgb(cmsCreate_sRGBProfile());
    const Profile lab(cmsCreateLab4Profile(nullptr));
    const Profile cmyk(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
    // A space no value of LittleCMS's enumeration names: read as a number,
    // not as the enumeration (the sanitized build fails on that).
    std::vector<std::uint8_t> unnamed = Saved(srgb.get());
    std::fill(unnamed.begin() + 16, unnamed.begin() + 20, std::uint8_t{0xFF});
    const struct {
        const char* What;
        std::vector<std::uint8_t> Profile;
        std::string Note;
    } cases[] = {
        {"sRGB", Saved(srgb.get()), ""},
        {"Lab", Saved(lab.get()),
         "its colour profile is ignored, as it is for another colour space's colours and the picture's are RGB: the "
         "colours are read as sRGB"},
        {"CMYK", Saved(cmyk.get()),
         "its colour profile is ignored, as it is for CMYK colours and the picture's are RGB: the colours are read as "
         "sRGB"},
        {"unnamed space", unnamed,
         "its colour profile is ignored, as it is for another colour space's colours and the picture's are RGB: the "
         "colours are read as sRGB"},
        {"damaged", RandomBytes(200, 3),
         "its colour profile is ignored, as it cannot be read: the colours are read as sRGB"},
        {"empty", {}, "its colour profile is ignored, as it cannot be read: the colours are read as sRGB"},
    };
    for (const auto& c : cases) {
        const Picture picture = Decoded(WithIccp(PngOf(rgb, 12, 5, 3), c.Profile));
        EXPECT_EQ(Samples(picture), rgb) << c.What;
        EXPECT_EQ(picture.Remarks.ProfileNote, c.Note) << c.What;
    }
    // A grey profile on a colour picture is not the picture's either.
    const Picture picture = Decoded(WithIccp(PngOf(rgb, 12, 5, 3), FarGreyProfile()));
    EXPECT_EQ(Samples(picture), rgb);
    EXPECT_NE(picture.Remarks.ProfileNote.find("is for grey colours and the picture's are RGB"), std::string::npos);
}

// An RGB profile of version 2 whose A2B0 is a colour table of grid points a
// side, an 8-bit one ("mft1") or a 16-bit one ("mft2"); and where its table
// begins, to change what it claims.
std::vector<std::uint8_t> RgbTableProfile(std::size_t grid, std::size_t& tag)
{
    const Profile profile(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(profile.get(), 2.1);
    cmsSetDeviceClass(profile.get(), cmsSigInputClass);
    cmsSetColorSpace(profile.get(), cmsSigRgbData);
    cmsSetPCS(profile.get(), cmsSigLabData);
    cmsPipeline* const pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN,
                           cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(grid), 3, 3, nullptr));
    cmsWriteTag(profile.get(), cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
    std::vector<std::uint8_t> bytes = Saved(profile.get());
    tag = 0;
    for (std::size_t n = 0; n < bytes[131]; ++n) {
        const std::size_t entry = 132 + 12 * n;
        if (std::string(bytes.begin() + static_cast<std::ptrdiff_t>(entry),
                        bytes.begin() + static_cast<std::ptrdiff_t>(entry) + 4) == "A2B0") {
            tag = static_cast<std::size_t>(bytes[entry + 6]) << 8U | bytes[entry + 7];
        }
    }
    return bytes;
}

// A profile's tables are measured before LittleCMS builds anything of them:
// one that claims a grid larger than real profiles have (255^3 of three
// outputs, 100 MB) or more than it holds is ignored, with the reason.
TEST(ColourProfileTest, TablesTooLargeOrCutShortAreIgnoredBeforeTheyAreBuilt)
{
    const std::vector<std::uint8_t> rgb = RandomBytes(3 * 12 * 5, 23);
    std::size_t tag = 0;
    std::vector<std::uint8_t> profile = RgbTableProfile(9, tag);
    ASSERT_NE(tag, 0U);
    ASSERT_EQ(std::string(profile.begin() + static_cast<std::ptrdiff_t>(tag),
                          profile.begin() + static_cast<std::ptrdiff_t>(tag) + 4),
              "mft2");
    EXPECT_NE(Decoded(WithIccp(PngOf(rgb, 12, 5, 3), profile)).Remarks.ProfileNote.find("is applied"),
              std::string::npos);
    for (const auto& [grid, note] : {std::pair<std::uint8_t, std::string>{255,
                                                                          "its colour tables are larger than "
                                                                          "sovrelin-tool reads"},
                                     {100, "it cannot be read"}}) {
        profile[tag + 10] = grid;
        const Picture picture = Decoded(WithIccp(PngOf(rgb, 12, 5, 3), profile));
        EXPECT_EQ(Samples(picture), rgb) << int{grid};
        EXPECT_EQ(picture.Remarks.ProfileNote,
                  "its colour profile is ignored, as " + note + ": the colours are read as sRGB")
            << int{grid};
    }
}

// A profile that inflates past what the decoder keeps of a PNG's chunks is
// ignored, and the picture read.
TEST(ColourProfileTest, AProfileTooLargeToInflateIsIgnored)
{
    const std::vector<std::uint8_t> rgb = RandomBytes(3 * 12 * 5, 31);
    const Picture picture = Decoded(WithIccp(PngOf(rgb, 12, 5, 3), std::vector<std::uint8_t>(65U << 20U, 0)));
    EXPECT_EQ(Samples(picture), rgb);
    EXPECT_EQ(picture.Remarks.ProfileNote,
              "its colour profile is ignored, as it inflates to more than 64 MiB, which "
              "sovrelin-tool does not read: the colours are read as sRGB");
}

// The name a profile gives itself reaches a terminal as printable text: its
// characters whole, its controls blanks.
TEST(ColourProfileTest, AProfilesNameIsShownAsPrintableText)
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.15, 0.06, 1.0}, {0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}};
    cmsToneCurve* const curve = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* const curves[3] = {curve, curve, curve};
    const Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    cmsMLU* const name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(name, "en", "US", L"\u0416\u0451\u043b\u0442\u0443\u0301 \u009b31m\u0007x\u007f");
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, name);
    cmsMLUfree(name);
    const std::vector<std::uint8_t> rgb = RandomBytes(3 * 12 * 5, 29);
    const Picture picture = Decoded(WithIccp(PngOf(rgb, 12, 5, 3), Saved(profile.get())));
    EXPECT_EQ(picture.Remarks.ProfileNote,
              "its colour profile (\xD0\x96\xD1\x91\xD0\xBB\xD1\x82\xD1\x83\xCC\x81  "
              "31m x) is applied: its colours are shown as sRGB (--no-colour-profile "
              "reads the stored numbers)");
}

// A CMYK output profile made here: each ink darkens its own channel, as
// Adobe's naive conversion does, the CLUT sampled through sRGB into Lab.
int CmykSample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* const toLab = static_cast<cmsHTRANSFORM>(cargo);
    const double k = 1.0 - in[3] / 65535.0;
    const std::array<cmsUInt16Number, 3> rgb{static_cast<cmsUInt16Number>(65535 * (1.0 - in[0] / 65535.0) * k),
                                             static_cast<cmsUInt16Number>(65535 * (1.0 - in[1] / 65535.0) * k * 0.8),
                                             static_cast<cmsUInt16Number>(65535 * (1.0 - in[2] / 65535.0) * k)};
    cmsDoTransform(toLab, rgb.data(), out, 1);
    return TRUE;
}

std::vector<std::uint8_t> CmykProfile()
{
    const Profile srgb(cmsCreate_sRGBProfile());
    const Profile lab(cmsCreateLab4Profile(nullptr));
    cmsHTRANSFORM const toLab =
        cmsCreateTransform(srgb.get(), TYPE_RGB_16, lab.get(), TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    const Profile profile(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(profile.get(), 2.1);
    cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
    cmsSetColorSpace(profile.get(), cmsSigCmykData);
    cmsSetPCS(profile.get(), cmsSigLabData);
    for (const cmsTagSignature tag : {cmsSigAToB0Tag, cmsSigAToB1Tag}) {
        cmsPipeline* const pipeline = cmsPipelineAlloc(nullptr, 4, 3);
        cmsStage* const table = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
        cmsStageSampleCLut16bit(table, CmykSample, toLab, 0);
        cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
        cmsWriteTag(profile.get(), tag, pipeline);
        cmsPipelineFree(pipeline);
    }
    cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsDeleteTransform(toLab);
    return Saved(profile.get());
}

// An ICC marker with nothing in it is a profile that cannot be read, not a
// damaged picture: libjpeg warns of it by a code the decoder must know as
// the library numbers it.
TEST(ColourProfileTest, AnEmptyIccMarkerIsAProfileThatCannotBeRead)
{
    const std::vector<std::uint8_t> rgb = RandomBytes(3 * 16 * 8, 19);
    const std::vector<std::uint8_t> jpeg = JpegOf(rgb, 16, 8, false);
    const Picture picture = Decoded(WithApp2(jpeg, {}, 1));
    EXPECT_EQ(Samples(picture), Samples(Decoded(jpeg)));
    EXPECT_EQ(picture.Remarks.ProfileNote,
              "its colour profile is ignored, as it cannot be read: the colours are read as sRGB");
}

TEST(ColourProfileTest, ACmykJpegGoesThroughItsProfile)
{
    constexpr unsigned width = 16;
    constexpr unsigned height = 8;
    const std::vector<std::uint8_t> inverted = RandomBytes(4 * width * height, 17);
    // As Adobe's programs write it: the inks inverted, with the Adobe marker that says so.
    const std::vector<std::uint8_t> jpeg = JpegOf(inverted, width, height, false, {}, false, true);
    const std::vector<std::uint8_t> profile = CmykProfile();
    // The inks as the decoder gives them back, through the profile.
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    std::vector<std::uint8_t> stored(4 * width * height);
    while (info.output_scanline < height) {
        JSAMPROW row = stored.data() + 4 * width * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    ASSERT_NE(info.saw_Adobe_marker, 0);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    const Picture picture = Decoded(WithApp2(jpeg, profile, 1));
    EXPECT_EQ(Samples(picture), Expected(profile, TYPE_CMYK_8_REV, stored.data(), width * height));
    EXPECT_NE(Samples(picture), Samples(Decoded(jpeg))) << "not the naive conversion";
    EXPECT_NE(picture.Remarks.ProfileNote.find("is applied"), std::string::npos);
}

}  // namespace
}  // namespace sovrelin::tool
