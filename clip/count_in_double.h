// TAMBRIL — colour-range diagnostic filter.
// The count row in double precision, pixel by pixel: the reference that every faster count
// row must agree with, and their tails. Each including file gets its own copy (anonymous
// namespace), compiled with that file's floating-point flags.
#pragma once

#include <cstdint>

#include "clip/clip_test.h"
#include "clip/decide_in_double.h"

namespace {

// 1000 times the channel, exact (see ClipCounts).
inline std::int32_t ScaledChannel(YCbCrPixel p, int channel) {
    const std::int32_t y = 1000 * p.Y;
    switch (channel) {
        case ClipRed: return y + 1402 * p.Cr;
        case ClipGreen: return y - 344 * p.Cb - 714 * p.Cr;
        default: return y + 1772 * p.Cb;
    }
}

inline double ChannelInDouble(YCbCrPixel p, int channel) {
    const double y = p.Y, cb = p.Cb, cr = p.Cr;
    switch (channel) {
        case ClipRed: return RedInDouble(y, cb, cr);
        case ClipGreen: return GreenInDouble(y, cb, cr);
        default: return BlueInDouble(y, cb, cr);
    }
}

inline bool ChannelOn(const ClipSettings& s, int channel) {
    return channel == ClipRed ? s.CheckRed : channel == ClipGreen ? s.CheckGreen : s.CheckBlue;
}

// The pixels [from, from + count) of a row that starts at `row`, as CountRow describes it;
// span is updated with their row positions.
inline void CountPixelsInDouble(const YCbCrPixel* row, std::int32_t from, std::int32_t count, const ClipSettings& s,
                                ClipCounts& counts, std::uint8_t* kept, KeptSpan& span) {
    const double t = s.Tolerance;
    const double lower = -t;
    const double upper = t + RangeTop;
    for (std::int32_t x = from; x < from + count; ++x) {
        const YCbCrPixel p = row[x];
        bool out = false;
        for (int c = 0; c < ClipChannels; ++c) {
            const std::int32_t scaled = ScaledChannel(p, c);
            if (scaled < counts.least[c]) counts.least[c] = scaled;
            if (scaled > counts.most[c]) counts.most[c] = scaled;
            if (!ChannelOn(s, c)) continue;
            const double v = ChannelInDouble(p, c);
            if (s.CheckLower && v < lower) {
                ++counts.below[c];
                out = true;
            }
            if (s.CheckUpper && v > upper) {
                ++counts.above[c];
                out = true;
            }
        }
        if (kept) kept[x] = out;
        if (!out) continue;
        ++counts.kept;
        if (span.first < 0) span.first = x;
        span.last = x;
    }
}

}  // namespace
