/*
 * Supplies what a check with a given matrix needs: its weights, its bounds, its count rows and the
 * conversion of its extremes for reporting. The exact matrices work on integer forms, which are
 * channel values multiplied by a scale, so ScaleBounds multiplies the bounds to match before
 * counting, and MergeExtremes divides the scale out again afterwards. The filter's matrix has no
 * such weights here and goes to the filter's own count paths instead.
 */
#include "tools/tambril_check/check/colour_matrix.h"

#include "tools/tambril_check/check/host_format.h"
#include "tools/tambril_check/check/matrix_count_scalar.h"
#include "tools/tambril_check/check/x86/matrix_rows_avx2.h"

const char* MatrixName(ColourMatrix matrix) {
    switch (matrix) {
        case ColourMatrix::Bt709: return "bt709";
        case ColourMatrix::Bt2020nc: return "bt2020nc";
        default: return "filter";
    }
}

const char* MatrixDescription(ColourMatrix matrix) {
    switch (matrix) {
        case ColourMatrix::Bt709: return "bt709 (BT.709: Kr 0.2126, Kb 0.0722, exact)";
        case ColourMatrix::Bt2020nc: return "bt2020nc (BT.2020 non-constant luminance: Kr 0.2627, Kb 0.0593, exact)";
        default: return "filter (BT.601 weights 1.402, 0.344, 0.714, 1.772)";
    }
}

// Null for the filter's matrix, so a caller must test the result before passing it to ScaleBounds
// or MergeExtremes.
const MatrixWeights* WeightsOf(ColourMatrix matrix) {
    switch (matrix) {
        case ColourMatrix::Bt709: return &Bt709Weights;
        case ColourMatrix::Bt2020nc: return &Bt2020ncWeights;
        default: return nullptr;
    }
}

namespace {

// Green has a scale that depends on the matrix, while red and blue share one constant. Bounds and
// extremes both take it from here, which keeps them in the same units.
std::int64_t ScaleOf(const MatrixWeights& w, int channel) {
    return channel == ClipGreen ? w.greenScale : RedBlueScale;
}

bool ChannelOn(const ClipSettings& s, int channel) {
    return channel == ClipRed ? s.CheckRed : channel == ClipGreen ? s.CheckGreen : s.CheckBlue;
}

}  // namespace

ScaledBounds ScaleBounds(const MatrixWeights& weights, const ClipSettings& s) {
    // The bounds -t and 4096 + t as the filter's test has them, in 64 bits before scaling:
    // t is any 32-bit number, and colour_matrix.h bounds the products.
    const std::int64_t lower = -std::int64_t{s.Tolerance};
    // Widened before the addition, because a tolerance near the 32-bit limit would overflow with
    // 4096 added. A tolerance of 16 gives the bounds -16 and 4112.
    const std::int64_t upper = std::int64_t{s.Tolerance} + 4096;
    ScaledBounds bounds;
    for (int c = 0; c < ClipChannels; ++c) {
        const std::int64_t scale = ScaleOf(weights, c);
        // No 64-bit number is below INT64_MIN or above INT64_MAX, so a channel or bound that is
        // switched off can never be exceeded and needs no test of its own.
        bounds.lower[c] = ChannelOn(s, c) && s.CheckLower ? lower * scale : INT64_MIN;
        bounds.upper[c] = ChannelOn(s, c) && s.CheckUpper ? upper * scale : INT64_MAX;
    }
    return bounds;
}

// Exact halves go up, for negative values too. With form -3 and scale 2 the numerator is -5998 and
// the denominator 4; division gives -1499 with a remainder, and the step down makes it -1500.
std::int32_t RoundedThousandths(std::int64_t form, std::int64_t scale) {
    // floor(1000 form / scale + 1/2) = floor((2000 form + scale) / (2 scale)). A form is
    // below 2^42 (colour_matrix.h), so 2000 form is far below 2^63; the channel is below
    // 2^17, so the result fits 32 bits.
    const std::int64_t numerator = 2000 * form + scale, denominator = 2 * scale;
    std::int64_t q = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --q;  // division truncates; we floor
    return static_cast<std::int32_t>(q);
}

// Only ever widens the range in `counts`, so results can be merged one after another in any order.
// Rounding keeps the order of values, so rounding just the two extremes gives the same answer as
// rounding each pixel.
void MergeExtremes(const MatrixWeights& weights, const FormExtremes& extremes, ClipCounts& counts) {
    for (int c = 0; c < ClipChannels; ++c) {
        if (extremes.least[c] > extremes.most[c]) continue;  // no pixel
        const std::int64_t scale = ScaleOf(weights, c);
        const std::int32_t least = RoundedThousandths(extremes.least[c], scale);
        const std::int32_t most = RoundedThousandths(extremes.most[c], scale);
        if (least < counts.least[c]) counts.least[c] = least;
        if (most > counts.most[c]) counts.most[c] = most;
    }
}

namespace {

bool Always() { return true; }

// The order matters: BestMatrixCountRow searches from the end and falls back on the first entry
// untested, so faster rows go last and the first must run everywhere.
const CountPath Bt709Paths[] = {
    {"scalar", CountRowMatrixScalar<Bt709Weights>, Always},
    {"avx2", CountRowBt709Avx2, Avx2Runs},
};
const CountPath Bt2020ncPaths[] = {
    {"scalar", CountRowMatrixScalar<Bt2020ncWeights>, Always},
    {"avx2", CountRowBt2020ncAvx2, Avx2Runs},
};

}  // namespace

CountPathList MatrixCountPaths(ColourMatrix matrix) {
    switch (matrix) {
        // The count is written by hand and has to follow the length of the table.
        case ColourMatrix::Bt709: return {Bt709Paths, 2};
        case ColourMatrix::Bt2020nc: return {Bt2020ncPaths, 2};
        default: return AllCountPaths();
    }
}

CountRow BestMatrixCountRow(ColourMatrix matrix) {
    if (matrix == ColourMatrix::Filter) return BestCountRow();
    const CountPathList list = MatrixCountPaths(matrix);
    // Stops before entry 0, which is returned below without asking whether it is available.
    for (int i = list.count - 1; i > 0; --i) {
        if (list.paths[i].available()) return list.paths[i].row;
    }
    return list.paths[0].row;
}
