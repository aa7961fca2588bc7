// The cost of decoding a picture alone, through the tool's own loader: the
// yardstick for from-image on a picture that needs no search.
//
//     picture_decode PICTURE
#include <cstdio>
#include <string>

#include "tool/pictures/picture.h"

int main(int argc, char** argv)
{
    using namespace sovrelin::tool;
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_decode PICTURE\n");
        return 2;
    }
    Picture picture;
    std::string error;
    if (!LoadPicture(argv[1], {}, picture, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::printf("%zu x %zu\n", picture.Width, picture.Height);
    return 0;
}
