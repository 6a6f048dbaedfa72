// TAMBRIL — colour-range diagnostic filter.
// The AVX2 kernel of the vector row (row_driver.h): sixteen pixels per block, for the file
// built with -mavx2. The last eight to fifteen pixels of a row go to the SSE2 kernel.
//
// The exact decision is the eight-pixel scheme of kernel_sse2.h in each 128-bit lane, the
// low lane on pixels 0..7, the high lane on pixels 8..15. The 96 bytes are read as six
// 16-byte quarters q0..q5 paired into [q0|q3] [q1|q4] [q2|q5] (a load and an insert each,
// no shuffle), so every lane sees its own 48 bytes; the stores undo the pairing.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "clip/x86/kernel_sse2.h"
#include "clip/x86/row_driver.h"

namespace {

struct Avx2Kernel {
    static constexpr int Pixels = 16;
    using Vector = __m256i;
    using Narrower = Sse2Kernel;
    static constexpr bool AlignsBlocks = false;  // see HeadPixels (row_driver.h)
    static Vector Splat32(std::int32_t v) { return _mm256_set1_epi32(v); }
    // The operations MinMaxMargin (row_driver.h) needs.
    static Vector Madd(Vector a, Vector b) { return _mm256_madd_epi16(a, b); }
    static Vector Add32(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    static Vector Sub32(Vector a, Vector b) { return _mm256_sub_epi32(a, b); }
    static Vector Min32(Vector a, Vector b) { return _mm256_min_epi32(a, b); }
    static Vector Max32(Vector a, Vector b) { return _mm256_max_epi32(a, b); }
    static Vector Pack32(Vector a, Vector b) { return _mm256_packs_epi32(a, b); }
    // And those FirstLookFarthest (row_driver.h) needs.
    static Vector AddS16(Vector a, Vector b) { return _mm256_adds_epi16(a, b); }
    static Vector SubS16(Vector a, Vector b) { return _mm256_subs_epi16(a, b); }
    static Vector MulHrs16(Vector a, Vector b) { return _mm256_mulhrs_epi16(a, b); }
    static Vector MaxU16(Vector a, Vector b) { return _mm256_max_epu16(a, b); }

    // Sixteen pixels as [q0|q3] [q1|q4] [q2|q5]: every lane sees its own 48 bytes.
    struct Quarters {
        __m256i x, y, z;
    };

    static Quarters Load(const YCbCrPixel* block) {
        const __m128i* const q = reinterpret_cast<const __m128i*>(block);
        const auto pair = [&](int low, int high) {
            return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(q + low)), _mm_loadu_si128(q + high), 1);
        };
        __m256i x = pair(0, 3), y = pair(1, 4), z = pair(2, 5);
        Opaque(x);  // each loaded once, not once per blend that reads it
        Opaque(y);
        Opaque(z);
        return {x, y, z};
    }

    // The block's words, read again in their own order [q0|q1] [q2|q3] [q4|q5], each ANDed
    // with its pixel's mask word (the masks come in the quarters' pairing), back in place.
    static void StoreMasked(YCbCrPixel* block, __m256i maskX, __m256i maskY, __m256i maskZ) {
        __m256i* const words = reinterpret_cast<__m256i*>(Reread(block));
        const auto store = [&](int k, __m256i mask) {
            _mm256_storeu_si256(words + k, _mm256_and_si256(_mm256_loadu_si256(words + k), mask));
        };
        store(0, _mm256_permute2x128_si256(maskX, maskY, 0x20));  // q0 q1
        store(1, _mm256_blend_epi32(maskZ, maskX, 0xF0));        // q2 q3
        store(2, _mm256_permute2x128_si256(maskY, maskZ, 0x31));  // q4 q5
    }

    // The whole block black.
    static void StoreZero(YCbCrPixel* block) {
        __m256i* const words = reinterpret_cast<__m256i*>(block);
        const __m256i zero = _mm256_setzero_si256();
        _mm256_storeu_si256(words, zero);
        _mm256_storeu_si256(words + 1, zero);
        _mm256_storeu_si256(words + 2, zero);
    }

    // Whether every word of the block, read again, is zero.
    static bool AllZero(const YCbCrPixel* block) {
        const __m256i* const words = reinterpret_cast<const __m256i*>(Reread(block));
        const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(words), _mm256_loadu_si256(words + 1)),
                                            _mm256_loadu_si256(words + 2));
        return _mm256_testz_si256(any, any);
    }

    // ---- The exact decision ----


    // The words of each lane's eight pixels as A = d[3j], B = d[3j+1], C = d[3j+2] (kernel_sse2.h).
    struct Transposed {
        __m256i a, b, c;
    };
    static Transposed Transpose(const Quarters& q) {
        const __m256 xf = _mm256_castsi256_ps(q.x), yf = _mm256_castsi256_ps(q.y), zf = _mm256_castsi256_ps(q.z);
        const __m256 t1 = _mm256_shuffle_ps(yf, zf, Pick(2, 3, 1, 2));
        const __m256 t2 = _mm256_shuffle_ps(xf, yf, Pick(1, 2, 0, 1));
        return {_mm256_castps_si256(_mm256_shuffle_ps(xf, t1, Pick(0, 3, 0, 2))),
                _mm256_castps_si256(_mm256_shuffle_ps(t2, t1, Pick(0, 2, 1, 3))),
                _mm256_castps_si256(_mm256_shuffle_ps(t2, zf, Pick(1, 3, 0, 3)))};
    }

    // The margin, per 16-bit lane: p0 p2 p4 p6 p1 p3 p5 p7, then p8 p10 .. p15.
    template <bool AllChannels>
    static __m256i DecideExact(const YCbCrPixel* block, const ExactWeights<Avx2Kernel>& w) {
        const auto [a, b, c] = Pairs(block);
        return MinMaxMargin<Avx2Kernel, AllChannels>(a, b, c, w);
    }

    // The words as pmaddwd takes them (DecideExact, count_driver.h), and one bit per 32-bit
    // lane where a < b (a == b).
    static Transposed Pairs(const YCbCrPixel* block) { return Transpose(Load(block)); }
    static std::uint32_t LessBits32(__m256i a, __m256i b) {
        return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(b, a))));
    }
    static std::uint32_t EqualBits32(__m256i a, __m256i b) {
        return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))));
    }

    static std::uint32_t TieLanes(__m256i margin) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(margin, _mm256_setzero_si256())));
    }

    // The lanes, as TieLanes gives them, of the block's grey pixels (Cb = Cr = 0).
    static std::uint32_t GreyLanes(const YCbCrPixel* block) {
        const auto [a, b, c] = Transpose(Load(Reread(block)));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i even =
            _mm256_cmpeq_epi32(_mm256_or_si256(_mm256_srli_epi32(a, 16), _mm256_slli_epi32(b, 16)), zero);
        const __m256i odd = _mm256_cmpeq_epi32(c, zero);
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi32(even, odd)));
    }

    // pshufb control that makes 16-bit lane i of the result lane s[i] of the source.
    struct SpreadControl {
        std::int8_t bytes[32];
        constexpr SpreadControl(int s0, int s1, int s2, int s3, int s4, int s5, int s6, int s7) : bytes{} {
            const int s[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
            for (int half = 0; half < 32; half += 16) {
                for (int i = 0; i < 8; ++i) {
                    bytes[half + 2 * i] = static_cast<std::int8_t>(2 * s[i]);
                    bytes[half + 2 * i + 1] = static_cast<std::int8_t>(2 * s[i] + 1);
                }
            }
        }
        __m256i Load() const { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
    };

    static void StoreExact(YCbCrPixel* block, __m256i margin) {
        // The decision lanes p0 p2 p4 p6 p1 p3 p5 p7 spread over the words of each 48 bytes:
        // p0 p0 p0 p1 p1 p1 p2 p2 | p2 p3 p3 p3 p4 p4 p4 p5 | p5 p5 p6 p6 p6 p7 p7 p7.
        static constexpr SpreadControl SpreadX{0, 0, 0, 4, 4, 4, 1, 1}, SpreadY{1, 5, 5, 5, 2, 2, 2, 6},
                                       SpreadZ{6, 6, 3, 3, 3, 7, 7, 7};
        const __m256i keep = _mm256_cmpgt_epi16(_mm256_setzero_si256(), margin);
        StoreMasked(block, _mm256_shuffle_epi8(keep, SpreadX.Load()), _mm256_shuffle_epi8(keep, SpreadY.Load()),
                    _mm256_shuffle_epi8(keep, SpreadZ.Load()));
    }

    // ---- The first look ----
    //
    // R, G and B are approximated with pmulhrsw, which rounds w * c / 32768 to the nearest
    // integer (error <= 1/2), with c = round(k * 32768) (error <= 1/2 once multiplied by a
    // |w| <= 32768):
    //     R~ = Y + Cr + mulhrs(Cr, 0.402)          within 1 of R
    //     G~ = Y - mulhrs(Cb, 0.344) - mulhrs(Cr, 0.714)   within 2 of G
    //     B~ = Y + Cb + mulhrs(Cb, 0.772)          within 1 of B
    // so a channel approximated at or inside [lower + 3, upper - 3] lies at least 1 inside
    // the bounds, and one approximated at or beyond lower - 3 or upper + 3 lies at least 1
    // outside; the double lies on the same side (see integer_decision.h). Every other pixel
    // is "close" and sends its block to the exact decision.
    //
    // The look computes u = c~ - (lower + 3) for each channel c directly, starting from
    // Y - (lower + 3) instead of Y, with saturating sums, and reads u as unsigned. With
    // span = (upper - 3) - (lower + 3): plainly inside is u in [0, span]; plainly outside above
    // (c~ >= upper + 3) is u in [span + 6, 32767]; plainly outside below (c~ <= lower - 3) is a
    // negative u, [32768, 65530] read unsigned; u in [span + 1, span + 5] or [65531, 65535] is
    // close. For a pixel, M = the largest u of its channels: all channels plainly inside iff
    // M <= span, and M in [span + 6, 65530] means the pixel is plainly outside: the channel
    // giving M is, unless the luma saturated, and such a pixel is outside anyway (below). (A
    // pixel with one channel plainly outside and another close below the lower bound has M
    // above 65530 and counts as close: slower, never wrong.)
    //
    // Why saturation cannot move a pixel across a test, for |T| <= 1000 (lower + 3 in
    // [-997, 1003], every threshold on u within [-6, 6096]):
    //   - Y - (lower + 3) saturates only for Y >= 31771 or Y <= -31766. Take Y >= 31771: if
    //     R and B are at most upper + 3 (5099), then Cr < -19000 and Cb < -15000, and G is
    //     above 50000. So every such pixel is outside; "close" and "plainly outside" are right
    //     for it, and only the verdict "plainly inside" could be wrong. That needs R and B inside, so Cr < 0
    //     and Cb < 0 (with Cr >= 0 the sum for R stays at 32767); then both products in G are
    //     subtracted as non-positive values from 32767, which stays 32767: not inside. Y <=
    //     -31766 is the mirror image.
    //   - Otherwise Y - (lower + 3) is exact. In R and B an intermediate sum only saturates
    //     when Cr (or Cb) points the same way as the product still to be added, so the result
    //     stays saturated, beyond every threshold on the same side as the exact value. In G, if
    //     the first difference saturates at 32767 the result is at least 32767 - 23396 = 9371
    //     and the exact value larger still: both beyond span + 5; at -32768 symmetrically both
    //     below -6. Without saturation in the first step, the second one clamps toward the
    //     exact value and keeps its side.
    struct FirstLookLimits {
        __m256i inLow;     // lower + 3
        __m256i inSpan;    // span
        __m256i outFrom;   // span + 6: M - outFrom <=u outWidth is plainly outside
        __m256i outWidth;  // 65530 - (span + 6)
        // 0.402, 0.344, 0.714 and 0.772 times 32768, rounded.
        __m256i crToR, cbToG, crToG, cbToB;
        __m256i three;  // Y - lower is base + 3 (grey pixels)
    };
    // The weights of the first look, k * 32768 rounded.
    static constexpr std::int16_t CrToR = 13173, CbToG = 11272, CrToG = 23396, CbToB = 25297;

    static FirstLookLimits MakeFirstLookLimits(const ClipSettings& s) {
        const int lower = -s.Tolerance, upper = s.Tolerance + 4096;
        const int span = (upper - 3) - (lower + 3);
        const auto splat = [](int v) { return _mm256_set1_epi16(static_cast<short>(v)); };
        FirstLookLimits limits{splat(lower + 3), splat(span), splat(span + 6), splat(65530 - (span + 6)),
                               splat(CrToR), splat(CbToG), splat(CrToG), splat(CbToB), splat(3)};
        // The compiler would rebuild these inside the loop (a broadcast each time); hidden,
        // they stay in registers or memory, built once per row.
        Opaque(limits.crToR);
        Opaque(limits.cbToG);
        Opaque(limits.crToG);
        Opaque(limits.cbToB);
        return limits;
    }

    // Word positions within 16 bytes: {0, 3, 6}, {1, 4, 7}, {2, 5}.
    static constexpr int Set0 = 0x49, Set1 = 0x92, Set2 = 0x24;

    // Y, Cb and Cr, one pixel per word, the same pixel in the same word of the three.
    // Within each lane's 24 words, pixel p's Y is word 3p, i.e. word 3p mod 8 of quarter
    // 3p / 8; Y, Cb and Cr each take the positions {0,3,6} of one quarter, {1,4,7} of the
    // next and {2,5} of the third. Blended, word k holds the Y of the pixel with 3p = k
    // (mod 8), and Cb and Cr one and two words further on; rotated back, all three line up.
    struct Channels {
        __m256i luma, cb, cr;
    };
    static Channels Gather(const Quarters& q) {
        const __m256i luma = _mm256_blend_epi16(_mm256_blend_epi16(q.x, q.y, Set1), q.z, Set2);
        const __m256i cbRaw = _mm256_blend_epi16(_mm256_blend_epi16(q.x, q.y, Set2), q.z, Set0);
        const __m256i crRaw = _mm256_blend_epi16(_mm256_blend_epi16(q.x, q.y, Set0), q.z, Set1);
        return {luma, _mm256_alignr_epi8(cbRaw, cbRaw, 2),            // word k = cbRaw word k + 1
                _mm256_shuffle_epi32(crRaw, Pick(1, 2, 3, 0))};  // word k = crRaw word k + 2
    }

    // Pixels whose word of keep (in Gather's order) is -1 stay, those with 0 become black:
    // Y words take the pixel's lane, Cb words the lane one before, Cr words the lane two before.
    static void StoreKept(YCbCrPixel* block, __m256i keep) {
        const __m256i keep1 = _mm256_alignr_epi8(keep, keep, 14);            // word k = keep word k - 1
        const __m256i keep2 = _mm256_shuffle_epi32(keep, Pick(3, 0, 1, 2));  // word k = keep word k - 2
        StoreMasked(block, _mm256_blend_epi16(_mm256_blend_epi16(keep, keep1, Set1), keep2, Set2),
                    _mm256_blend_epi16(_mm256_blend_epi16(keep, keep1, Set2), keep2, Set0),
                    _mm256_blend_epi16(_mm256_blend_epi16(keep, keep1, Set0), keep2, Set1));
    }

    // M of each pixel, in Gather's order.
    static Vector Farthest(const Channels& c, const FirstLookLimits& limits) {
        return FirstLookFarthest<Avx2Kernel>(c.luma, c.cb, c.cr, limits);
    }

    // -1 in the words of the pixels whose M says plainly outside, 0 in the others.
    static __m256i PlainlyOutside(__m256i farthest, const FirstLookLimits& limits) {
        return _mm256_cmpeq_epi16(_mm256_subs_epu16(_mm256_sub_epi16(farthest, limits.outFrom), limits.outWidth),
                                  _mm256_setzero_si256());
    }

    // The first look's arithmetic and the store of what it finds, with no branch and no exact
    // decision: pixels it does not find plainly outside become black, close ones too. Not a
    // filter: the benchmark's bound on any row built on this first look (LookAloneRow).
    static void LookAlone(YCbCrPixel* block, const FirstLookLimits& limits) {
        StoreKept(block, PlainlyOutside(Farthest(Gather(Load(block)), limits), limits));
    }

    template <class Tally = NoTally>
    static bool FirstLook(YCbCrPixel* block, const FirstLookLimits& limits) {
        const Channels channels = Gather(Load(block));
        const __m256i farthest = Farthest(channels, limits);                   // M
        const __m256i notInside = _mm256_subs_epu16(farthest, limits.inSpan);  // zero where plainly in range

        if (_mm256_testz_si256(notInside, notInside)) {  // all sixteen plainly in range
            Tally::Took(RouteInside, 1, Pixels);
            StoreZero(block);
            return true;
        }
        const __m256i outside = PlainlyOutside(farthest, limits);
        if (_mm256_testc_si256(outside, _mm256_set1_epi32(-1))) {  // all sixteen plainly out
            Tally::Took(RouteOutside, 1, Pixels);
            return true;
        }
        __m256i keep = outside;
        if (!_mm256_testc_si256(outside, notInside)) {
            if (AllZero(block)) {  // see "Black blocks" in row_driver.h
                Tally::Took(RouteBlack, 1, Pixels);
                return true;
            }
            // Some pixel is neither. Grey ones (Cb = Cr = 0) are decided exactly (see
            // "Grey pixels" in row_driver.h); any other sends the block to the exact decision.
            const __m256i zero = _mm256_setzero_si256();
            const __m256i grey = _mm256_cmpeq_epi16(_mm256_or_si256(channels.cb, channels.cr), zero);
            const __m256i undecided = _mm256_andnot_si256(grey, _mm256_andnot_si256(outside, notInside));
            if (!_mm256_testz_si256(undecided, undecided)) return false;
            Tally::Took(RouteGrey, 1, Pixels);
            // A grey pixel's three u all equal base, so M is base; Y - lower is base + 3
            // (wrapping; where base saturated, Y is far outside and the sum wraps above every
            // span): Y is in range iff it lies in [0, span + 6], unsigned.
            const __m256i yInside = _mm256_cmpeq_epi16(
                _mm256_subs_epu16(_mm256_add_epi16(farthest, limits.three), limits.outFrom), zero);
            keep = _mm256_or_si256(_mm256_andnot_si256(grey, outside), _mm256_andnot_si256(yInside, grey));
            if (_mm256_testz_si256(keep, keep)) {
                StoreZero(block);
                return true;
            }
        } else {
            Tally::Took(RouteInAndOut, 1, Pixels);
        }

        StoreKept(block, keep);  // the plainly outside ones
        return true;
    }

    // ---- Blocks with a tie: every pixel in doubles, four per vector (row_driver.h) ----

    struct Doubles {
        using V = __m256d;
        static V Splat(double v) { return _mm256_set1_pd(v); }
        static V Min(V a, V b) { return _mm256_min_pd(a, b); }
        static V Max(V a, V b) { return _mm256_max_pd(a, b); }
        static std::uint32_t OutsideBits(V lowest, V lower, V highest, V upper) {
            return static_cast<std::uint32_t>(_mm256_movemask_pd(
                _mm256_or_pd(_mm256_cmp_pd(lowest, lower, _CMP_LT_OQ), _mm256_cmp_pd(highest, upper, _CMP_GT_OQ))));
        }
    };

    static void StoreInDouble(YCbCrPixel* block, const DoubleBounds& bounds) {
        const Channels channels = Gather(Load(block));
        std::uint32_t outside = 0;  // bit k: the pixel in word k
        for (int half = 0; half < 2; ++half) {  // words 8 half .. 8 half + 7 as 32-bit integers
            const auto widen = [half](__m256i words) {
                return _mm256_cvtepi16_epi32(half == 0 ? _mm256_castsi256_si128(words) : _mm256_extracti128_si256(words, 1));
            };
            const __m256i y = widen(channels.luma), cb = widen(channels.cb), cr = widen(channels.cr);
            for (int quarter = 0; quarter < 2; ++quarter) {  // four of them as doubles
                const auto exact = [quarter](__m256i v) {
                    return _mm256_cvtepi32_pd(quarter == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
                };
                const std::uint32_t bits = OutsideInDouble<Doubles>(exact(y), exact(cb), exact(cr), bounds);
                outside |= bits << (8 * half + 4 * quarter);
            }
        }
        // Bit k of outside to word k of keep.
        const __m256i bit = _mm256_setr_epi16(1 << 0, 1 << 1, 1 << 2, 1 << 3, 1 << 4, 1 << 5, 1 << 6, 1 << 7, 1 << 8,
                                              1 << 9, 1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14, -32768);
        const __m256i spread = _mm256_and_si256(_mm256_set1_epi16(static_cast<short>(outside)), bit);
        StoreKept(block, _mm256_cmpeq_epi16(spread, bit));
    }
};

}  // namespace
