// How much an error shows where a pixel stands: in a smooth area the eye
// sees it, in a busy texture the texture hides it. The palette maker weighs
// each pixel's colour by it, so that smooth gradients get the entries their
// fine steps need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tool/pictures/picture.h"

namespace sovrelin::tool {

// The rows of a picture's weights, 1 / (1 + k x the deviation of lightness
// in the 7 x 7 window around each pixel) and 1 on a flat area, made one
// after another from the seven rows around each (the edge rows repeated),
// from row Next on: a band of rows has rows of its own.
struct VisibilityRows {
    std::size_t Next = 0;  // the row the next call makes
    // The lightness of the rows a window holds, each in the slot of its row
    // number modulo 7, and which row each slot holds.
    std::vector<std::vector<std::uint8_t>> Lightness;
    std::vector<std::size_t> Held;
    std::vector<std::uint32_t> Sums;  // down each column of the window
    std::vector<std::uint32_t> Squares;
};

// The weights of the next row into weights (Width of them).
void NextVisibilityRow(VisibilityRows& rows, const Picture& picture, std::vector<float>& weights);

}  // namespace sovrelin::tool
