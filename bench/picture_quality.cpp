// The mean colour error of a remapped picture against its original: the
// CIEDE2000 of every pixel's colour in the remap against its colour in the
// original, both decoded by the tool's own loader. For the benchmark that
// sets from-image and preview beside other quantisers.
//
//     picture_quality ORIGINAL REMAPPED
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "tool/colour/colour_difference.h"
#include "tool/colour/colour_space.h"
#include "tool/files/input_file.h"
#include "tool/pictures/picture.h"

int main(int argc, char** argv)
{
    using namespace sovrelin::tool;
    if (argc != 3) {
        std::fprintf(stderr, "usage: picture_quality ORIGINAL REMAPPED\n");
        return 2;
    }
    Picture original;
    Picture remapped;
    std::string error;
    if (!LoadPicture(argv[1], {}, original, error) || !LoadPicture(argv[2], {}, remapped, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (original.Width != remapped.Width || original.Height != remapped.Height) {
        std::fprintf(stderr, "the pictures differ in size\n");
        return 2;
    }
    // Most pixels repeat a pair of colours already measured.
    std::unordered_map<std::uint64_t, double> measured;
    double sum = 0;
    for (std::size_t p = 0; p < original.Pixels(); ++p) {
        const Colour a = original.At(p);
        const Colour b = remapped.At(p);
        const std::uint64_t key = static_cast<std::uint64_t>(a.Red) << 40U |
                                  static_cast<std::uint64_t>(a.Green) << 32U |
                                  static_cast<std::uint64_t>(a.Blue) << 24U | static_cast<std::uint64_t>(b.Red) << 16U |
                                  static_cast<std::uint64_t>(b.Green) << 8U | b.Blue;
        auto found = measured.find(key);
        if (found == measured.end()) {
            found = measured.emplace(key, DeltaE2000(LabOf(a), LabOf(b))).first;
        }
        sum += found->second;
    }
    std::printf("%.4f\n", sum / static_cast<double>(original.Pixels()));
    return 0;
}
