// TAMBRIL — colour-range diagnostic filter.
// The clip decision in double precision, for the translation units that compute it.
//
// Each including file gets its own copy (anonymous namespace), compiled with that file's
// floating-point flags: the linker must never pick one build of it for another.
#pragma once

#include <cstdint>

#include "host/host_records.h"

namespace {

// BT.601 colour-difference weights rounded to three decimals; as doubles, the nearest ones.
constexpr double CoefCrToR = 1.402;
constexpr double CoefCbToG = 0.344;
constexpr double CoefCrToG = 0.714;
constexpr double CoefCbToB = 1.772;
constexpr double RangeTop = 4096.0;

// Every product and every sum is rounded to double on its own, in the order written. Pixels
// that lie exactly on a bound change sides if anything is fused or kept wider, so the build
// turns off contraction and keeps doubles out of 80-bit registers. The channels are written
// once, for a double or for a vector of doubles (each lane computes the same, the constant
// in every lane).
template <class T>
inline T RedInDouble(T y, T, T cr) { return cr * CoefCrToR + y; }
template <class T>
inline T GreenInDouble(T y, T cb, T cr) { return (y - cb * CoefCbToG) - cr * CoefCrToG; }
template <class T>
inline T BlueInDouble(T y, T cb, T) { return cb * CoefCbToB + y; }

inline bool DecideInDouble(YCbCrPixel pixel, const ClipSettings& s) {
    const double t = s.Tolerance;
    const double lower = -t;
    const double upper = t + RangeTop;
    const double y = pixel.Y;
    const double cb = pixel.Cb;
    const double cr = pixel.Cr;
    const auto outside = [&](double v) {
        return (s.CheckLower && v < lower) || (s.CheckUpper && v > upper);
    };
    if (s.CheckRed && outside(RedInDouble(y, cb, cr))) return true;
    if (s.CheckGreen && outside(GreenInDouble(y, cb, cr))) return true;
    if (s.CheckBlue && outside(BlueInDouble(y, cb, cr))) return true;
    return false;
}

// The reference row: pixels that are in range become black, one by one.
inline void ClipPixelsInDouble(YCbCrPixel* pixels, std::int32_t count, const ClipSettings& s) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (!DecideInDouble(pixels[i], s)) pixels[i] = YCbCrPixel{0, 0, 0};
    }
}

}  // namespace
