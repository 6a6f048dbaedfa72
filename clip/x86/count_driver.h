// TAMBRIL — colour-range diagnostic filter.
// The vector count row (CountRow in clip_test.h), written once over the clip row's kernels
// (row_driver.h): the same blocks, words and weights, and the same integer decision
// (integer_decision.h), kept per channel and side instead of folded into one margin.
//
// Per block, the kernel's pmaddwd scheme gives 1000 R, 1000 G and 1000 B of every pixel
// exactly, in 32-bit lanes: one vector for the even pixels and one for the odd pixels of
// each channel (element k holds pixels 2k and 2k + 1 of the block). Against each channel's
// own scaled bounds, per lane:
//     V < lower   the double channel is below the bound (integer_decision.h): below
//     V > upper   the double channel is above it: above
//     V == bound  a tie: the double channel decides (TiesInDouble), except for a grey pixel
//                 (Cb = Cr = 0), whose double channel is Y, exactly the bound: inside.
// A switched-off channel or bound gets the bound -2^30 (lower) or 2^30 (upper), which no
// channel reaches: never below, above or tied. A pixel is kept when it is below or above in
// some channel, which is IsOutOfRange. Grey pixels are the lanes where 1000 R = 1000 G =
// 1000 B: R = B means 1402 Cr = 1772 Cb, and G = R then means -344 Cb = 2116 Cr, so with
// the first Cr (2116 + 344 * 1402 / 1772) = 0: Cr = 0 and Cb = 0.
//
// Every block costs the same whatever it holds (no branch on what clips but for ties that
// are not grey, which real pictures seldom have): the count of a frame does not grow with
// the share of it that clips.
#pragma once

#include <algorithm>
#include <bit>
#include <utility>
#include <cstdint>
#include <cstring>

#include "clip/count_in_double.h"
#include "clip/x86/integer_decision.h"
#include "clip/x86/row_driver.h"

namespace {

// The integer decision with every channel and bound switched on: each slot one channel
// (R, G, B), and the tolerance's own bounds.
inline IntegerDecision EveryChannelDecision(ClipSettings s) {
    s.CheckRed = s.CheckGreen = s.CheckBlue = s.CheckLower = s.CheckUpper = true;
    return MakeIntegerDecision(s);
}

template <class K>
struct CountConstants {
    using Vector = typename K::Vector;
    ExactWeights<K> weights;  // slots R, G, B
    Vector lower[ClipChannels], upper[ClipChannels];

    explicit CountConstants(const ClipSettings& s) {
        const IntegerDecision d = EveryChannelDecision(s);
        weights = MakeExactWeights<K>(d);
        for (int c = 0; c < ClipChannels; ++c) {
            const bool on = ChannelOn(s, c);
            lower[c] = K::Splat32(on && s.CheckLower ? d.lower : -BoundOff);
            upper[c] = K::Splat32(on && s.CheckUpper ? d.upper : BoundOff);
        }
    }
};

// Per channel, bit k (k < K::Pixels / 2) for the even pixel 2k, bit k + K::Pixels / 2 for
// the odd pixel 2k + 1: at most 32 pixels per block.
struct BlockSides {
    std::uint32_t below[ClipChannels];
    std::uint32_t above[ClipChannels];
};

// The tied lanes (`ties`, in BlockSides' numbering) of a block, in doubles: each tied
// channel of each such pixel is computed as IsOutOfRange computes it and compared with the
// bound it lies on. Out of line: blocks with ties that are not grey are rare.
template <class K>
[[gnu::noinline]] void TiesInDouble(const YCbCrPixel* block, std::uint32_t ties, const ClipSettings& s,
                                    BlockSides& sides) {
    constexpr int Half = K::Pixels / 2;
    const IntegerDecision d = EveryChannelDecision(s);
    const double t = s.Tolerance;
    const double lower = -t;
    const double upper = t + RangeTop;
    for (; ties != 0; ties &= ties - 1) {
        const int bit = std::countr_zero(ties);
        const YCbCrPixel p = block[bit < Half ? 2 * bit : 2 * (bit - Half) + 1];
        for (int c = 0; c < ClipChannels; ++c) {
            if (!ChannelOn(s, c)) continue;
            const std::int32_t v = ScaledChannel(p, c);
            if (s.CheckLower && v == d.lower && ChannelInDouble(p, c) < lower) sides.below[c] |= 1u << bit;
            if (s.CheckUpper && v == d.upper && ChannelInDouble(p, c) > upper) sides.above[c] |= 1u << bit;
        }
    }
}

// The number of bits set. The SSE2 row runs on CPUs without popcnt, where std::popcount
// would call a library helper; this stays in line.
inline int BitCount(std::uint32_t v) {
#if defined(__POPCNT__)
    return std::popcount(v);
#else
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((v * 0x01010101u) >> 24);
#endif
}

// Adds a block's sides to each channel's below and above counts, and its kept pixels (those
// outside on any channel) to kept; returns them, in BlockSides' numbering.
inline std::uint32_t AddSides(const BlockSides& sides, std::uint64_t (&below)[ClipChannels],
                              std::uint64_t (&above)[ClipChannels], std::uint64_t& kept) {
    std::uint32_t keep = 0;
    for (int ch = 0; ch < ClipChannels; ++ch) {
        below[ch] += static_cast<std::uint64_t>(BitCount(sides.below[ch]));
        above[ch] += static_cast<std::uint64_t>(BitCount(sides.above[ch]));
        keep |= sides.below[ch] | sides.above[ch];
    }
    kept += static_cast<std::uint64_t>(BitCount(keep));
    return keep;
}

// Spreads the kept bits of a block (BlockSides' numbering) to one byte per pixel.
template <class K>
inline void StoreKeptBytes(std::uint32_t keep, std::uint8_t* kept) {
    constexpr int Half = K::Pixels / 2;
    for (int k = 0; k < Half; ++k) {
        kept[2 * k] = static_cast<std::uint8_t>((keep >> k) & 1);
        kept[2 * k + 1] = static_cast<std::uint8_t>((keep >> (k + Half)) & 1);
    }
}

// The first and last blocks of a row with a kept pixel, followed without a branch on what
// clips, and the row's span of kept pixels that they give (bits of a block in BlockSides'
// numbering, P pixels a block).
template <int P>
struct KeptBlocks {
    std::int32_t firstBlock = -1, lastBlock = -1;
    std::uint32_t firstKeep = 0, lastKeep = 0;

    void Add(std::int32_t x, std::uint32_t keep) {
        const bool first = keep != 0 && firstBlock < 0;
        firstBlock = first ? x : firstBlock;
        firstKeep = first ? keep : firstKeep;
        lastBlock = keep != 0 ? x : lastBlock;
        lastKeep = keep != 0 ? keep : lastKeep;
    }

    KeptSpan Span() const {
        constexpr int Half = P / 2;
        if (firstBlock < 0) return {-1, -1};
        // Pixel 2k for bit k of the even half, 2k + 1 for bit k of the odd half.
        const auto pixels = [](std::uint32_t keep) { return std::pair{keep & ((1u << Half) - 1), keep >> Half}; };
        const auto [firstEven, firstOdd] = pixels(firstKeep);
        const auto [lastEven, lastOdd] = pixels(lastKeep);
        const int noPixel = 2 * P;
        return {firstBlock + std::min(firstEven ? 2 * std::countr_zero(firstEven) : noPixel,
                                      firstOdd ? 2 * std::countr_zero(firstOdd) + 1 : noPixel),
                lastBlock + std::max(lastEven ? 2 * (31 - std::countl_zero(lastEven)) : -1,
                                     lastOdd ? 2 * (31 - std::countl_zero(lastOdd)) + 1 : -1)};
    }
};

template <class K>
KeptSpan CountRowWith(const YCbCrPixel* row, std::int32_t width, const ClipSettings& s, ClipCounts& counts,
                      std::uint8_t* kept) {
    using Vector = typename K::Vector;
    constexpr int P = K::Pixels, Half = P / 2;
    static_assert(P <= 32);
    KeptSpan span{-1, -1};
    if (width <= 0) return span;
    const std::int32_t whole = width - width % P;
    if (whole > 0) {
        const CountConstants<K> k(s);
        const ExactWeights<K>& w = k.weights;
        Vector least[ClipChannels], most[ClipChannels];
        for (int c = 0; c < ClipChannels; ++c) {
            least[c] = K::Splat32(INT32_MAX);
            most[c] = K::Splat32(INT32_MIN);
        }
        std::uint64_t below[ClipChannels] = {}, above[ClipChannels] = {}, keptCount = 0;
        KeptBlocks<P> keptBlocks;
        for (std::int32_t x = 0; x < whole; x += P) {
            const YCbCrPixel* const block = row + x;
            const auto [a, b, c] = K::Pairs(block);
            const Vector oddY = K::Madd(b, w.oddY);
            Vector v[2][ClipChannels];
            for (int ch = 0; ch < ClipChannels; ++ch) {
                // B has no Cr term: its even pixels need no second product.
                v[0][ch] = ch == ClipBlue ? K::Madd(a, w.evenA[ch])
                                          : K::Add32(K::Madd(a, w.evenA[ch]), K::Madd(b, w.evenB[ch]));
                v[1][ch] = K::Add32(oddY, K::Madd(c, w.oddC[ch]));
                least[ch] = K::Min32(least[ch], K::Min32(v[0][ch], v[1][ch]));
                most[ch] = K::Max32(most[ch], K::Max32(v[0][ch], v[1][ch]));
            }
            BlockSides sides;
            std::uint32_t ties = 0;
            for (int ch = 0; ch < ClipChannels; ++ch) {
                sides.below[ch] = K::LessBits32(v[0][ch], k.lower[ch]) | K::LessBits32(v[1][ch], k.lower[ch]) << Half;
                sides.above[ch] = K::LessBits32(k.upper[ch], v[0][ch]) | K::LessBits32(k.upper[ch], v[1][ch]) << Half;
                for (int h = 0; h < 2; ++h) {
                    const std::uint32_t tied =
                        K::EqualBits32(v[h][ch], k.lower[ch]) | K::EqualBits32(v[h][ch], k.upper[ch]);
                    ties |= tied << (h * Half);
                }
            }
            if (ties != 0) [[unlikely]] {
                for (int h = 0; h < 2; ++h) {
                    const std::uint32_t grey = K::EqualBits32(v[h][ClipRed], v[h][ClipGreen]) &
                                               K::EqualBits32(v[h][ClipRed], v[h][ClipBlue]);
                    ties &= ~(grey << (h * Half));
                }
                if (ties != 0) TiesInDouble<K>(block, ties, s, sides);
            }
            const std::uint32_t keep = AddSides(sides, below, above, keptCount);
            if (kept) StoreKeptBytes<K>(keep, kept + x);
            keptBlocks.Add(x, keep);  // the pixels within them are found after the loop
        }
        span = keptBlocks.Span();
        counts.kept += keptCount;
        for (int ch = 0; ch < ClipChannels; ++ch) {
            counts.below[ch] += below[ch];
            counts.above[ch] += above[ch];
            std::int32_t lanes[2][sizeof(Vector) / 4];
            std::memcpy(lanes[0], &least[ch], sizeof(Vector));
            std::memcpy(lanes[1], &most[ch], sizeof(Vector));
            for (std::size_t i = 0; i < sizeof(Vector) / 4; ++i) {
                counts.least[ch] = std::min(counts.least[ch], lanes[0][i]);
                counts.most[ch] = std::max(counts.most[ch], lanes[1][i]);
            }
        }
    }
    CountPixelsInDouble(row, whole, width - whole, s, counts, kept, span);
    return span;
}

}  // namespace
