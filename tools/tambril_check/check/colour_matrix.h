// The colour matrices tambril-check tests with: the filter's own (clip/), and BT.709 and
// BT.2020 non-constant luminance, decided exactly in integers by the count rows here.
//
// With Kr and Kb a standard's decimal constants and Kg = 1 - Kr - Kb,
//   R = Y + 2(1-Kr) Cr,   G = Y - (2 Kb (1-Kb) / Kg) Cb - (2 Kr (1-Kr) / Kg) Cr,   B = Y + 2(1-Kb) Cb.
// With kr = 10^4 Kr, kb = 10^4 Kb and kg = 10^4 Kg (whole numbers for both standards), each
// channel times a whole number is a whole number, its "integer form":
//   10^4 R         = 10^4 Y         + 2 (10^4 - kr) Cr
//   10^4 kg G      = 10^4 kg Y      - 2 kb (10^4 - kb) Cb - 2 kr (10^4 - kr) Cr
//   10^4 B         = 10^4 Y         + 2 (10^4 - kb) Cb
// (10^4 kg = 10^8 Kg). A channel lies below a bound L exactly when its integer form lies below
// L times the same scale, and above U exactly when the form lies above U times it: the scale
// is positive, and both sides are whole numbers, so the comparisons are exact and a value
// exactly on a bound is in range, as in the filter's test.
#pragma once

#include <cstdint>

#include "clip/clip_test.h"

enum class ColourMatrix { Filter, Bt709, Bt2020nc };

// "filter", "bt709", "bt2020nc": as --matrix takes it.
const char* MatrixName(ColourMatrix matrix);
// The name with the weights, for people: "filter (BT.601 weights 1.402, 0.344, 0.714, 1.772)".
const char* MatrixDescription(ColourMatrix matrix);

// A standard's channels in integer form (above): each channel's scale and coefficients.
struct MatrixWeights {
    std::int32_t kr, kb;        // Kr and Kb in ten-thousandths
    std::int64_t redCr;         // 2 (10^4 - kr)
    std::int64_t greenScale;    // 10^4 kg
    std::int64_t greenCb;       // 2 kb (10^4 - kb)
    std::int64_t greenCr;       // 2 kr (10^4 - kr)
    std::int64_t blueCb;        // 2 (10^4 - kb)
};

constexpr std::int64_t RedBlueScale = 10000;  // the scale of R's and B's integer forms

constexpr MatrixWeights WeightsFromConstants(std::int32_t kr, std::int32_t kb) {
    const std::int64_t one = 10000;
    return {kr, kb, 2 * (one - kr), one * (one - kr - kb), 2 * kb * (one - kb), 2 * kr * (one - kr), 2 * (one - kb)};
}

inline constexpr MatrixWeights Bt709Weights = WeightsFromConstants(2126, 722);    // Kr 0.2126, Kb 0.0722
inline constexpr MatrixWeights Bt2020ncWeights = WeightsFromConstants(2627, 593);  // Kr 0.2627, Kb 0.0593

// The weights of a standard; null for the filter's own.
const MatrixWeights* WeightsOf(ColourMatrix matrix);

// Magnitudes, for every signed 16-bit Y, Cb, Cr (|value| <= 2^15) and every tolerance t the
// options accept (a signed 32-bit number, |t| <= 2^31):
//   |integer form| <= 2^15 (scale + coefficients): below 2^31 for R and B (so a 32-bit lane
//     holds them), below 2^42 for G;
//   |bound x scale| <= (2^31 + 4096) x scale: below 2^58 for G, the largest scale;
// so neither a form nor a scaled bound comes near 2^63. Every coefficient fits 32 bits, as a
// 32 x 32 -> 64-bit multiply takes it.
constexpr std::int64_t MaxFormMagnitude(std::int64_t scale, std::int64_t a, std::int64_t b) {
    return 32768 * (scale + a + b);
}
static_assert(MaxFormMagnitude(RedBlueScale, Bt709Weights.redCr, 0) < INT32_MAX);
static_assert(MaxFormMagnitude(RedBlueScale, Bt709Weights.blueCb, 0) < INT32_MAX);
static_assert(MaxFormMagnitude(RedBlueScale, Bt2020ncWeights.redCr, 0) < INT32_MAX);
static_assert(MaxFormMagnitude(RedBlueScale, Bt2020ncWeights.blueCb, 0) < INT32_MAX);
static_assert(MaxFormMagnitude(Bt709Weights.greenScale, Bt709Weights.greenCb, Bt709Weights.greenCr) < (1ll << 42));
static_assert(MaxFormMagnitude(Bt2020ncWeights.greenScale, Bt2020ncWeights.greenCb, Bt2020ncWeights.greenCr) <
              (1ll << 42));
static_assert(((1ll << 31) + 4096) * Bt709Weights.greenScale < (1ll << 58));
static_assert(((1ll << 31) + 4096) * Bt2020ncWeights.greenScale < (1ll << 58));
static_assert(Bt709Weights.greenScale < INT32_MAX && Bt709Weights.greenCb < INT32_MAX &&
              Bt709Weights.greenCr < INT32_MAX);
static_assert(Bt2020ncWeights.greenScale < INT32_MAX && Bt2020ncWeights.greenCb < INT32_MAX &&
              Bt2020ncWeights.greenCr < INT32_MAX);

// The bounds of the test in each channel's integer form, in channel order R, G, B: a
// channel is below when its form is less than lower[c], above when greater than upper[c]. A
// channel or side that is switched off gets a bound no form passes (INT64_MIN, INT64_MAX).
struct ScaledBounds {
    std::int64_t lower[ClipChannels];
    std::int64_t upper[ClipChannels];
};
ScaledBounds ScaleBounds(const MatrixWeights& weights, const ClipSettings& settings);

// Each channel's smallest and largest integer form over some pixels.
struct FormExtremes {
    std::int64_t least[ClipChannels] = {INT64_MAX, INT64_MAX, INT64_MAX};
    std::int64_t most[ClipChannels] = {INT64_MIN, INT64_MIN, INT64_MIN};
};

// The channel form / scale in thousandths, rounded to the nearest, a half up.
std::int32_t RoundedThousandths(std::int64_t form, std::int64_t scale);

// Merges extremes found in a row into counts (ClipCounts::least, most), in thousandths.
// Rounding never reverses an order, so the rounded extreme of the forms is the extreme of
// the rounded channels.
void MergeExtremes(const MatrixWeights& weights, const FormExtremes& extremes, ClipCounts& counts);

// The count rows of a matrix (CountRow in clip/clip_test.h, the channels of that matrix;
// ClipCounts::least and most are the channels rounded to thousandths, a half up). For the
// filter's own, the filter's count rows. The standards have "scalar" and, where the filter's
// AVX2 row runs, "avx2".
CountPathList MatrixCountPaths(ColourMatrix matrix);
// The fastest available count row of the matrix; asks the CPU on every call.
CountRow BestMatrixCountRow(ColourMatrix matrix);
