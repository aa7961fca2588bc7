/*
 * Measures how far apart two CIELAB colours look by the CIEDE2000 formula, and gives the weights
 * that formula divides by. DeltaE2000 and Sensitivity take their weights from the same three
 * functions, so a change to one of them moves both results. Nothing here keeps state between
 * calls. SquaredRgbDistance stands apart and works on whole 8-bit channels.
 */
#include "tool/colour/colour_difference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sovrelin::tool {

namespace {

double Degrees(double radians) { return radians * 180 / std::numbers::pi; }
double Radians(double degrees) { return degrees * std::numbers::pi / 180; }

double Power7(double x)
{
    const double square = x * x;
    return square * square * square * x;
}

}  // namespace

// The weight is 1 at lightness 50 and grows towards both ends: at 0 or 100 it is 1 + 0.015 * 2500
// / sqrt(2520), about 1.75.
double LightnessWeight(double meanL)
{
    const double lightness = (meanL - 50) * (meanL - 50);
    return 1 + 0.015 * lightness / std::sqrt(20 + lightness);
}

double ChromaWeight(double meanC) { return 1 + 0.045 * meanC; }

double HueWeight(double meanC, double t) { return 1 + 0.015 * meanC * t; }

// A neutral at lightness 50 gives 1, the highest result; at chroma 40 the weights are 1, 2.8 and
// 1.6, and the result is about 0.51.
double Sensitivity(const Lab& lab)
{
    const double chroma = std::sqrt(lab.A * lab.A + lab.B * lab.B);
    const double sl = LightnessWeight(lab.L);
    const double sc = ChromaWeight(chroma);
    const double sh = HueWeight(chroma, 1);
    return (1 / (sl * sl) + 1 / (sc * sc) + 1 / (sh * sh)) / 3;
}

unsigned SquaredRgbDistance(Colour a, int red, int green, int blue)
{
    const int dr = a.Red - red;
    const int dg = a.Green - green;
    const int db = a.Blue - blue;
    return static_cast<unsigned>(dr * dr + dg * dg + db * db);
}

// The sines and cosines of T's fixed angles: 30, 6 and 63 degrees.
constexpr double Cos30 = 0.8660254037844387;
constexpr double Sin30 = 0.5;
constexpr double Cos6 = 0.9945218953682733;
constexpr double Sin6 = 0.10452846326765347;
constexpr double Cos63 = 0.4539904997395468;
constexpr double Sin63 = 0.8910065241883678;

double DeltaE2000(const Lab& first, const Lab& second)
{
    constexpr double power25 = 6103515625.0;  // 25 to the 7th
    const double c1 = std::sqrt(first.A * first.A + first.B * first.B);
    const double c2 = std::sqrt(second.A * second.A + second.B * second.B);
    const double meanC7 = Power7((c1 + c2) / 2);
    // g is 0.5 for neutrals, about 0.15 at a mean chroma of 25, and nears 0 for vivid colours.
    const double g = 0.5 * (1 - std::sqrt(meanC7 / (meanC7 + power25)));
    const double a1 = (1 + g) * first.A;
    const double a2 = (1 + g) * second.A;
    const double c1p = std::sqrt(a1 * a1 + first.B * first.B);
    const double c2p = std::sqrt(a2 * a2 + second.B * second.B);
    // atan2's negative angles are turned up by 360. A neutral has no hue and gets 0, which the
    // mean hue below relies on.
    const auto hue = [](double b, double a) {
        if (a == 0 && b == 0) {
            return 0.0;
        }
        const double h = Degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(first.B, a1);
    const double h2 = hue(second.B, a2);

    const double dL = second.L - first.L;
    const double dC = c2p - c1p;
    double dh = 0;
    // Takes the short way round the circle: from 350 to 10 the difference is -340, which becomes
    // 20.
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        if (dh > 180) {
            dh -= 360;
        } else if (dh < -180) {
            dh += 360;
        }
    }
    const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(Radians(dh / 2));

    const double meanL = (first.L + second.L) / 2;
    const double meanC = (c1p + c2p) / 2;
    double meanH = h1 + h2;
    // Hues 350 and 10 average to 0, not 180; 200 and 10 to 285. With a neutral, the sum is already
    // the other colour's hue, so it is not halved.
    if (c1p * c2p != 0) {
        if (std::abs(h1 - h2) <= 180) {
            meanH /= 2;
        } else {
            meanH = (meanH < 360 ? meanH + 360 : meanH - 360) / 2;
        }
    }
    // T's four cosines from one sine and cosine of the mean hue, by the
    // multiple-angle formulas: the distance is taken for every distinct
    // colour of a picture, and these calls were most of its time.
    const double cos1 = std::cos(Radians(meanH));
    const double sin1 = std::sin(Radians(meanH));
    const double cos2 = 2 * cos1 * cos1 - 1;
    const double sin2 = 2 * sin1 * cos1;
    const double cos3 = cos2 * cos1 - sin2 * sin1;
    const double sin3 = sin2 * cos1 + cos2 * sin1;
    const double cos4 = 2 * cos2 * cos2 - 1;
    const double sin4 = 2 * sin2 * cos2;
    const double t = 1 - 0.17 * (cos1 * Cos30 + sin1 * Sin30) + 0.24 * cos2 + 0.32 * (cos3 * Cos6 - sin3 * Sin6) -
                     0.20 * (cos4 * Cos63 + sin4 * Sin63);
    // Peaks at 30 for a mean hue of 275 and falls to about 11 at 250 or 300.
    const double dTheta = 30 * std::exp(-((meanH - 275) / 25) * ((meanH - 275) / 25));
    const double meanC7p = Power7(meanC);
    const double rc = 2 * std::sqrt(meanC7p / (meanC7p + power25));
    const double sl = LightnessWeight(meanL);
    const double sc = ChromaWeight(meanC);
    const double sh = HueWeight(meanC, t);
    const double rt = -std::sin(Radians(2 * dTheta)) * rc;
    const double l = dL / sl;
    const double c = dC / sc;
    const double h = dH / sh;
    // rt lies between about -1.74 and 0, so its term cannot outweigh c * c + h * h; max keeps a
    // negative value from the square root.
    return std::sqrt(std::max(0.0, l * l + c * c + h * h + rt * c * h));
}

}  // namespace sovrelin::tool
