// The cost of decoding a picture alone, through the tool's own loader: the
// yardstick for from-image on a picture that needs no search, and, with
// --no-colour-profile, for what applying its colour profile costs.
//
//     picture_decode [--no-colour-profile] PICTURE
#include <cstdio>
#include <string>

#include "tool/pictures/picture.h"

int main(int argc, char** argv)
{
    using namespace sovrelin::tool;
    const bool stored = argc == 3 && std::string(argv[1]) == "--no-colour-profile";
    if (argc != 2 && !stored) {
        std::fprintf(stderr, "usage: picture_decode [--no-colour-profile] PICTURE\n");
        return 2;
    }
    Picture picture;
    std::string error;
    PictureOptions options;
    options.ApplyProfile = !stored;
    if (!LoadPicture(argv[argc - 1], options, picture, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::printf("%zu x %zu\n", picture.Width, picture.Height);
    return 0;
}
