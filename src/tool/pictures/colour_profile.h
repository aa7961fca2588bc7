// Pictures in their own colours: the ICC profile a picture carries, applied
// through LittleCMS to give sRGB, as a colour-managed viewer shows it.
// Private to this folder: the decoders hand over their samples row by row,
// before any transparency is composited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sovrelin::tool {

// The samples a decoder holds, and what the transform gives back for them:
// 8-bit RGB and RGBA in place (the alpha copied); 16-bit RGB with an unused
// fourth channel as 8-bit RGB into another row; 16-bit RGBA in place; CMYK,
// as stored or inverted as Adobe stores it, as 8-bit RGB into another row.
enum class StoredSamples { Rgb8, Rgba8, Rgbx16, Rgba16, Cmyk8, InvertedCmyk8 };

struct FreeTransform {
    void operator()(void* transform) const;
};
using ProfileTransform = std::unique_ptr<void, FreeTransform>;

// What a profile does to a picture: a transform to apply (empty for none),
// and the note the user is given, empty where nothing changes for them.
struct ProfileUse {
    ProfileTransform Transform;
    std::string Note;
};

// The transform from the profile, for a picture whose samples are grey (R =
// G = B, where the file stores one channel) or colour, to sRGB. None, with
// no note, for a profile that counts as sRGB: no 8-bit value on a 17^3 grid
// (17 levels for grey) moves by more than 1 through it. None, with a note
// that says why, for a profile LittleCMS cannot use or of another colour
// space than the picture's.
ProfileUse UseProfile(const std::vector<std::uint8_t>& profile, bool grey, StoredSamples samples);

// The transform over `pixels` samples of the kind it was made for.
void ApplyProfile(const ProfileUse& use, const void* from, void* to, std::size_t pixels);
// The same over rows of a picture already in place, rows at a time on the
// threads (a transform keeps no state between pixels, so the parts give
// what one pass gives); stride is a row's bytes.
void ApplyProfileToRows(const ProfileUse& use, std::uint8_t* rows, std::size_t width, std::size_t height,
                        std::size_t stride, std::size_t threads);

}  // namespace sovrelin::tool
