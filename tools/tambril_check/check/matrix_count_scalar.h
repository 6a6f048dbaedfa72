// The count row of a standard's matrix, pixel by pixel in 64-bit integers: the "scalar" row,
// and the tail of the faster ones. Each including file gets its own copy (anonymous
// namespace), compiled with that file's flags.
#pragma once

#include <cstdint>

#include "tools/tambril_check/check/colour_matrix.h"

namespace {

// Each channel's integer form (colour_matrix.h), in channel order R, G, B.
template <MatrixWeights W>
inline void ChannelForms(YCbCrPixel p, std::int64_t forms[ClipChannels]) {
    const std::int64_t y = p.Y, cb = p.Cb, cr = p.Cr;
    forms[ClipRed] = RedBlueScale * y + W.redCr * cr;
    forms[ClipGreen] = W.greenScale * y - W.greenCb * cb - W.greenCr * cr;
    forms[ClipBlue] = RedBlueScale * y + W.blueCb * cb;
}

// The pixels [from, to) of a row that starts at `row`, as CountRow describes them, with the
// forms' extremes in `extremes` (rounded into counts by the caller); span is updated with
// their row positions.
template <MatrixWeights W>
inline void CountMatrixPixels(const YCbCrPixel* row, std::int32_t from, std::int32_t to, const ScaledBounds& bounds,
                              ClipCounts& counts, FormExtremes& extremes, std::uint8_t* kept, KeptSpan& span) {
    for (std::int32_t x = from; x < to; ++x) {
        std::int64_t forms[ClipChannels];
        ChannelForms<W>(row[x], forms);
        bool out = false;
        for (int c = 0; c < ClipChannels; ++c) {
            if (forms[c] < extremes.least[c]) extremes.least[c] = forms[c];
            if (forms[c] > extremes.most[c]) extremes.most[c] = forms[c];
            const bool below = forms[c] < bounds.lower[c];
            const bool above = forms[c] > bounds.upper[c];
            counts.below[c] += below;
            counts.above[c] += above;
            out = out | below | above;
        }
        if (kept) kept[x] = out;
        if (!out) continue;
        ++counts.kept;
        if (span.first < 0) span.first = x;
        span.last = x;
    }
}

template <MatrixWeights W>
KeptSpan CountRowMatrixScalar(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings,
                              ClipCounts& counts, std::uint8_t* kept) {
    KeptSpan span{-1, -1};
    if (width <= 0) return span;
    FormExtremes extremes;
    CountMatrixPixels<W>(row, 0, width, ScaleBounds(W, settings), counts, extremes, kept, span);
    MergeExtremes(W, extremes, counts);
    return span;
}

}  // namespace
