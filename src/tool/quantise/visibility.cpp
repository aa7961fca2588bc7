#include "tool/quantise/visibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sovrelin::tool {

namespace {

constexpr std::size_t Radius = 3;
constexpr std::size_t Side = 2 * Radius + 1;
constexpr std::uint64_t Window = Side * Side;
// How fast the weight falls with the deviation, per step of 8-bit lightness
// (a step of 8-bit lightness is about 0.4 of CIELAB's L*): a texture that
// varies by 10 L* weighs about a quarter of a flat area.
constexpr double Masking = 0.12;

// Lightness as 8-bit luma, in whole numbers so that every platform gets the
// same weights: close enough to L* for telling smooth from busy.
std::uint8_t LumaOf(Colour colour)
{
    return static_cast<std::uint8_t>((2126U * colour.Red + 7152U * colour.Green + 722U * colour.Blue + 5000U) / 10000U);
}

void FillLightness(std::vector<std::uint8_t>& row, const Picture& picture, std::size_t y)
{
    row.resize(picture.Width);
    for (std::size_t x = 0; x < picture.Width; ++x) {
        row[x] = LumaOf(picture.At(y * picture.Width + x));
    }
}

// A pixel's weight from its window's sum of lightness and of its squares.
float VisibilityOf(std::uint64_t sum, std::uint64_t squares)
{
    // Window squared times the variance, exactly.
    const std::uint64_t spread = Window * squares - sum * sum;
    if (spread == 0) {
        return 1.0F;
    }
    const double deviation = std::sqrt(static_cast<double>(spread)) / static_cast<double>(Window);
    return static_cast<float>(1.0 / (1.0 + Masking * deviation));
}

}  // namespace

void NextVisibilityRow(VisibilityRows& rows, const Picture& picture, std::vector<float>& weights)
{
    const std::size_t width = picture.Width;
    const std::size_t last = picture.Height - 1;
    const std::size_t y = rows.Next++;
    const bool fresh = rows.Held.empty();
    if (fresh) {
        rows.Lightness.assign(Side, {});
        rows.Held.assign(Side, SIZE_MAX);
        rows.Sums.assign(width, 0);
        rows.Squares.assign(width, 0);
    }
    // The window's rows are y - Radius to y + Radius, the edge rows
    // repeated: each column's sums gain the row that enters and lose the one
    // that leaves, or are made whole for the first row.
    const auto rowAt = [&](std::size_t offset) {
        return std::min(last, y + offset < Radius ? 0 : y + offset - Radius);
    };
    const auto lightnessOf = [&](std::size_t at) -> const std::vector<std::uint8_t>& {
        std::vector<std::uint8_t>& lightness = rows.Lightness[at % Side];
        if (rows.Held[at % Side] != at) {
            FillLightness(lightness, picture, at);
            rows.Held[at % Side] = at;
        }
        return lightness;
    };
    const auto add = [&](const std::vector<std::uint8_t>& lightness, bool adding) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t value = lightness[x];
            if (adding) {
                rows.Sums[x] += value;
                rows.Squares[x] += value * value;
            } else {
                rows.Sums[x] -= value;
                rows.Squares[x] -= value * value;
            }
        }
    };
    if (fresh) {
        for (std::size_t offset = 0; offset < Side; ++offset) {
            add(lightnessOf(rowAt(offset)), true);
        }
    } else {
        // The row that left was y - 1 - Radius (clamped); it may still be
        // held, as the edge rows repeat, so it is taken before the new one.
        const std::size_t leaving = y < Radius + 1 ? 0 : y - 1 - Radius;
        const std::size_t entering = std::min(last, y + Radius);
        if (leaving != entering) {
            add(lightnessOf(leaving), false);
            add(lightnessOf(entering), true);
        }
    }
    weights.resize(width);
    std::uint64_t sum = 0;
    std::uint64_t squares = 0;
    const auto column = [&](std::ptrdiff_t x) {
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(x, 0, static_cast<std::ptrdiff_t>(width) - 1));
    };
    for (std::size_t k = 0; k < Side; ++k) {
        const std::size_t x = column(static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(Radius));
        sum += rows.Sums[x];
        squares += rows.Squares[x];
    }
    for (std::size_t x = 0; x < width; ++x) {
        weights[x] = VisibilityOf(sum, squares);
        const std::size_t leaving = column(static_cast<std::ptrdiff_t>(x) - static_cast<std::ptrdiff_t>(Radius));
        const std::size_t entering = column(static_cast<std::ptrdiff_t>(x + Radius + 1));
        sum += rows.Sums[entering];
        sum -= rows.Sums[leaving];
        squares += rows.Squares[entering];
        squares -= rows.Squares[leaving];
    }
}

}  // namespace sovrelin::tool
